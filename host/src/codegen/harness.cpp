// The compile-and-run harness: a construction pass, the system C compiler
// and the loaded code bound to buffers laid out like the block's.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "construction.h"
#include "ut_lib.h"

extern char** environ;

namespace host {
namespace codegen {

// Bytes in one element: ids 0 to 8 have fixed sizes, any other id must name a fixed-point type in
// the shape, and a complex element holds two parts.
size_t elementBytes(const BlockShape& shape, int dataType, bool complex) {
    size_t n;
    switch (dataType) {
    case 0: n = 8; break;
    case 1: n = 4; break;
    case 2: case 3: case 8: n = 1; break;
    case 4: case 5: n = 2; break;
    case 6: case 7: n = 4; break;
    default: {
        auto it = shape.fixedTypes.find(dataType);
        if (it == shape.fixedTypes.end()) fail("dataType", "no data type with id " + std::to_string(dataType));
        int w = it->second.wordLength;
        // The word length is rounded up to a container: 12 bits takes 2 bytes, 33 bits takes 8,
        // and anything over 64 takes 16.
        n = w <= 8 ? 1 : w <= 16 ? 2 : w <= 32 ? 4 : w <= 64 ? 8 : 16;
    }
    }
    return complex ? 2 * n : n;
}

// ---------------------------------------------------------------------------

CodegenPass::CodegenPass(BlockShape shape) : c_(std::make_unique<Construction>(std::move(shape))) {}
CodegenPass::~CodegenPass() {}
QGWCG::QGWCGBlock* CodegenPass::qgwBlk() { return c_->blockObject(); }
const BlockShape& CodegenPass::shape() const { return c_->shape(); }
// Only a construction in state Done can be printed; printC fails on any other.
bool CodegenPass::complete() const { return c_->state() == Construction::Done; }
std::string CodegenPass::cSource() const { return printC(*c_); }
std::string CodegenPass::irDump() const { return dumpIR(*c_); }
std::string CodegenPass::statementDump() const { return dumpStatements(*c_); }
size_t CodegenPass::poolBlocksInUse() const { return c_->poolBlocksInUse(); }
Construction& CodegenPass::construction() { return *c_; }

// Sanitizers are on by default exactly when the build sets CALVORA_CODEGEN_SANITIZE to a non-zero
// value.
CompileOptions::CompileOptions() : sanitize(CALVORA_CODEGEN_SANITIZE != 0) {}

// ---------------------------------------------------------------------------

namespace {

// A private folder under /tmp, removed with what it holds.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place and creates the folder with owner-only
        // access, so each compile gets a folder of its own.
        char tmpl[] = "/tmp/calvora-cg-XXXXXX";
        if (!mkdtemp(tmpl)) fail("compile", std::string("cannot make a temporary folder: ") + std::strerror(errno));
        path_ = tmpl;
    }
    // Only files handed out by file() are unlinked, then the folder is removed; failures of either
    // are ignored.
    ~TempDir() {
        for (const auto& f : files_) unlink((path_ + "/" + f).c_str());
        rmdir(path_.c_str());
    }
    std::string file(const std::string& name) {
        files_.push_back(name);
        return path_ + "/" + name;
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

void writeFile(const std::string& path, const std::string& text) {
    // O_EXCL makes the call fail if the path already exists, and 0600 keeps the file readable by
    // the owner only.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) fail("compile", "cannot write " + path + ": " + std::strerror(errno));
    size_t done = 0;
    // write may store fewer bytes than asked, so the loop resumes from done until all of text is
    // out; an interrupted call is retried, and a zero-byte write counts as failure so the loop
    // cannot spin.
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            fail("compile", "cannot write " + path);
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the compiler by argument vector; its output goes to `log`.
int runCompiler(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output is opened on the log file and standard error is then pointed
    // at the same descriptor, so both streams of the compiler land in one file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    // posix_spawn does not search PATH, so args[0] must name the compiler by a path; the child
    // inherits this process's environment.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail("compile", "cannot run the C compiler " + args[0] + ": " + std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) fail("compile", "lost the C compiler");
    // A compiler killed by a signal reports 128, which the caller treats as failure like any
    // non-zero exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A loaded shared object, closed when the last block that uses it goes.
using Library = std::shared_ptr<void>;

// Compiles the files (each with its stem as file name) into one shared
// object in a private folder and loads it.
Library compileAndLoad(const std::vector<std::string>& sources, const std::vector<std::string>& stems,
                       const CompileOptions& options) {
    // The folder and every file named through it are removed when this function returns, after the
    // library is already loaded.
    TempDir dir;
    std::string lib = dir.file("block.so");
    std::string log = dir.file("cc.log");
    // -Werror makes any warning fatal, so the printer's output has to be warning-free;
    // -ffp-contract=off keeps the compiler from fusing a multiply and an add into one rounding,
    // and -fwrapv gives signed overflow wrapping semantics.
    std::vector<std::string> args = {CALVORA_C_COMPILER, "-std=c99", "-O2", "-ffp-contract=off", "-fwrapv",
                                     "-Wall", "-Wextra", "-Werror", "-fPIC", "-shared", "-I", CALVORA_HOST_INCLUDE_DIR};
    if (options.sanitize)
        for (const char* f : {"-fsanitize=address,undefined", "-fno-sanitize-recover=all", "-fno-omit-frame-pointer"})
            args.push_back(f);
    args.push_back("-o");
    args.push_back(lib);
    // Each source is written as <stem>.c; writeFile's O_EXCL turns two equal stems into an error
    // instead of a silent overwrite.
    for (size_t k = 0; k < sources.size(); ++k) {
        std::string src = dir.file(stems[k] + ".c");
        writeFile(src, sources[k]);
        args.push_back(src);
    }
    args.push_back("-lm");
    if (runCompiler(args, log) != 0) fail("compile", "the generated C does not compile:\n" + readFile(log));
    // RTLD_NOW resolves every symbol at load time, so an unresolved reference fails here rather
    // than at the first step; RTLD_LOCAL keeps this library's symbols out of the lookup for
    // libraries loaded later.
    void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) fail("compile", std::string("cannot load the generated code: ") + dlerror());
    return Library(handle, [](void* h) { dlclose(h); });
}

}  // namespace

// Holds one block's entry points, its buffers and the pointer array that the generated functions
// receive as their context struct.
struct GeneratedBlock::Impl {
    BlockShape shape;
    Library library;
    void (*init)(void*) = nullptr;
    void (*output)(void*, int) = nullptr;
    std::vector<std::vector<uint8_t>> inputs, outputs, dworks, rtps;
    std::vector<std::vector<int32_t>> inDims, outDims;
    std::vector<void*> ctx;
    // Answers special sample hits for the generated code; while it is unset, every test reports no
    // hit.
    std::function<bool(int, int, int)> query;

    // The generated code calls this through the context's special_sample_hit field, with env set
    // to this Impl by bind().
    static int hit(void* env, int tid, int outTid, int inTid) {
        auto* self = static_cast<Impl*>(env);
        return self->query && self->query(tid, outTid, inTid) ? 1 : 0;
    }

    // The context in the printer's field order.
    void* bind() {
        // Re-run before every call, since the accessors hand out the vectors themselves and a
        // caller that resizes one moves its data. The order is inputs, outputs, work vectors,
        // run-time parameters, input dims, output dims, then the hit function and env, matching
        // the struct the printer writes.
        size_t k = 0;
        for (auto* list : {&inputs, &outputs, &dworks, &rtps})
            for (auto& b : *list) ctx[k++] = b.data();
        for (auto* list : {&inDims, &outDims})
            for (auto& d : *list) ctx[k++] = d.data();
        ctx[k++] = reinterpret_cast<void*>(&Impl::hit);
        ctx[k++] = this;
        return ctx.data();
    }

    // The block's functions in the loaded library, and its buffers.
    static std::unique_ptr<Impl> make(const BlockShape& shape, Library library);
};

std::unique_ptr<GeneratedBlock::Impl> GeneratedBlock::Impl::make(const BlockShape& shape, Library library) {
    auto p = std::make_unique<Impl>();
    p->shape = shape;
    p->library = std::move(library);
    // The exported names are <name>_init, <name>_output and <name>_ctx_size, built from the
    // shape's name as given.
    const std::string prefix = shape.name;
    auto sym = [&](const std::string& name) {
        void* s = utFindFunctionInLibrary(p->library.get(), name.c_str());
        if (!s) fail("compile", "the generated code lacks " + name);
        return s;
    };
    p->init = reinterpret_cast<void (*)(void*)>(sym(prefix + "_init"));
    p->output = reinterpret_cast<void (*)(void*, int)>(sym(prefix + "_output"));
    auto ctxSize = reinterpret_cast<size_t (*)()>(sym(prefix + "_ctx_size"));

    // Each buffer holds numel elements of elementBytes each; for example 4 x 3 elements of a
    // 2-byte type take 24 zeroed bytes.
    auto buffers = [&](const std::vector<DataShape>& list, std::vector<std::vector<uint8_t>>& out) {
        for (const auto& d : list)
            out.emplace_back(static_cast<size_t>(d.numel()) * elementBytes(shape, d.dataType, d.complex), 0);
    };
    buffers(shape.inputs, p->inputs);
    buffers(shape.outputs, p->outputs);
    buffers(shape.dworks, p->dworks);
    buffers(shape.rtps, p->rtps);
    // Current dims, at least three (the missing ones 1).
    auto dims = [](const DataShape& d) {
        std::vector<int32_t> v(d.dims.begin(), d.dims.end());
        // For example dims {5} become {5, 1, 1}.
        if (v.size() < 3) v.resize(3, 1);
        return v;
    };
    for (const auto& d : shape.inputs) p->inDims.push_back(dims(d));
    for (const auto& d : shape.outputs) p->outDims.push_back(dims(d));
    // One pointer per buffer and per dims array, plus the hit function and env: one input and one
    // output with no work vectors or parameters need 2 * 2 + 0 + 0 + 2 = 6 slots.
    p->ctx.resize(2 * (shape.inputs.size() + shape.outputs.size()) + shape.dworks.size() + shape.rtps.size() + 2);
    // Compares that count with the size of the generated struct, so a struct with other fields or
    // pointer sizes is rejected before bind() writes into it.
    if (ctxSize() != p->ctx.size() * sizeof(void*)) fail("compile", "the generated context does not match the block");
    return p;
}

GeneratedBlock::GeneratedBlock(std::unique_ptr<Impl> p) : p_(std::move(p)) {}

// A single block is compiled on its own into a library it alone holds, with its source named
// block.c.
GeneratedBlock::GeneratedBlock(const BlockShape& shape, const std::string& cSource, const CompileOptions& options)
    : p_(Impl::make(shape, compileAndLoad({cSource}, {"block"}, options))) {}

std::vector<std::unique_ptr<GeneratedBlock>> compileBlocks(const std::vector<BlockShape>& shapes,
                                                           const std::vector<std::string>& cSources,
                                                           const CompileOptions& options) {
    if (shapes.size() != cSources.size()) fail("compile", "a generated file for every block is needed");
    std::vector<std::string> stems;
    for (size_t k = 0; k < shapes.size(); ++k) {
        // Each generated file defines functions named after its block, so two blocks with one name
        // cannot share a library; the check compares each pair once.
        for (size_t j = 0; j < k; ++j)
            if (shapes[j].name == shapes[k].name)
                fail("compile", "two blocks named \"" + shapes[k].name + "\" compiled together");
        // A name made only of letters, digits and underscores serves as the file stem; any other
        // name, or an empty one, becomes block_<position>.
        bool word = !shapes[k].name.empty();
        for (char ch : shapes[k].name) word = word && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
        stems.push_back(word ? shapes[k].name : "block_" + std::to_string(k));
    }
    std::vector<std::unique_ptr<GeneratedBlock>> blocks;
    if (shapes.empty()) return blocks;
    // All sources go into one shared object; each block keeps a copy of the handle, so the library
    // stays loaded until the last block is destroyed.
    Library library = compileAndLoad(cSources, stems, options);
    for (const BlockShape& shape : shapes)
        blocks.push_back(std::unique_ptr<GeneratedBlock>(new GeneratedBlock(GeneratedBlock::Impl::make(shape, library))));
    return blocks;
}

GeneratedBlock::~GeneratedBlock() {}

// Each accessor checks its index with at(), throwing std::out_of_range for a port or index the
// shape lacks.
std::vector<uint8_t>& GeneratedBlock::input(int port) { return p_->inputs.at(port); }
std::vector<uint8_t>& GeneratedBlock::output(int port) { return p_->outputs.at(port); }
std::vector<uint8_t>& GeneratedBlock::dwork(int index) { return p_->dworks.at(index); }
std::vector<uint8_t>& GeneratedBlock::rtp(int index) { return p_->rtps.at(index); }
std::vector<int32_t>& GeneratedBlock::inputDims(int port) { return p_->inDims.at(port); }
std::vector<int32_t>& GeneratedBlock::outputDims(int port) { return p_->outDims.at(port); }
void GeneratedBlock::setSpecialSampleHit(std::function<bool(int, int, int)> query) { p_->query = std::move(query); }
// init() and step() rebuild the context first, then call the loaded function with it; step passes
// tid through as the task id.
void GeneratedBlock::init() { p_->init(p_->bind()); }
void GeneratedBlock::step(int tid) { p_->output(p_->bind(), tid); }

}  // namespace codegen
}  // namespace host

// The compile-and-run harness: a construction pass, the system C compiler
// and the loaded code bound to buffers laid out like the block's.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "construction.h"
#include "ut_lib.h"

extern char** environ;

namespace host {
namespace codegen {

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
bool CodegenPass::complete() const { return c_->state() == Construction::Done; }
std::string CodegenPass::cSource() const { return printC(*c_); }
std::string CodegenPass::irDump() const { return dumpIR(*c_); }
std::string CodegenPass::statementDump() const { return dumpStatements(*c_); }
size_t CodegenPass::poolBlocksInUse() const { return c_->poolBlocksInUse(); }
Construction& CodegenPass::construction() { return *c_; }

CompileOptions::CompileOptions() : sanitize(CALVORA_CODEGEN_SANITIZE != 0) {}

// ---------------------------------------------------------------------------

namespace {

// A private folder under /tmp, removed with what it holds.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/calvora-cg-XXXXXX";
        if (!mkdtemp(tmpl)) fail("compile", std::string("cannot make a temporary folder: ") + std::strerror(errno));
        path_ = tmpl;
    }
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
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) fail("compile", "cannot write " + path + ": " + std::strerror(errno));
    size_t done = 0;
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
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail("compile", "cannot run the C compiler " + args[0] + ": " + std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) fail("compile", "lost the C compiler");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

struct GeneratedBlock::Impl {
    BlockShape shape;
    std::string prefix;
    void* handle = nullptr;
    void (*init)(void*) = nullptr;
    void (*output)(void*, int) = nullptr;
    std::vector<std::vector<uint8_t>> inputs, outputs, dworks, rtps;
    std::vector<std::vector<int32_t>> inDims, outDims;
    std::vector<void*> ctx;
    std::function<bool(int, int, int)> query;

    static int hit(void* env, int tid, int outTid, int inTid) {
        auto* self = static_cast<Impl*>(env);
        return self->query && self->query(tid, outTid, inTid) ? 1 : 0;
    }

    // The context in the printer's field order.
    void* bind() {
        size_t k = 0;
        for (auto* list : {&inputs, &outputs, &dworks, &rtps})
            for (auto& b : *list) ctx[k++] = b.data();
        for (auto* list : {&inDims, &outDims})
            for (auto& d : *list) ctx[k++] = d.data();
        ctx[k++] = reinterpret_cast<void*>(&Impl::hit);
        ctx[k++] = this;
        return ctx.data();
    }
};

GeneratedBlock::GeneratedBlock(const BlockShape& shape, const std::string& cSource, const CompileOptions& options)
    : p_(std::make_unique<Impl>()) {
    p_->shape = shape;
    p_->prefix = shape.name;
    TempDir dir;
    std::string src = dir.file("block.c");
    std::string lib = dir.file("block.so");
    std::string log = dir.file("cc.log");
    writeFile(src, cSource);
    std::vector<std::string> args = {CALVORA_C_COMPILER, "-std=c99", "-O2", "-ffp-contract=off", "-fwrapv",
                                     "-Wall", "-Werror", "-fPIC", "-shared", "-I", CALVORA_HOST_INCLUDE_DIR};
    if (options.sanitize)
        for (const char* f : {"-fsanitize=address,undefined", "-fno-sanitize-recover=all", "-fno-omit-frame-pointer"})
            args.push_back(f);
    for (const std::string& a : {std::string("-o"), lib, src, std::string("-lm")}) args.push_back(a);
    if (runCompiler(args, log) != 0) fail("compile", "the generated C does not compile:\n" + readFile(log));
    p_->handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!p_->handle) fail("compile", std::string("cannot load the generated code: ") + dlerror());
    auto sym = [&](const std::string& name) {
        void* s = utFindFunctionInLibrary(p_->handle, name.c_str());
        if (!s) fail("compile", "the generated code lacks " + name);
        return s;
    };
    p_->init = reinterpret_cast<void (*)(void*)>(sym(p_->prefix + "_init"));
    p_->output = reinterpret_cast<void (*)(void*, int)>(sym(p_->prefix + "_output"));
    auto ctxSize = reinterpret_cast<size_t (*)()>(sym(p_->prefix + "_ctx_size"));

    auto buffers = [&](const std::vector<DataShape>& list, std::vector<std::vector<uint8_t>>& out) {
        for (const auto& d : list)
            out.emplace_back(static_cast<size_t>(d.numel()) * elementBytes(shape, d.dataType, d.complex), 0);
    };
    buffers(shape.inputs, p_->inputs);
    buffers(shape.outputs, p_->outputs);
    buffers(shape.dworks, p_->dworks);
    buffers(shape.rtps, p_->rtps);
    // Current dims, at least three (the missing ones 1).
    auto dims = [](const DataShape& d) {
        std::vector<int32_t> v(d.dims.begin(), d.dims.end());
        if (v.size() < 3) v.resize(3, 1);
        return v;
    };
    for (const auto& d : shape.inputs) p_->inDims.push_back(dims(d));
    for (const auto& d : shape.outputs) p_->outDims.push_back(dims(d));
    p_->ctx.resize(2 * (shape.inputs.size() + shape.outputs.size()) + shape.dworks.size() + shape.rtps.size() + 2);
    if (ctxSize() != p_->ctx.size() * sizeof(void*)) fail("compile", "the generated context does not match the block");
}

GeneratedBlock::~GeneratedBlock() {
    if (p_->handle) dlclose(p_->handle);
}

std::vector<uint8_t>& GeneratedBlock::input(int port) { return p_->inputs.at(port); }
std::vector<uint8_t>& GeneratedBlock::output(int port) { return p_->outputs.at(port); }
std::vector<uint8_t>& GeneratedBlock::dwork(int index) { return p_->dworks.at(index); }
std::vector<uint8_t>& GeneratedBlock::rtp(int index) { return p_->rtps.at(index); }
std::vector<int32_t>& GeneratedBlock::inputDims(int port) { return p_->inDims.at(port); }
std::vector<int32_t>& GeneratedBlock::outputDims(int port) { return p_->outDims.at(port); }
void GeneratedBlock::setSpecialSampleHit(std::function<bool(int, int, int)> query) { p_->query = std::move(query); }
void GeneratedBlock::init() { p_->init(p_->bind()); }
void GeneratedBlock::step(int tid) { p_->output(p_->bind(), tid); }

}  // namespace codegen
}  // namespace host

// xtnrun: calls one module the way the host would and prints the results.
//
//   xtnrun [--nargout N] [--modules DIR] [--out DIR] MODULE ARG...
//
// Each ARG is an array literal (see host_harness.h and --help). Prints
// "outK = LITERAL" per output, then "inK = LITERAL" for every input the call
// changed, each warning as "warning identifier: text" and what the module
// printed. With --out DIR, numeric and logical outputs and changed inputs
// are written as DIR/outK.npy and DIR/inK.npy instead of printed (other
// values still print). An error prints "error identifier: text" and exits
// with 1; bad usage, a bad literal, an unknown module or a file that cannot
// be written exits with 2.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_harness.h"
#include "npy.h"
#include "runner_common.h"

namespace {

const char kUsage[] = "usage: xtnrun [--nargout N] [--modules DIR] [--out DIR] MODULE ARG...\n";

const char kHelp[] =
    "\n"
    "Calls MODULE's entry point with the ARGs, literals, as its inputs. Prints each output as\n"
    "\"outK = LITERAL\", each input the call changed as \"inK = LITERAL\", warnings as\n"
    "\"warning id: text\" and an error as \"error id: text\".\n"
    "\n"
    "  --nargout N    outputs to ask for (default 1)\n"
    "  --modules DIR  the folder of the modules (default: the build's, or CALVORA_MODULES)\n"
    "  --out DIR      write numeric and logical outputs as DIR/outK.npy, changed inputs as\n"
    "                 DIR/inK.npy, instead of printing them\n"
    "  --help         this text\n"
    "\n";

const char kExitHelp[] =
    "\n"
    "Exit status: 0; 1 when the module raised an error; 2 for bad usage, a bad literal, a\n"
    "module that cannot be loaded or a file that cannot be written.\n";

int usage(const char* why) {
    std::fprintf(stderr, "xtnrun: %s\n%s", why, kUsage);
    return 2;
}

bool isOption(const char* a) { return std::strncmp(a, "--", 2) == 0 && a[2] != '\0' && !std::isdigit(a[2]); }

// Prints `name = LITERAL`, or writes DIR/name.npy when there is a folder and
// the value has a .npy dtype. False when the file cannot be written.
bool emit(const std::string& outDir, const std::string& name, const vxArray* a) {
    if (outDir.empty() || !host::npy::writable(a)) {
        std::printf("%s = %s\n", name.c_str(), host::formatLiteral(a).c_str());
        return true;
    }
    try {
        host::npy::write(outDir + "/" + name + ".npy", a);
        return true;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "xtnrun: %s\n", e.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int nargout = 1;
    std::string moduleDir;
    std::string moduleName;
    std::vector<std::string> literals;
    std::string outDir;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0) {
            std::printf("%s%s%s%s", kUsage, kHelp, runner::kLiteralHelp, kExitHelp);
            return 0;
        }
        if (isOption(a)) {
            if (i + 1 >= argc) return usage((std::string("missing value after ") + a).c_str());
            std::string value = argv[++i];
            if (std::strcmp(a, "--nargout") == 0) {
                char* end = nullptr;
                long n = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || n < 0 || n > 64)
                    return usage(("bad --nargout value '" + value + "'").c_str());
                nargout = static_cast<int>(n);
            } else if (std::strcmp(a, "--modules") == 0) {
                moduleDir = value;
            } else if (std::strcmp(a, "--out") == 0) {
                if (value.empty()) return usage("bad --out value ''");
                outDir = value;
            } else {
                return usage((std::string("unknown option ") + a).c_str());
            }
        } else if (moduleName.empty()) {
            moduleName = a;
        } else {
            literals.emplace_back(a);
        }
    }
    if (moduleName.empty()) return usage("no module named");
    if (!outDir.empty()) {
        const std::string why = runner::makeOutputDir(outDir);
        if (!why.empty()) {
            std::fprintf(stderr, "xtnrun: %s\n", why.c_str());
            return 2;
        }
    }

    std::vector<host::Array> inputs;
    for (size_t k = 0; k < literals.size(); ++k) {
        try {
            inputs.push_back(host::parseLiteral(literals[k]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "xtnrun: argument %zu: %s\n", k + 1, e.what());
            return 2;
        }
    }

    std::shared_ptr<host::Module> module;
    try {
        module = host::Module::load(moduleName, moduleDir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xtnrun: %s\n", e.what());
        return 2;
    }

    // Copies of the inputs show which ones the call wrote into.
    std::vector<host::Array> before;
    std::vector<const vxArray*> args;
    for (auto& a : inputs) {
        before.emplace_back(vxDuplicateArray(a.get()));
        args.push_back(a.get());
    }

    host::CallResult r = module->call(nargout, args);
    bool written = true;
    if (r.ok) {
        for (size_t k = 0; k < r.outputs.size() && written; ++k)
            if (r.outputs[k]) written = emit(outDir, "out" + std::to_string(k + 1), r.outputs[k].get());
        for (size_t k = 0; k < inputs.size() && written; ++k)
            if (!host::arraysEqual(before[k].get(), inputs[k].get()))
                written = emit(outDir, "in" + std::to_string(k + 1), inputs[k].get());
    }
    if (!written) return 2;
    for (const auto& w : r.warnings) std::printf("warning %s: %s\n", w.id.c_str(), w.text.c_str());
    if (!r.printed.empty()) {
        std::fputs(r.printed.c_str(), stdout);
        if (r.printed.back() != '\n') std::fputc('\n', stdout);
    }
    if (!r.ok) {
        std::printf("error %s: %s\n", r.errorId.c_str(), r.errorText.c_str());
        std::fflush(stdout);
        return 1;
    }
    return 0;
}

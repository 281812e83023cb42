// xtnrun: calls one module the way the host would and prints the results.
//
//   xtnrun [--nargout N] [--modules DIR] MODULE ARG...
//
// Each ARG is an array literal (see host_harness.h). Prints "outK = LITERAL"
// per output, then "inK = LITERAL" for every input the call changed, each
// warning as "warning identifier: text" and what the module printed. An
// error prints "error identifier: text" and exits with 1; bad usage, a bad
// literal or an unknown module exits with 2.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_harness.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr, "xtnrun: %s\nusage: xtnrun [--nargout N] [--modules DIR] MODULE ARG...\n", why);
    return 2;
}

bool isOption(const char* a) { return std::strncmp(a, "--", 2) == 0 && a[2] != '\0' && !std::isdigit(a[2]); }

}  // namespace

int main(int argc, char** argv) {
    int nargout = 1;
    std::string moduleDir;
    std::string moduleName;
    std::vector<std::string> literals;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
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
    if (r.ok) {
        for (size_t k = 0; k < r.outputs.size(); ++k)
            if (r.outputs[k]) std::printf("out%zu = %s\n", k + 1, host::formatLiteral(r.outputs[k].get()).c_str());
        for (size_t k = 0; k < inputs.size(); ++k)
            if (!host::arraysEqual(before[k].get(), inputs[k].get()))
                std::printf("in%zu = %s\n", k + 1, host::formatLiteral(inputs[k].get()).c_str());
    }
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

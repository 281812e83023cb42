// blockrun: runs one block module through the block simulator and prints its
// outputs.
//
//   blockrun [--modules DIR] [--steps N] [--base PERIOD]
//            [--tasking single|eager|deadline] [--order input|output]
//            [--outdims K=DIMS]... [--frame K]... [--emit-c FILE] [--check-codegen]
//            [--out DIR] MODULE PARAM... -- INPUT...
//
// PARAMs are the dialog parameters in order, in the literal notation of
// xtnrun. Each INPUT is one input port's signal: a cell {f1, f2, ...} gives
// one frame per hit of the port (cycling), any other literal the same frame
// at every hit. Frames of differing sizes make a port that the block declared
// variable-size take them, the largest as its maximum; any other port takes
// the size of its first frame, and a frame of another size stops the run
// with an error at its step. A port's data type is its literal's class
// (logical is boolean); fixed(SIGNED, WL, FL, STORED) is a fixed-point frame
// with STORED the stored integers. Inputs run at one positive period (--base,
// default 1) with offset 0; --frame K makes input K frame based. --order
// output offers the dimensions of --outdims K=[r c] (ports counted from 1)
// before the inputs'.
//
// A step is one tick of the simulator's base step (the common divisor of
// the block's rates); --steps defaults to enough ticks for every input frame
// to be used once. Prints "stepN outK = LITERAL" per output hit in time
// order as the run makes it (no hit is kept, so memory does not grow with
// --steps), then "report id: text" for notices and "error id: text" for
// errors. With --out DIR the hits are written as .npy files instead (see
// block_outputs.h: DIR/outK.npy, every hit of port K one after the other
// along the first dimension, or DIR/stepN_outK.npy per hit when the hits
// differ in their other dimensions); reports and errors still print.
//
// --emit-c FILE writes the block's generated C (one C99 file) after set-up.
// --check-codegen compiles the generated code, runs it beside the simulation
// on copies of the block's buffers (its initialize function once, then its
// output function after each output call of the simulation) and prints
// "codegen: match", or the first step and output that differ.
//
// At most one error line is printed: the run's first error.
//
// Exit status: 0, 1 when the block reported an error, did not generate code
// or its generated code differs, 2 for bad usage, a bad literal, a module
// that cannot be loaded or a file that cannot be written.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "block_outputs.h"
#include "codegen_check.h"
#include "msg_id.h"
#include "runner_common.h"
#include "sim_engine.h"

namespace {

const char kUsage[] =
    "usage: blockrun [--modules DIR] [--steps N] [--base PERIOD] [--tasking single|eager|deadline]\n"
    "                [--order input|output] [--outdims K=DIMS]... [--frame K]... [--emit-c FILE]\n"
    "                [--check-codegen] [--out DIR] MODULE PARAM... -- INPUT...\n";

const char kHelp[] =
    "\n"
    "Runs the block of MODULE through the block simulator: set-up, one output call per hit,\n"
    "terminate. PARAMs are its dialog parameters in order, INPUTs one signal per input port,\n"
    "all literals. Prints each output hit as \"stepN outK = LITERAL\", notices as\n"
    "\"report id: text\" and errors as \"error id: text\".\n"
    "\n"
    "  --modules DIR       the folder of the modules (default: the build's, or CALVORA_MODULES)\n"
    "  --steps N           base steps to run (default: every input frame once)\n"
    "  --base PERIOD       the inputs' sample period, above 0 (default 1)\n"
    "  --tasking MODE      single (default), eager or deadline multitasking\n"
    "  --order input|output  propagate the inputs' dimensions first (default), or the outputs'\n"
    "  --outdims K=DIMS    dimensions offered to output K, e.g. 1=[4 1]\n"
    "  --frame K           input K is frame based\n"
    "  --emit-c FILE       write the block's generated C code to FILE\n"
    "  --check-codegen     run the generated code beside the simulation and compare\n"
    "  --out DIR           write the hits of output K to DIR/outK.npy, one after the other\n"
    "                      along the first dimension (DIR/stepN_outK.npy per hit when they\n"
    "                      differ in another dimension), instead of printing them\n"
    "  --help              this text\n"
    "\n"
    "Signals:\n"
    "  {f1, f2, ...}                 one frame per hit of the port (differing sizes need a port\n"
    "                                the block declares variable-size); any other literal: the\n"
    "                                same frame each hit\n"
    "  frames(L, n)                  the rows of L, n at a time, one frame per hit\n"
    "  fixed(SIGNED, WL, FL, STORED) a fixed-point frame of stored integers STORED (one frame per\n"
    "                                hit when STORED is frames(L, n))\n"
    "\n";

const char kExitHelp[] =
    "\n"
    "Exit status: 0; 1 when the block reported an error or its generated code differs; 2 for\n"
    "bad usage, a bad literal, a module that cannot be loaded or a file that cannot be written.\n";

int usage(const std::string& why) {
    std::fprintf(stderr, "blockrun: %s\n%s", why.c_str(), kUsage);
    return 2;
}

int oneLine(const std::string& why) {
    std::fprintf(stderr, "blockrun: %s\n", why.c_str());
    return 2;
}

bool isOption(const char* a) { return std::strncmp(a, "--", 2) == 0 && a[2] != '\0' && !std::isdigit(a[2]); }

bool parseCount(const std::string& s, long long lo, long long hi, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// DIMS of --outdims: a row of whole non-negative numbers.
bool parseDims(const std::string& text, std::vector<int>& dims) {
    try {
        host::Array a = host::parseLiteral(text);
        if (!vxIsDouble(a.get()) || vxIsComplex(a.get()) || vxIsEmpty(a.get())) return false;
        for (size_t k = 0; k < vxGetNumberOfElements(a.get()); ++k) {
            double v = vxGetPr(a.get())[k];
            if (!(v >= 0 && v <= 1e9 && v == std::floor(v))) return false;
            dims.push_back(static_cast<int>(v));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A run prints at most one error line: the first error is the cause, and
// what a block reports after it (it may go on in the failing callback)
// follows from it.
bool gErrorPrinted = false;

// Whether the command line had the "--" before the input signals. Without
// it the signals are taken for dialog parameters, and the messages about
// the parameter count or missing signals say where they go.
bool gSeparated = false;

void printError(const std::string& id, const std::string& text) {
    if (gErrorPrinted) return;
    gErrorPrinted = true;
    std::printf("error %s: %s\n", id.c_str(), text.c_str());
}

// A report's text; past the block's parameter count on a command line
// without "--", the parameters that are too many may be the input signals.
std::string reportText(const host::sim::Report& r) {
    if (gSeparated || r.id != "Calvora:sim:paramCount" || r.args.size() != 2) return r.text;
    const int64_t* expected = boost::get<int64_t>(&r.args[0]);
    const int64_t* given = boost::get<int64_t>(&r.args[1]);
    if (!expected || !given || *given <= *expected) return r.text;
    const int64_t extra = *given - *expected;
    return r.text + (extra == 1 ? " If the last one is an input signal, put it after --."
                                : " If the last " + std::to_string(extra) + " are input signals, put them after --.");
}

void printReports(const host::sim::Block& block) {
    for (const auto& r : block.reports()) {
        if (r.error)
            printError(r.id, reportText(r));
        else
            std::printf("report %s: %s\n", r.id.c_str(), r.text.c_str());
    }
}

// The first input without a signal, and where the signals go.
std::string missingSignal(int inputs, size_t given) {
    std::string text = "No signal for input " + std::to_string(given + 1) + ": the block has " +
                       host::countOf(inputs, "input") + "; ";
    if (!gSeparated) return text + "put the input signals after --.";
    return text + host::countOf(static_cast<long long>(given), "signal") + (given == 1 ? " was" : " were") +
           " given after --.";
}

int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    // What the host cannot allocate for the block ends the run with an
    // error line, not an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        printError("Calvora:nomem", "Out of memory.");
        std::fflush(stdout);
        return 1;
    }
}

namespace {

int run(int argc, char** argv) {
    std::string moduleDir, moduleName;
    long long steps = -1;
    double base = 1.0;
    host::sim::Tasking tasking = host::sim::Tasking::Single;
    host::sim::Order order = host::sim::Order::InputFirst;
    std::vector<std::pair<int, std::vector<int>>> outDims;
    std::set<int> frameBased;
    std::vector<std::string> paramTexts, inputTexts;
    bool inputs = false;
    std::string emitPath, outDir;
    bool checkCodegen = false;

    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!inputs && std::strcmp(a, "--help") == 0) {
            std::printf("%s%s%s%s", kUsage, kHelp, runner::kLiteralHelp, kExitHelp);
            return 0;
        }
        if (!inputs && std::strcmp(a, "--") == 0) {
            inputs = gSeparated = true;
            continue;
        }
        if (!inputs && std::strcmp(a, "--check-codegen") == 0) {
            checkCodegen = true;
            continue;
        }
        if (!inputs && isOption(a)) {
            if (i + 1 >= argc) return usage(std::string("missing value after ") + a);
            std::string value = argv[++i];
            long long n;
            if (std::strcmp(a, "--modules") == 0) {
                moduleDir = value;
            } else if (std::strcmp(a, "--steps") == 0) {
                if (!parseCount(value, 0, 1000000000LL, n)) return usage("bad --steps value '" + value + "'");
                steps = n;
            } else if (std::strcmp(a, "--base") == 0) {
                char* end = nullptr;
                base = std::strtod(value.c_str(), &end);
                if (value.empty() || *end != '\0' || !(base > 0) || !std::isfinite(base))
                    return usage("bad --base value '" + value + "'");
            } else if (std::strcmp(a, "--tasking") == 0) {
                if (value == "single") tasking = host::sim::Tasking::Single;
                else if (value == "eager") tasking = host::sim::Tasking::Eager;
                else if (value == "deadline") tasking = host::sim::Tasking::Deadline;
                else return usage("bad --tasking value '" + value + "'");
            } else if (std::strcmp(a, "--order") == 0) {
                if (value == "input") order = host::sim::Order::InputFirst;
                else if (value == "output") order = host::sim::Order::OutputFirst;
                else return usage("bad --order value '" + value + "'");
            } else if (std::strcmp(a, "--outdims") == 0) {
                size_t eq = value.find('=');
                std::vector<int> dims;
                if (eq == std::string::npos || !parseCount(value.substr(0, eq), 1, 1000, n) ||
                    !parseDims(value.substr(eq + 1), dims))
                    return usage("bad --outdims value '" + value + "'");
                outDims.push_back({static_cast<int>(n) - 1, dims});
            } else if (std::strcmp(a, "--out") == 0) {
                if (value.empty()) return usage("bad --out value ''");
                outDir = value;
            } else if (std::strcmp(a, "--emit-c") == 0) {
                if (value.empty()) return usage("bad --emit-c value ''");
                emitPath = value;
            } else if (std::strcmp(a, "--frame") == 0) {
                if (!parseCount(value, 1, 1000, n)) return usage("bad --frame value '" + value + "'");
                frameBased.insert(static_cast<int>(n) - 1);
            } else {
                return usage(std::string("unknown option ") + a);
            }
        } else if (inputs) {
            inputTexts.emplace_back(a);
        } else if (moduleName.empty()) {
            moduleName = a;
        } else {
            paramTexts.emplace_back(a);
        }
    }
    if (moduleName.empty()) return usage("no module named");
    for (int k : frameBased)
        if (static_cast<size_t>(k) >= inputTexts.size())
            return usage("bad --frame value '" + std::to_string(k + 1) + "': " + std::to_string(inputTexts.size()) +
                         (inputTexts.size() == 1 ? " input was given" : " inputs were given") +
                         (gSeparated ? "" : " (put the input signals after --)"));
    if (!outDir.empty()) {
        const std::string why = runner::makeOutputDir(outDir);
        if (!why.empty()) return oneLine(why);
    }

    std::vector<host::Array> params;
    for (size_t k = 0; k < paramTexts.size(); ++k) {
        try {
            params.push_back(host::parseLiteral(paramTexts[k]));
        } catch (const std::exception& e) {
            return oneLine("parameter " + std::to_string(k + 1) + ": " + e.what());
        }
    }
    std::vector<std::vector<host::sim::Signal>> signals;
    for (size_t k = 0; k < inputTexts.size(); ++k) {
        try {
            signals.push_back(host::sim::parseSignalLiteral(inputTexts[k]));
        } catch (const std::exception& e) {
            return oneLine("input " + std::to_string(k + 1) + ": " + e.what());
        }
    }

    std::unique_ptr<host::sim::Block> block;
    try {
        block = host::sim::Block::load(moduleName, moduleDir);
    } catch (const std::exception& e) {
        return oneLine(e.what());
    }
    block->setDialogParams(std::move(params));
    block->setOrder(order);
    block->setTasking(tasking);
    block->setBasePeriod(base);
    size_t maxFrames = 1;
    for (size_t k = 0; k < signals.size(); ++k) {
        maxFrames = std::max(maxFrames, signals[k].size());
        try {
            block->setInputFrames(static_cast<int>(k), std::move(signals[k]), frameBased.count(static_cast<int>(k)) > 0);
        } catch (const std::exception& e) {
            return oneLine("input " + std::to_string(k + 1) + ": " + e.what());
        }
    }
    for (const auto& od : outDims) {
        host::sim::PortOffer o;
        o.dims = od.second;
        block->offerOutput(od.first, o);
    }

    const bool ok = block->setup();
    // An input without a signal is the cause of what set-up then reports
    // about it (an input without dimensions, say): it is the error told.
    if (static_cast<size_t>(block->numInputs()) > inputTexts.size()) {
        printError("Calvora:sim:inputCount", missingSignal(block->numInputs(), inputTexts.size()));
        printReports(*block);
        return 1;
    }
    printReports(*block);
    if (!ok) return 1;

    // The generated code: written out, and bound beside the simulation.
    std::unique_ptr<host::codegen::SideBySide> side;
    if (checkCodegen || !emitPath.empty()) {
        std::string source;
        try {
            if (checkCodegen) {
                side = std::make_unique<host::codegen::SideBySide>(*block, moduleName);
                source = side->source();
            } else {
                source = host::codegen::generateC(*block, moduleName);
            }
        } catch (const host::HostError& e) {
            printError(e.id(), e.text());
            return 1;
        }
        if (!emitPath.empty()) {
            // The reason of the first failure: opening, writing or closing.
            FILE* f = std::fopen(emitPath.c_str(), "w");
            int err = f ? 0 : errno;
            if (f) {
                errno = 0;
                if (std::fwrite(source.data(), 1, source.size(), f) != source.size()) err = errno ? errno : EIO;
                if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
            }
            if (err != 0) return oneLine("cannot write " + emitPath + ": " + std::strerror(err));
        }
    }

    if (steps < 0) {
        // Ticks for every frame of the inputs once: the input rate's step
        // in ticks, times the longest sequence.
        const auto& rates = block->scheduler().rates();
        long long perFrame = rates.empty() ? 1 : rates.back().ticks;
        if (block->numInputs() > 0 && block->inputPort(0).rate >= 0)
            perFrame = rates[static_cast<size_t>(block->inputPort(0).rate)].ticks;
        steps = perFrame * static_cast<long long>(maxFrames);
    }
    // Each hit is printed or written as the run makes it, in time order;
    // none is kept. A file that cannot be written stops the run.
    std::unique_ptr<runner::BlockOutputs> files;
    if (!outDir.empty()) files = std::make_unique<runner::BlockOutputs>(outDir);
    bool writeFailed = false;
    block->setOutputSink([&](int64_t tick, int port, const host::sim::Signal& value) {
        try {
            if (files && files->hit(tick, port, value)) return;
        } catch (const std::exception&) {
            writeFailed = true;
            throw;
        }
        std::printf("step%lld out%d = %s\n", static_cast<long long>(tick + 1), port + 1,
                    host::sim::formatSignal(value).c_str());
    });
    bool ran = block->step(steps);
    if (ran) block->flushPending();
    printReports(*block);
    ran = ran && !block->stopped();
    if (ran) {
        block->terminate();
        printReports(*block);
        for (const auto& r : block->reports()) ran = ran && !r.error;
    }
    if (side) {
        host::codegen::CheckResult r = side->result();
        std::printf("codegen: %s\n", r.match ? "match" : r.detail.c_str());
        ran = ran && r.match;
        side.reset();
    }
    if (files) {
        try {
            files->close();
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "blockrun: %s\n", e.what());
            writeFailed = true;
        }
    }
    std::fflush(stdout);
    return writeFailed ? 2 : ran ? 0 : 1;
}

}  // namespace

// Every extension module, called through the host with many small malformed
// argument lists: each call must come back (results or an error that names
// itself by identifier or text), and the sanitizers must stay silent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "calvora_test.h"

using namespace calvora_test;

namespace {

// The argument pool: odd shapes, odd classes, odd values and the texts the
// modules dispatch on. Sizes stay tiny so that no call allocates much or
// loops long.
const char* const kPool[] = {
    "[]", "reshape([], [0 3])", "reshape([], [3 0])",
    "0", "1", "-1", "2", "0.5", "3.7", "NaN", "Inf", "-Inf", "1e4",
    "[1 2 3]", "[1; -1; 2]", "[0.5 NaN Inf -Inf]", "[1 2; 3 4]", "[2 0.5; -1 3.7]",
    "[1 0 0; 0 2 0; 0 0 3]", "[1 2 3 4; 0 1 2 3; 0 0 1 2; 0 0 0 1]", "[NaN 1; Inf 2]",
    "[1 1 1 1; 2 2 2 2; 3 3 3 3]", "[1e4 -1; 0.5 0]",
    "complex(1, -1)", "complex([1 2], [0.5 -1])", "complex([1 2; 3 4], [0 1; -1 0])",
    "complex([1; 0; 2], [NaN; 1; 0])",
    "single(1)", "single([1 2; 3 4])", "single([0.5 NaN Inf])", "single(complex([1 2], [1 0]))",
    "int8([1 -1 2])", "int8(-1)", "uint8([0 1 2 255])", "uint8([1 2; 3 4])", "uint8(3)",
    "int16([1 2; -3 4])", "uint32([1 2 3])", "uint32(2)", "int64([1 -1])", "uint64([1 2])",
    "logical([1 0 1])", "logical(1)", "logical([1 0; 0 1])",
    "''", "'a'", "'x.dat'", "'-xtnfunction'", "'register'", "'B'", "'S'", "'P'", "'R'",
    "reshape([1 2 3 4 5 6 7 8], [2 2 2])", "reshape(uint8([1 2 3 4 5 6 7 8 9 10 11 12]), [2 3 2])",
    "reshape(single([1 2 3 4]), [1 2 2])",
    "{}", "{1}", "{[1 2], 'a'}",
    "struct()", "struct('a', 1)",
    "object('Thing', 'a', 1)", "object('Empty')",
};
constexpr size_t kPoolSize = sizeof(kPool) / sizeof(kPool[0]);
constexpr int kCallsPerModule = 2000;

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> names;
    std::stringstream list(text);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) names.push_back(name);
    return names;
}
// The modules of the build, without the ones the test leaves out (see
// robustness.cmake).
std::vector<std::string> moduleNames() { return splitList(CALVORA_ROBUSTNESS_MODULES); }
// The modules that fill every output slot of their layout whatever nlhs.
bool fillsAllSlots(const std::string& name) {
    for (const auto& n : splitList(CALVORA_ROBUSTNESS_FILL_ALL))
        if (n == name) return true;
    return false;
}

uint32_t fnv1a(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Runs the calls in an empty folder of its own, so that a module that opens
// or writes a file named by an argument finds nothing real and leaves
// nothing behind.
class RobustnessEnv : public ::testing::Environment {
public:
    void SetUp() override {
        char templ[] = "/tmp/calvora-robustness-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_, old_;
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new RobustnessEnv);

class Robustness : public ::testing::TestWithParam<std::string> {};

TEST_P(Robustness, MalformedArgumentsComeBack) {
    const std::string& name = GetParam();
    auto m = loadModule(name);
    // A fixed seed per module: the same lists on every run, different lists
    // across modules. mt19937's output sequence is fixed by the standard.
    std::mt19937 rng(fnv1a(name));
    const bool trace = std::getenv("CALVORA_ROBUSTNESS_TRACE") != nullptr;
    const bool exactSlots = !fillsAllSlots(name);
    std::vector<host::Array> pool;
    // Every other list holds only double and single arrays: those get past
    // the class checks to the shape and value checks behind them.
    std::vector<size_t> all, floating;
    for (size_t k = 0; k < kPoolSize; ++k) {
        pool.push_back(lit(kPool[k]));
        all.push_back(k);
        if (vxIsDouble(pool[k].get()) || vxIsSingle(pool[k].get())) floating.push_back(k);
    }
    for (int k = 0; k < kCallsPerModule; ++k) {
        const std::vector<size_t>& from = k % 2 ? floating : all;
        int nargs = static_cast<int>(rng() % 9);
        int nlhs = static_cast<int>(rng() % 4);
        std::vector<const vxArray*> in;
        std::string shown;
        for (int a = 0; a < nargs; ++a) {
            size_t pick = from[rng() % from.size()];
            in.push_back(pool[pick].get());
            shown += std::string(a ? " " : "") + '"' + kPool[pick] + '"';
        }
        // Exact output slots in half of the calls, so that a write past them
        // is seen (not for the modules that fill every slot by design).
        host::CallOptions options;
        options.strictSlots = exactSlots && (k / 2) % 2 == 1;
        std::string command = std::string(options.strictSlots ? "[exact slots] " : "") + "xtnrun --nargout " +
                              std::to_string(nlhs) + " " + name + " " + shown;
        SCOPED_TRACE(command);
        // A crash ends the process before the trace is shown: set
        // CALVORA_ROBUSTNESS_TRACE to print each call before it is made.
        if (trace) std::fprintf(stderr, "%s\n", command.c_str());
        auto r = m->call(nlhs, in, options);
        if (!r.ok) {
            EXPECT_FALSE(r.errorId.empty() && r.errorText.empty()) << "an error without identifier or text";
        }
        if (HasFailure()) return;  // the first bad call is enough to go on
    }
}

INSTANTIATE_TEST_SUITE_P(AllModules, Robustness, ::testing::ValuesIn(moduleNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

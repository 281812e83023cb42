// The frequency-response functions given random argument lists drawn from
// arrays of odd classes, shapes and values: every call ends in a result or
// in an error of the function or the host, never outside the arrays (the
// sanitized build checks the memory accesses).
#include <random>

#include "freq_ref.h"

using namespace calvora_test;

TEST(FreqrespRobustness, RandomArgumentListsEndInResultOrError) {
    const std::vector<std::string> pool = {
        "[]", "1", "-2", "0", "NaN", "Inf", "complex(1, -1)", "[1 2; 3 4]", "[1 0 2; 0 1 0; 0 0 3]",
        "[1; 2]", "[1 2]", "[1 2 3]", "complex([1 2; 0 4], [0 1; 1 0])", "reshape([1 2 3 4], [1 2 2])",
        "reshape([1 2 3 4 5 6 7 8], [2 2 2])", "reshape([1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16], [2 2 2 2])", "single([1 2])", "int8(3)",
        "logical([1 0])", "'ab'", "{1, 2}", "struct('a', 1)", "[NaN Inf; -Inf 0]", "[0 0; 0 0]",
        "complex([0 0], [1 -1])"};
    std::vector<host::Array> arrays;
    for (const auto& s : pool) arrays.push_back(freqtest::argument(s));
    arrays.push_back(freqtest::argument("empty(0, 3)"));
    arrays.push_back(freqtest::argument("empty(2, 0)"));
    std::mt19937 g(2024);
    for (const char* fn : {"freqcore", "statefreq", "phaselag", "pzgfreq", "pzgmagphase"}) {
        auto mod = loadModule(fn);
        std::uniform_int_distribution<size_t> pick(0, arrays.size() - 1);
        std::uniform_int_distribution<int> count(0, 7), outs(0, 5);
        for (int trial = 0; trial < 400; ++trial) {
            std::vector<const vxArray*> in;
            // Mostly the expected count, sometimes any.
            int nin = trial % 4 == 0 ? count(g) : (std::string(fn) == "phaselag" ? 3 : std::string(fn) == "pzgfreq" ? 4 + trial % 2 : std::string(fn) == "pzgmagphase" ? 5 + trial % 2 : 6);
            for (int k = 0; k < nin; ++k) in.push_back(arrays[pick(g)].get());
            int nlhs = trial % 5 == 0 ? outs(g) : 1 + trial % 2;
            host::CallOptions opt;
            opt.strictSlots = true;
            auto r = mod->call(nlhs, in, opt);
            if (!r.ok) {
                EXPECT_FALSE(r.errorId.empty()) << fn;
            } else {
                ASSERT_NE(r.outputs[0], nullptr) << fn;
            }
        }
    }
}

// Filter functions given arrays without elements whose other dimensions are
// huge. Every function of the family given an input of 0 rows and 10^12
// channels (no data) returns at once, with outputs of the shapes it gives
// any input without samples (Y of X's dimensions, the final states of the
// initial states', the taps as passed), or with its argument error when it
// needs per-channel arrays that no caller could pass; a function that walked
// the empty channels would not finish within ctest's timeout. States of 0
// columns and 2^62 rows are not taken for the states of four channels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calvora_test.h"

using calvora_test::lit;

namespace {

const std::string kChannels = "1000000000000";

struct Case {
    const char* module;
    // Literals; "X" is the input of 0 rows (of the build's class, complex
    // when the case says), "Z" an empty array of the same dimensions.
    std::vector<std::string> in;
    // Per output: its dimensions ("0 1000000000000"), for an empty array of
    // the build's class, complex when the call is; or "=LITERAL" for a value.
    std::vector<std::string> out;
    const char* error = nullptr;  // instead of outputs
    bool single = false;
    bool complexX = false;
    const char* xDims = nullptr;  // other dimensions of X than 0 x 10^12
};

std::vector<size_t> dimsOf(const std::string& text) {
    std::vector<size_t> d;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = 0;
        d.push_back(std::stoull(text.substr(at), &end));
        at += end;
    }
    return d;
}

host::Array emptyArray(const std::vector<size_t>& dims, bool single, bool complex) {
    return host::Array(vxCreateNumericArray(dims.size(), dims.data(), single ? vxSINGLE_CLASS : vxDOUBLE_CLASS,
                                            complex ? vxCOMPLEX : vxREAL));
}

std::string show(const vxArray* a) {
    std::string s = vxGetClassName(a) + std::string(vxIsComplex(a) ? " complex" : "") + " [";
    for (size_t k = 0; k < a->ndim; ++k) s += (k ? " " : "") + std::to_string(a->dims[k]);
    return s + "]";
}

}  // namespace

TEST(EmptyChannels, TheFamilyReturnsAtOnceWithTheShapesItGivesAnyEmptyInput) {
    const std::string Y = "0 " + kChannels;
    const char* argumentError = "signal:filterkernel:invalidArgument";
    const std::vector<Case> cases = {
        {"directtwo", {"[1 2]", "[1 0.5]", "X", "[]", "1"}, {Y, "0 0", "=1"}},
        {"directtwo", {"[1 2]", "[1 0.5]", "X", "Z", "2"}, {Y, Y, "=2"}, nullptr, false, true},
        {"directtwo", {"[1 2]", "[1 0.5]", "X", "[]", "0"}, {"0 1000000 1000000", "0 0", "=0"}, nullptr, false,
         false, "0 1000000 1000000"},
        {"directtwo_s", {"single([1 2])", "single([1 0.5])", "X", "single([])", "1"}, {Y, "0 0", "=1"}, nullptr,
         true},
        {"directtwotr", {"2", "1", "X", "[]"}, {Y, "0 0"}},
        {"directone", {"[1 2]", "[1 0.5]", "X", "[]", "Z", "1", "0"}, {Y, "0 0", Y, "=1", "=0"}},
        {"directone_s", {"single([1 2])", "single([1 0.5])", "X", "single([])", "single([])", "0", "0"},
         {Y, "0 0", "0 0", "=0", "=0"}, nullptr, true, true},
        {"directonetr", {"[1 2]", "[1 0.5]", "X", "Z", "[]"}, {Y, Y, "0 0"}},
        {"tapline", {"[1 2 3]", "X", "[]", "2"}, {Y, "0 0", "=2"}},
        {"evenfold", {"[1 2 1]", "X", "Z", "0"}, {Y, Y, "=0"}, nullptr, false, true},
        {"oddfold", {"[1 0 -1]", "X", "[]", "1"}, {Y, "0 0", "=1"}},
        {"transtap", {"[1 2 3]", "X", "[]"}, {Y, "0 0"}},
        {"ladderpole", {"[0.5 0.25]", "[0.5 0.25]", "X", "[]"}, {Y, "0 0"}},
        {"ladderpass", {"[0.5 0.25]", "[0.5 0.25]", "X", "Z"}, {Y, Y}},
        {"laddermax", {"[0.5 0.25]", "[0.5 0.25]", "X", "[]"}, {Y, "0 0"}},
        {"laddermin", {"[0.5 0.25]", "[0.5 0.25]", "X", "[]"}, {Y, "0 0"}, nullptr, false, true},
        {"ladderpz", {"0.5", "0.5", "[1 2]", "X", "[]"}, {Y, "0 0"}},
        {"directtwo_cascade", {"[1 2 1]", "[1 0.5 0.25]", "[]", "uint8([0; 0])", "X", "[]"}, {Y, "0 0"}},
        {"directtwo_cascade", {"[1 2 1]", "[1 0.5 0.25]", "2", "uint8([1; 0])", "X", "Z"}, {Y, Y}, nullptr, false,
         true},
        {"directtwotr_cascade", {"[1 2 1]", "[1 0.5 0.25]", "[]", "uint8([0; 0])", "X", "[]"},
         {"0 1000000 1000000", "0 0"}, nullptr, false, false, "0 1000000 1000000"},
        {"directonetr_cascade", {"[1 2 1]", "[1 0.5 0.25]", "[]", "uint8([0; 0])", "X", "[]", "Z"}, {Y, "0 0", Y}},
        {"directone_cascade_s",
         {"single([1 2 1])", "single([1 0.5 0.25])", "single([])", "uint8([0; 0])", "X", "single([])", "single([])"},
         {Y, "0 0", "0 0"}, nullptr, true},
        {"biquadrun", {"[-0.5; 0.25; 1; 2; 1]", "X"}, {Y}},
        {"biquadrun", {"[-0.5; 0.25; 1; 2; 1]", "X"}, {Y}, nullptr, false, true},
        {"abcdrecur", {"[]", "reshape([], [0 1])", "reshape([], [1 0])", "2", "X", "Z"}, {Y, Y}},
        {"abcdrecur", {"[]", "reshape([], [0 1])", "reshape([], [1 0])", "2", "X", "Z"}, {Y, Y}, nullptr, false,
         true},
        // Functions that need two or more state values per channel.
        {"ladderpair", {"0.5", "0.25", "1", "X", "Z"}, {}, "tapcraft:ladderpair:XtnErr"},
        {"ladderpaircomp", {"0.5", "0.25", "1", "X", "Z"}, {}, "tapcraft:ladderpaircomp:XtnErr"},
        // The multirate kernels update per-channel arrays of their caller in place.
        {"decimtaps", {"[1 2]", "uint32(1)", "X", "[0; 0]", "0", "int32(0)", "uint32(0)", "[]"}, {}, argumentError},
        {"decimtranstaps", {"[1 2]", "uint32(1)", "X", "[]", "0", "int32(0)", "[]"}, {}, argumentError},
        {"expandtaps", {"[1; 2]", "uint32(1)", "X", "[]", "[0; 0]", "uint32(0)"}, {}, argumentError},
        {"ratechange",
         {"[1; 2]", "uint32(1)", "uint32(1)", "X", "[]", "[0; 0]", "uint32(0)", "uint32(0)", "uint32(0)"},
         {},
         argumentError},
    };
    for (const Case& c : cases) {
        const std::vector<size_t> xDims = dimsOf(c.xDims ? c.xDims : Y);
        SCOPED_TRACE(std::string(c.module) + (c.complexX ? " complex" : "") + " X [" + (c.xDims ? c.xDims : Y) +
                     "]");
        std::vector<host::Array> in;
        for (const std::string& text : c.in) {
            if (text == "X")
                in.push_back(emptyArray(xDims, c.single, c.complexX));
            else if (text == "Z")
                in.push_back(emptyArray(xDims, c.single, false));
            else
                in.push_back(lit(text));
        }
        auto m = calvora_test::loadModule(c.module);
        const int nlhs = c.error ? 0 : static_cast<int>(c.out.size());
        host::CallResult r = calvora_test::call(*m, nlhs, in);
        if (c.error) {
            EXPECT_CALL_ERROR(r, c.error);
            continue;
        }
        ASSERT_CALL_OK(r);
        ASSERT_EQ(r.outputs.size(), c.out.size());
        for (size_t k = 0; k < c.out.size(); ++k) {
            const vxArray* got = r.outputs[k].get();
            ASSERT_NE(got, nullptr) << "output " << k + 1;
            host::Array want = c.out[k][0] == '='
                                   ? lit(c.out[k].substr(1))
                                   : emptyArray(dimsOf(c.out[k]), c.single, c.complexX);
            EXPECT_TRUE(host::arraysEqual(got, want.get()))
                << "output " << k + 1 << ": got " << show(got) << ", want " << show(want.get());
        }
    }
}

// States of 0 columns may have any number of rows: 2^62 rows times 4
// channels wraps to their element count, 0, which must not pass for four
// columns of 2^62 states (the loops would index far past the array).
TEST(EmptyChannels, StateRowsTimesChannelsDoNotWrap) {
    const size_t zDims[2] = {size_t(1) << 62, 0};
    const struct {
        const char* module;
        std::vector<std::string> in;  // "Z" is the states
    } cases[] = {
        {"directtwo", {"[1 2]", "[1 0.5]", "[1 2 3 4]", "Z", "0"}},
        {"directone", {"[1 2]", "[1 0.5]", "[1 2 3 4]", "Z", "[0 0 0 0]", "0", "0"}},
        {"directonetr", {"[1 2]", "[1 0.5]", "[1 2 3 4]", "Z", "[0 0 0 0]"}},
        {"tapline", {"[1 2]", "[1 2 3 4]", "Z", "0"}},
        {"transtap", {"[1 2]", "[1 2 3 4]", "Z"}},
        {"ladderpole", {"0.5", "0.5", "[1 2 3 4]", "Z"}},
        {"ladderpz", {"0.5", "0.5", "[1 2]", "[1 2 3 4]", "Z"}},
        {"directtwo_cascade", {"[1 2 1]", "[1 0.5 0.25]", "[]", "uint8([0; 0])", "[1 2 3 4]", "Z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        std::vector<host::Array> in;
        for (const std::string& text : c.in)
            in.push_back(text == "Z" ? host::Array(vxCreateNumericArray(2, zDims, vxDOUBLE_CLASS, vxREAL)) : lit(text));
        auto m = calvora_test::loadModule(c.module);
        EXPECT_CALL_ERROR(calvora_test::call(*m, 2, in), "signal:filterkernel:invalidArgument");
    }
}

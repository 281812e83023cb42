// The literal notation both ways, and the runner as a program.
#include <algorithm>
#include <cstdio>

#include "calvora_test.h"

using namespace calvora_test;

TEST(Literals, RoundTripEveryClass) {
    const char* cases[] = {
        "1.5", "-0.001", "Inf", "-Inf", "NaN", "-0", "0.1", "1e-300", "4.9406564584124654e-324",
        "[1 2; 3 4]", "[]", "reshape([], [0 3])", "reshape([], [2 0 4])",
        "complex([1 2], [-3 0.5])", "single(0.1)", "single([1.5 -3.40282347e+38])",
        "single(complex(1, -1))", "int8([-128 127])", "uint8([0 255])", "int16(-32768)",
        "uint16(65535)", "int32([-2147483648 2147483647])", "uint32(4294967295)",
        "int64([-9223372036854775808 9223372036854775807])", "uint64(18446744073709551615)",
        "int16(complex(1, -2))", "logical([1 0; 0 1])", "'abc'", "''", "'it''s'",
        "reshape('abcd', [2 2])", "reshape([1 2 3 4 5 6 7 8], [2 2 2])",
        "reshape(complex([1 2], [3 4]), [1 1 2])", "reshape(uint64([1 18446744073709551615]), [1 1 2])",
        "{1, 'a', {}}", "{}", "struct('a', 1, 'b', {2, 'x'})", "struct()",
        "object('Model', 'Ts', 0.5)",
    };
    for (const char* text : cases) {
        host::Array a = lit(text);
        std::string out = host::formatLiteral(a.get());
        host::Array b = lit(out);
        EXPECT_TRUE(host::arraysEqual(a.get(), b.get())) << text << " -> " << out;
    }
    EXPECT_EQ(host::formatLiteral(lit("[1, 2 ; 3, 4]").get()), "[1 2; 3 4]");
    EXPECT_EQ(host::formatLiteral(lit("0.1").get()), "0.1") << "shortest round-trip text";
    EXPECT_EQ(host::formatLiteral(lit("int8(300)").get()), "int8(127)") << "saturates";
    EXPECT_EQ(host::formatLiteral(lit("uint8(2.5)").get()), "uint8(3)") << "halves away from zero";
}

TEST(Literals, MalformedInputIsRefused) {
    const char* bad[] = {"", "[1 2", "[1 2; 3]", "1.5.2", "1e", "abc", "int8(", "complex([1 2], 3)",
                         "reshape([1 2 3], [2 2])", "'open", "{1,", "struct(1, 2)", "1 2", "@/nonexistent/file",
                         "[1 'a']", "logical(complex(1, 1))"};
    for (const char* text : bad) EXPECT_THROW(lit(text), std::invalid_argument) << text;
}

namespace {
typedef ProgramOutput RunnerOutput;
RunnerOutput runner(const std::string& args) {
    return runProgram(std::string(XTNRUN_PATH) + " --modules " + CALVORA_TEST_MODULE_DIR + " " + args);
}
}  // namespace

TEST(Runner, PrintsOutputsChangedInputsAndErrors) {
    RunnerOutput ok = runner("--nargout 2 hostprobe \"'echo'\" \"int64([1 -2])\" \"{1, 'x'}\"");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "out1 = int64([1 -2])\nout2 = {1, 'x'}\n");

    RunnerOutput inplace = runner("hostprobe \"'inplace'\" [-0.5]");
    EXPECT_EQ(inplace.status, 0);
    EXPECT_EQ(inplace.out, "out1 = 0.5\nin2 = 0.5\n");

    RunnerOutput warn = runner("hostprobe \"'warn'\"");
    EXPECT_EQ(warn.out,
              "out1 = 0\nwarning hostprobe:careful: Value 2.5 is large.\n"
              "warning images:hostprobe:careful: Message images:hostprobe:careful\nline 1\n");

    RunnerOutput err = runner("hostprobe \"'msgerror'\"");
    EXPECT_EQ(err.status, 1);
    EXPECT_EQ(err.out, "error images:hostprobe:badThing: Message images:hostprobe:badThing (42)\n");

    RunnerOutput none = runner("--nargout 0 hostprobe \"'noassign'\"");
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
}

TEST(Runner, RefusesBadInput) {
    struct Case {
        const char* args;
        bool oneLine;  // bad literals and unknown modules get exactly one line
    } cases[] = {
        {"hostprobe \"[1 2\"", true},
        {"hostprobe 1 \"int8(\"", true},
        {"nosuchmodule 1", true},
        {"", false},
        {"--nargout x hostprobe", false},
        {"--bogus 1 hostprobe", false},
    };
    for (const auto& c : cases) {
        RunnerOutput r = runner(c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
        EXPECT_EQ(r.out.rfind("xtnrun: ", 0), 0u) << r.out;
        if (c.oneLine) EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    EXPECT_EQ(runner("hostprobe \"[1 2\"").out, "xtnrun: argument 1: unterminated '['\n");
}

// The literal notation both ways, and the runner as a program.
#include <algorithm>
#include <cstdio>

#include "calvora_test.h"

using namespace calvora_test;

// Each literal is parsed, printed and parsed again, and the two arrays must be equal. This covers
// every class, shape and extreme value listed.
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
        "[struct('a', 1, 'b', 'x'), struct('a', [1 2], 'b', {})]", "[struct('a', 1); struct('a', 2)]",
        "reshape([struct('a', 1), struct('a', 2), struct('a', 3), struct('a', 4)], [2 1 2])",
        "[object('ss', 'a', 1, 'Delay', struct('In', 0)), object('ss', 'a', [2 3], 'Delay', struct('In', 1))]",
        "[struct('s', [struct('t', 1), struct('t', 2)]), struct('s', struct('t', 3))]", "[struct(), struct()]",
    };
    for (const char* text : cases) {
        host::Array a = lit(text);
        std::string out = host::formatLiteral(a.get());
        host::Array b = lit(out);
        EXPECT_TRUE(host::arraysEqual(a.get(), b.get())) << text << " -> " << out;
    }
    // Commas and spaces around the semicolon are normalised in the printed form.
    EXPECT_EQ(host::formatLiteral(lit("[1, 2 ; 3, 4]").get()), "[1 2; 3 4]");
    EXPECT_EQ(host::formatLiteral(lit("0.1").get()), "0.1") << "shortest round-trip text";
    // Conversion to an integer class saturates and rounds halves away from zero: 300 becomes 127
    // and 2.5 becomes 3.
    EXPECT_EQ(host::formatLiteral(lit("int8(300)").get()), "int8(127)") << "saturates";
    EXPECT_EQ(host::formatLiteral(lit("uint8(2.5)").get()), "uint8(3)") << "halves away from zero";
}

// Struct and object arrays are joined like matrices and print back as the
// same joins: a matrix of elements, or reshape of their row beyond two
// dimensions.
TEST(Literals, StructAndObjectArraysJoinAndPrintBack) {
    host::Array row = lit("[struct('a', 1, 'b', 'x'), struct('a', 2, 'b', 'y')]");
    ASSERT_TRUE(vxIsStruct(row.get()));
    EXPECT_EQ(dims(row.get()), (std::vector<size_t>{1, 2}));
    // Field access is by linear element index, so index 1 is the second struct.
    EXPECT_EQ(re(vxGetField(row.get(), 1, "a")), std::vector<double>{2});
    EXPECT_EQ(host::formatLiteral(vxGetField(row.get(), 0, "b")), "'x'");

    host::Array grid = lit("[object('ss', 'a', 1), object('ss', 'a', 2); object('ss', 'a', 3), object('ss', 'a', 4)]");
    EXPECT_STREQ(vxGetObjectClassName(grid.get()), "ss");
    EXPECT_EQ(dims(grid.get()), (std::vector<size_t>{2, 2}));
    // The grid is written row by row, but linear indices go down the columns, so they read 1, 3,
    // 2, 4.
    const double columnMajor[4] = {1, 3, 2, 4};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(re(vxGetProperty(grid.get(), k, "a"))[0], columnMajor[k]) << k;

    // A 2-by-1 struct array prints as a vertical join. Beyond two dimensions it prints as a
    // reshape of the row.
    EXPECT_EQ(host::formatLiteral(lit("reshape([struct('a', 1), struct('a', 2)], [2 1])").get()),
              "[struct('a', 1); struct('a', 2)]");
    EXPECT_EQ(host::formatLiteral(lit("[object('C', 'p', 1), object('C', 'p', 2)]").get()),
              "[object('C', 'p', 1), object('C', 'p', 2)]");
    EXPECT_EQ(host::formatLiteral(lit("[struct('a', 1), struct('a', 2)]").get()), "[struct('a', 1), struct('a', 2)]");
    EXPECT_EQ(host::formatLiteral(lit("reshape([struct('a', 1), struct('a', 2)], [1 1 2])").get()),
              "reshape([struct('a', 1), struct('a', 2)], [1 1 2])");
}

TEST(Literals, MalformedInputIsRefused) {
    const char* bad[] = {"", "[1 2", "[1 2; 3]", "1.5.2", "1e", "abc", "int8(", "complex([1 2], 3)",
                         "reshape([1 2 3], [2 2])", "'open", "{1,", "struct(1, 2)", "1 2", "@/nonexistent/file",
                         "[1 'a']", "logical(complex(1, 1))", "[struct('a', 1), 2]", "[struct('a', 1), struct('b', 1)]",
                         "[object('C', 'a', 1), struct('a', 1)]", "[object('C', 'a', 1), object('D', 'a', 1)]",
                         "[struct('a', 1); struct('a', 1), struct('a', 1)]", "[struct('a', 1), {1}]", "[[1 2]]"};
    // Each text must throw invalid_argument, including joins of mismatched structs or classes and
    // a nested join.
    for (const char* text : bad) EXPECT_THROW(lit(text), std::invalid_argument) << text;
}

// @file stands for the file's text where it appears, so a reference means
// what that text means in its place, inside other literals too.
TEST(Literals, AFileStandsForItsTextInPlace) {
    // Each file holds literal text. outer.txt refers to another file, and self.txt refers to
    // itself.
    TempFiles files({{"mat.txt", "[1 2; 3 4]\n"}, {"row.txt", " 1 2\n"}, {"cell.txt", "{[1 2], 'x'}"},
                     {"outer.txt", "{@%D/mat.txt, int8(@%D/mat.txt)}"}, {"my file.txt", "5"},
                     {"self.txt", "[@%D/self.txt]"}, {"empty.txt", ""}, {"a, b.txt", "[7 8]"}});
    const struct {
        const char* withFile;
        const char* inlineText;
    } same[] = {
        {"@%D/mat.txt", "[1 2; 3 4]"},
        {"[@%D/row.txt; 3 4]", "[1 2; 3 4]"},
        {"reshape(@%D/mat.txt, [1 4])", "reshape([1 2; 3 4], [1 4])"},
        {"single(@%D/mat.txt)", "single([1 2; 3 4])"},
        {"{@%D/cell.txt, @%D/mat.txt}", "{{[1 2], 'x'}, [1 2; 3 4]}"},
        {"@%D/outer.txt", "{[1 2; 3 4], int8([1 2; 3 4])}"},
        {"struct('m', @%D/mat.txt)", "struct('m', [1 2; 3 4])"},
        {"@%D/my file.txt", "5"},
        {"{@'%D/a, b.txt', 3}", "{[7 8], 3}"},
        {"'@%D/mat.txt'", "'@%D/mat.txt'"},
    };
    for (const auto& c : same) {
        host::Array a = lit(files(c.withFile)), b = lit(files(c.inlineText));
        EXPECT_TRUE(host::arraysEqual(a.get(), b.get())) << c.withFile << " -> " << host::formatLiteral(a.get());
    }
    // Refused are a self-reference, an empty file, trailing text after a reference, and a row of
    // bare values inside braces. A row like that is accepted only where a matrix join surrounds
    // it.
    const char* refused[] = {"@%D/self.txt", "{@}", "@", "@%D/none.txt", "@%D", "{@%D/row.txt}", "@%D/empty.txt",
                             "@%D/my file.txt 3"};
    for (const char* text : refused) EXPECT_THROW(lit(files(text)), std::invalid_argument) << text;
}

namespace {
typedef ProgramOutput RunnerOutput;
// The arguments are appended to the command line unchanged, so the quotes in each call are shell
// quoting around literal text.
RunnerOutput runner(const std::string& args) {
    return runProgram(std::string(XTNRUN_PATH) + " --modules " + CALVORA_TEST_MODULE_DIR + " " + args);
}
}  // namespace

TEST(Runner, PrintsOutputsChangedInputsAndErrors) {
    // Two outputs are requested and printed as out1 and out2 in literal notation.
    RunnerOutput ok = runner("--nargout 2 hostprobe \"'echo'\" \"int64([1 -2])\" \"{1, 'x'}\"");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "out1 = int64([1 -2])\nout2 = {1, 'x'}\n");

    RunnerOutput inplace = runner("hostprobe \"'inplace'\" [-0.5]");
    EXPECT_EQ(inplace.status, 0);
    // A changed input is printed as well, named by its position, as in2.
    EXPECT_EQ(inplace.out, "out1 = 0.5\nin2 = 0.5\n");

    RunnerOutput warn = runner("hostprobe \"'warn'\"");
    EXPECT_EQ(warn.out,
              "out1 = 0\nwarning hostprobe:careful: Value 2.5 is large.\n"
              "warning images:hostprobe:careful: Message images:hostprobe:careful\nline 1\n");

    RunnerOutput err = runner("hostprobe \"'msgerror'\"");
    // An error exits with status 1 and prints the message with its id.
    EXPECT_EQ(err.status, 1);
    EXPECT_EQ(err.out, "error images:hostprobe:badThing: Message images:hostprobe:badThing (42)\n");

    // With zero outputs requested and none assigned, nothing is printed and the status is 0.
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
        // Every case must exit with status 2 and print text that starts with the runner's prefix.
        // The rfind with position 0 tests only that prefix.
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
        EXPECT_EQ(r.out.rfind("xtnrun: ", 0), 0u) << r.out;
        if (c.oneLine) {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
    }
    // The first bad argument is named by its position together with the parse problem.
    EXPECT_EQ(runner("hostprobe \"[1 2\"").out, "xtnrun: argument 1: unterminated '['\n");
}

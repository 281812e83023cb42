// Signal literals both ways, and blockrun as a program.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "blocksim_test.h"
#include "npy.h"
#include "temp_dir.h"

using namespace blocksim_test;

TEST(SignalLiterals, RoundTrip) {
    const char* cases[] = {
        "1.5", "[1 2; 3 4]", "single(complex(1, 2))", "logical([1 0])", "int8([-128 127])", "uint32(4294967295)",
        "fixed(1, 16, 8, [256 -128])", "fixed(0, 8, 0, 255)", "fixed(1, 2, 0, [-2 1])",
        "fixed(1, 70, 3, int64([-9223372036854775808 5]))", "fixed(0, 128, -4, uint64(18446744073709551615))",
        "fixed(1, 64, 0, int64(complex(9007199254740993, -1)))",
        "fixed(1, 16, -2, complex([1 2], [3 -4]))", "fixed(1, 12, 4, reshape([1 2 3 4 5 6 7 8], [2 2 2]))",
        "fixed(1, 8, 0, reshape([], [0 3]))",
        // Words of 127 and 128 bits, whose ranges reach the ends of the 128-bit container.
        "fixed(1, 128, 12, 4096)", "fixed(1, 128, 0, int64([-9223372036854775808 9223372036854775807]))",
        "fixed(0, 127, 0, uint64(18446744073709551615))",
    };
    for (const char* text : cases) {
        auto frames = host::sim::parseSignalLiteral(text);
        ASSERT_EQ(frames.size(), 1u) << text;
        std::string out = host::sim::formatSignal(frames[0]);
        auto again = host::sim::parseSignalLiteral(out);
        // The source text need not be spelled the way formatSignal spells it, so only the parsed
        // bytes and dims are compared against the first parse; formatting the reparsed frame must
        // then give the same text again.
        EXPECT_EQ(again[0].bytes, frames[0].bytes) << text << " -> " << out;
        EXPECT_EQ(again[0].dims, frames[0].dims) << text << " -> " << out;
        EXPECT_EQ(host::sim::formatSignal(again[0]), out);
    }
    // A column written with ';' comes back exactly as written, not only equal in value.
    EXPECT_EQ(host::sim::formatSignal(host::sim::parseSignalLiteral("fixed(1, 16, 8, [1; 2])")[0]),
              "fixed(1, 16, 8, [1; 2])");
    // Stored integers are sign-extended in their container.
    auto f = host::sim::parseSignalLiteral("fixed(1, 12, 0, -1)")[0];
    // A 12-bit word sits in a two-byte container, and -1 fills all 16 bits with ones, giving 0xFF
    // 0xFF rather than leaving the top four bits clear.
    EXPECT_EQ(f.bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
    // A brace cell gives one frame per element: [2 3] keeps its 1-by-2 dims, and the third element
    // keeps its fixed-point type.
    auto cell = host::sim::parseSignalLiteral("{1, [2 3], fixed(1, 8, 0, 1)}");
    ASSERT_EQ(cell.size(), 3u);
    EXPECT_EQ(cell[1].dims, (std::vector<int>{1, 2}));
    EXPECT_TRUE(cell[2].type.fixed);
}

// An @file reference means what the file's text means in its place: a cell
// of frames, one frame of it, or a part of a frame.
TEST(SignalLiterals, AFileStandsForItsTextInPlace) {
    // Each file's text fills one of the places an @ reference can stand: a whole cell
    // (frames.txt), one frame (frame.txt), the stored values inside fixed() (stored.txt), and a
    // plain frame inside a cell (row.txt).
    calvora_test::TempFiles files({{"frames.txt", "{[1 2], fixed(1, 16, 8, [256 -128])}\n"},
                                   {"frame.txt", "fixed(1, 16, 8, [256 -128])"}, {"stored.txt", "[256 -128]"},
                                   {"row.txt", "[1 2]"}});
    // Each pair must parse to the same frames: the @ form through files(), and the inline text
    // directly.
    const struct {
        const char* withFile;
        const char* inlineText;
    } same[] = {
        {"@%D/frames.txt", "{[1 2], fixed(1, 16, 8, [256 -128])}"},
        {"{@%D/frame.txt, @%D/frame.txt}", "{fixed(1, 16, 8, [256 -128]), fixed(1, 16, 8, [256 -128])}"},
        {"{fixed(1, 16, 8, @%D/stored.txt), @%D/frame.txt}",
         "{fixed(1, 16, 8, [256 -128]), fixed(1, 16, 8, [256 -128])}"},
        {"{@%D/row.txt, 3}", "{[1 2], 3}"},
    };
    for (const auto& c : same) {
        auto a = host::sim::parseSignalLiteral(files(c.withFile));
        auto b = host::sim::parseSignalLiteral(c.inlineText);
        // The frame counts are checked first, and ASSERT stops the case, so the loop below never
        // indexes past the shorter list.
        ASSERT_EQ(a.size(), b.size()) << c.withFile;
        for (size_t k = 0; k < a.size(); ++k)
            EXPECT_EQ(host::sim::formatSignal(a[k]), host::sim::formatSignal(b[k])) << c.withFile << " frame " << k;
    }
}

TEST(SignalLiterals, CellValuesGiveOneFramePerElement) {
    // frames(L, n) cuts L into frames of n rows, and the last frame takes what is left: three rows
    // with n = 2 give [1 2; 3 4] and then [5 6].
    auto frames = host::sim::parseSignalLiteral("frames([1 2; 3 4; 5 6], 2)");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(host::sim::formatSignal(frames[0]), "[1 2; 3 4]");
    EXPECT_EQ(host::sim::formatSignal(frames[1]), "[5 6]");
    // fixed() around frames() puts the fixed-point type on every frame: the int8 stored column [1;
    // -2; 3] cut by 2 gives [1; -2] and then the scalar 3.
    auto fixed = host::sim::parseSignalLiteral("fixed(1, 8, 2, frames(int8([1; -2; 3]), 2))");
    ASSERT_EQ(fixed.size(), 2u);
    EXPECT_EQ(host::sim::formatSignal(fixed[0]), "fixed(1, 8, 2, [1; -2])");
    EXPECT_EQ(host::sim::formatSignal(fixed[1]), "fixed(1, 8, 2, 3)");
}

TEST(SignalLiterals, MalformedOnesAreRefused) {
    // Every entry must throw std::invalid_argument. Among them are stored values outside the
    // word's range (128 for a signed 8-bit word, which holds -128 to 127, or -1 for an unsigned
    // word), a signed 1-bit word, a 129-bit word, non-integer arguments, trailing text, unclosed
    // brackets, an empty cell, and frames() inside a cell.
    const char* bad[] = {"", "fixed(1, 8, 0)", "fixed(2, 8, 0, 1)", "fixed(1, 1, 0, 0)", "fixed(0, 129, 0, 0)",
                         "fixed(1, 8, 0, 128)", "fixed(0, 8, 0, -1)", "fixed(1, 8, 0, 1.5)", "fixed(1, 8.5, 0, 1)",
                         "fixed(1, 8, 0, 'a')", "fixed(1, 8, 0, 1) 3", "int64(1)", "'a'", "{1, 2", "{1,,2}", "{}",
                         "{1} x", "[1 2", "{struct('a', 1)}", "fixed(1, 8, 0, [1 2",
                         "frames([], 1)", "{frames([1; 2], 1), 3}", "{fixed(1, 8, 0, frames([1; 2], 1))}"};
    for (const char* text : bad) EXPECT_THROW(host::sim::parseSignalLiteral(text), std::invalid_argument) << text;
}

namespace {
typedef calvora_test::ProgramOutput RunnerOutput;
// The module folder is placed ahead of the caller's arguments, and args is appended as it stands.
// Callers therefore quote any literal that contains spaces.
RunnerOutput blockrun(const std::string& args) {
    return calvora_test::runProgram(std::string(BLOCKRUN_PATH) + " --modules " + CALVORA_TEST_MODULE_DIR + " " + args);
}
// The peak resident memory (kB) of one blockrun run, its output thrown away.
// A sanitized build keeps no freed memory in quarantine here, which would
// otherwise grow with every allocation the run makes.
long peakKilobytes(const std::string& args) {
    // exec makes the shell replace itself with blockrun, so wait4 reports blockrun's own peak
    // memory rather than the shell's. The existing ASAN_OPTIONS are kept, and only the quarantine
    // size is added.
    const std::string command = std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:quarantine_size_mb=0\" exec ") + BLOCKRUN_PATH + " --modules " + CALVORA_TEST_MODULE_DIR + " " +
                                args + " > /dev/null 2>&1";
    // The child runs the command. If execl returns, _exit(127) ends the child without running the
    // test process's atexit handlers or flushing its stdio buffers a second time.
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // Each failure gives -1: fork failing, wait4 reaping another pid, a death by signal, or a
    // nonzero exit. The callers' ASSERT_GT then rejects it, so no bad size is compared.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}
// kReadmeOutput is the whole expected output of this run. It lists six steps, and some steps print
// out2 as well as out1.
const char kReadmeRun[] = "testblock 3 0.5 1 10 0 1 -- \"{1, 2, 4, 8, 16, 32}\"";
const char kReadmeOutput[] =
    "step1 out1 = 0.5\nstep1 out2 = 10\nstep2 out1 = 1\nstep3 out1 = 2\nstep4 out1 = 4\nstep4 out2 = 7\n"
    "step5 out1 = 8\nstep6 out1 = 16\n";
}  // namespace

TEST(BlockRunner, RunsTheReadmeExampleUnderEverySchedule) {
    // The empty string runs the default schedule. Every mode must print the same text, so the
    // choice of schedule never changes the order or the content of the printed hits.
    for (const char* tasking : {"", "--tasking single ", "--tasking eager ", "--tasking deadline "}) {
        RunnerOutput r = blockrun(std::string(tasking) + kReadmeRun);
        EXPECT_EQ(r.status, 0) << tasking << r.out;
        EXPECT_EQ(r.out, kReadmeOutput) << tasking;
    }
}

// The short and long runs differ only in their step count. The peak may rise by at most 16 MB (16
// * 1024 kB) from 1,000 to 200,000 steps.
TEST(BlockRunner, MemoryDoesNotGrowWithTheSteps) {
    // Two hits per step: a run that kept its outputs would hold 400,000 of
    // them at the end of the long run.
    const char run[] = "testblock 1 0.5 1 10 0 1 -- \"{1, 2, 4}\"";
    const long shortRun = peakKilobytes(std::string("--steps 1000 ") + run);
    const long longRun = peakKilobytes(std::string("--steps 200000 ") + run);
    ASSERT_GT(shortRun, 0);
    ASSERT_GT(longRun, 0);
    EXPECT_LT(longRun - shortRun, 16 * 1024) << shortRun << " kB for 1,000 steps, " << longRun << " kB for 200,000";
}

TEST(BlockRunner, PrintsSignalsReportsAndErrors) {
    // Each case gives the arguments, the expected exit status and the whole expected output. In
    // these cases a run stopped by an error ends with status 1 and prints its hits up to the
    // failing step.
    struct Case {
        const char* args;
        int status;
        const char* out;
    } cases[] = {
        // Variable size, and a fixed-point signal.
        {"--steps 2 testblock 1 2 1 0 0 1 -- \"{[1 2], [3; 4; 5]}\"", 0,
         "step1 out1 = [2 4]\nstep1 out2 = 0\nstep2 out1 = [6; 8; 10]\nstep2 out2 = 1\n"},
        {"--steps 1 testblock 1 2 1 0 0 1 -- \"fixed(1, 16, 8, [256 -128])\"", 0,
         "step1 out1 = fixed(1, 16, 8, [256 -128])\nstep1 out2 = 0\n"},
        // Output-first propagation, a frame-based complex input, half-step base period.
        {"--order output --outdims \"1=[2 1]\" --frame 1 --base 0.5 --steps 1 testblock 1 2 1 0 0 1 -- "
         "\"complex([1; 2], [0; 1])\"",
         0, "step1 out1 = complex([2; 4], [0; 2])\nstep1 out2 = 0\n"},
        {"--steps 1 testblock 1 1 1 0 5 1 -- 1", 0, "report testblock:careful: Just a warning.\nstep1 out1 = 1\nstep1 out2 = 0\n"},
        {"--steps 1 testblock 1 1 1 0 6 1 -- 1", 0,
         "step1 out1 = 1\nstep1 out2 = 0\nreport Calvora:sim:kdLeak: A block of kdCalloc memory was not freed by the "
         "block.\n"},
        {"--steps 5 testblock 1 1 1 0 3 1 -- 1", 1,
         "step1 out1 = 1\nstep1 out2 = 0\nstep2 out1 = 1\nstep2 out2 = 1\nerror Calvora:sim:unhandledException: third "
         "input hit\n"},
        {"testblock 1 1 -- 1", 1, "error Calvora:sim:paramCount: The block expects 6 dialog parameters; 2 were given.\n"},
        {"testblock 1 -- 1", 1, "error Calvora:sim:paramCount: The block expects 6 dialog parameters; 1 was given.\n"},
        // Two reports in one callback: the run prints the first, its cause.
        {"testblock 3 0.5 1 10 1 1 -- 1", 1,
         "error vision:system:transMatrixDimInvalid: Transformation matrix must be one affine or projective matrix, or "
         "transformations of 6 (affine) or 9 (projective) values each, laid out as Layout switch sets.\n"},
        // A frame of another size on a port that is not variable-size.
        {"testblock 1 1 1 0 10 1 -- \"{[1 2], [3 4], [5; 6]}\"", 1,
         "step1 out1 = [1 2]\nstep1 out2 = 0\nstep2 out1 = [3 4]\nstep2 out2 = 1\nerror Calvora:sim:frameSizeMismatch: "
         "Input 1 of block 'testblock' is [1 2] but its frame at step 3 is [2 1]; the block did not declare the port "
         "variable-size.\n"},
        // Input signals missing, or taken for parameters without the "--".
        {"testblock 1 1 1 0 0 1", 1,
         "error Calvora:sim:inputCount: No signal for input 1: the block has 1 input; put the input signals after "
         "--.\n"},
        {"testblock 1 1 1 0 0 1 --", 1,
         "error Calvora:sim:inputCount: No signal for input 1: the block has 1 input; 0 signals were given after "
         "--.\n"},
        {"testblock 1 1 1 0 0 1 1", 1,
         "error Calvora:sim:paramCount: The block expects 6 dialog parameters; 7 were given. If the last one is an "
         "input signal, put it after --.\n"},
        {"testblock 1 1 1 0 0 1 1 2", 1,
         "error Calvora:sim:paramCount: The block expects 6 dialog parameters; 8 were given. If the last 2 are input "
         "signals, put them after --.\n"},
        {"testblock 1 1 1 0 0 1 7 -- 1", 1,
         "error Calvora:sim:paramCount: The block expects 6 dialog parameters; 7 were given.\n"},
        {"testblock 1 1 1 0 0 1 -- 1 2", 1,
         "error Calvora:sim:noSuchPort: A signal was given for input 2 but the block has 1 input.\n"},
    };
    // Output is compared whole, so the printed reports and the order of steps must match exactly.
    for (const auto& c : cases) {
        RunnerOutput r = blockrun(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
}

TEST(BlockRunner, HelpPrintsTheUsageAndTheNotation) {
    // --help must print the usage and exit 0 even when it comes among other options and a module
    // with its signals.
    for (const char* args : {"--help", "--steps 2 --help testblock 1 -- 1"}) {
        RunnerOutput r = blockrun(args);
        EXPECT_EQ(r.status, 0) << args;
        // rfind(..., 0) == 0 checks that the output starts with the usage line.
        EXPECT_EQ(r.out.rfind("usage: blockrun [--modules DIR]", 0), 0u) << r.out;
        for (const char* topic : {"--tasking MODE", "frames(L, n)", "fixed(SIGNED, WL, FL, STORED)", "@name.npy",
                                  "Exit status"})
            EXPECT_NE(r.out.find(topic), std::string::npos) << topic;
    }
}

namespace {
// The .npy file's array, or "<no file>".
std::string npyText(const calvora_test::TempDir& dir, const std::string& name) {
    // A missing file gives the text "<no file>", so an expectation can state that a port got no
    // joined file.
    if (!std::filesystem::exists(dir.path(name))) return "<no file>";
    return host::formatLiteral(host::npy::read(dir.path(name)).get());
}
}  // namespace

TEST(BlockRunner, OutWritesTheHitsOfEachPortAsNpy) {
    calvora_test::TempDir dir;
    // The input is five rows of three, so frames of two rows come out as 2, 2 and 1 rows.
    host::npy::write(dir.path("x.npy"), calvora_test::lit("[1 2 3; 4 5 6; 7 8 9; 10 11 12; 13 14 15]").get());
    // Frames of two rows, the last one shorter, come back joined: out1 is
    // the gain times the whole input. Under every schedule the slow port
    // holds its hits in time order, as printed without --out.
    for (const char* tasking : {"single", "deadline"}) {
        // The same run is made twice under each schedule: once printed, and once with --out.
        const std::string run = std::string("--tasking ") + tasking + " testblock 2 2 1 5 0 1 -- \"frames(@" +
                                dir.path("x.npy") + ", 2)\"";
        RunnerOutput printed = blockrun(run);
        ASSERT_EQ(printed.status, 0) << printed.out;
        std::string slow;
        // This collects each printed out2 value after its seven-character "out2 = " prefix and
        // joins the values with "; ". For example, values 0 and 1 give "0; 1", and the file must
        // then read "[0; 1]".
        for (size_t at = printed.out.find("out2 = "); at != std::string::npos; at = printed.out.find("out2 = ", at + 1))
            slow += (slow.empty() ? "" : "; ") + printed.out.substr(at + 7, printed.out.find('\n', at) - at - 7);
        // With --out, nothing is printed on success; the hits go only into the files.
        RunnerOutput written = blockrun("--out " + dir.path("out") + " " + run);
        EXPECT_EQ(written.status, 0) << written.out;
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(npyText(dir, "out/out1.npy"), "[2 4 6; 8 10 12; 14 16 18; 20 22 24; 26 28 30]") << tasking;
        EXPECT_EQ(npyText(dir, "out/out2.npy"), "[" + slow + "]") << tasking;
    }

    // Hits that differ in their second dimension split the port into a file
    // per hit, those written before the split included.
    RunnerOutput split = blockrun("--out " + dir.path("split") + " testblock 1 2 1 0 0 1 -- \"{[1 2], [3 4], [5; 6; 7]}\"");
    EXPECT_EQ(split.status, 0) << split.out;
    EXPECT_EQ(npyText(dir, "split/out1.npy"), "<no file>");
    EXPECT_EQ(npyText(dir, "split/step1_out1.npy"), "[2 4]");
    EXPECT_EQ(npyText(dir, "split/step2_out1.npy"), "[6 8]");
    EXPECT_EQ(npyText(dir, "split/step3_out1.npy"), "[10; 12; 14]");
    EXPECT_EQ(npyText(dir, "split/out2.npy"), "[0; 1; 3]");

    // Fixed point: the stored integers in their container's class; words
    // wider than 64 bits have no class and are printed.
    RunnerOutput fixed = blockrun("--out " + dir.path("fixed") + " --steps 2 testblock 1 2 1 0 0 1 -- "
                                  "\"{fixed(1, 16, 8, [256 -128]), fixed(1, 16, 8, [1 2])}\"");
    EXPECT_EQ(fixed.status, 0) << fixed.out;
    // Two 1-by-2 hits of a 16-bit word are stacked into a 2-by-2 int16 array of stored integers.
    EXPECT_EQ(npyText(dir, "fixed/out1.npy"), "int16([256 -128; 1 2])");
    RunnerOutput wide = blockrun("--out " + dir.path("wide") + " --steps 1 testblock 1 2 1 0 0 1 -- "
                                 "\"fixed(1, 70, 3, [5 6])\"");
    EXPECT_EQ(wide.status, 0) << wide.out;
    // The 70-bit out1 is printed instead of written, while out2 still goes to its file.
    EXPECT_EQ(wide.out, "step1 out1 = fixed(1, 70, 3, [5 6])\n");
    EXPECT_EQ(npyText(dir, "wide/out2.npy"), "0");

    // A file that cannot be written stops the run.
    std::filesystem::create_directories(dir.path("blocked/out1.npy"));
    RunnerOutput blocked = blockrun("--out " + dir.path("blocked") + " testblock 1 2 1 0 0 1 -- \"{1, 2}\"");
    EXPECT_EQ(blocked.status, 2) << blocked.out;
    EXPECT_NE(blocked.out.find("error Calvora:sim:outputSink: The output of step 1 could not be handed on: cannot write " +
                               dir.path("blocked/out1.npy")),
              std::string::npos)
        << blocked.out;
    // An --out path that names an existing file is refused before the run with a one-line message.
    RunnerOutput notFolder = blockrun("--out " + dir.path("x.npy") + " testblock 1 2 1 0 0 1 -- 1");
    EXPECT_EQ(notFolder.status, 2);
    EXPECT_EQ(notFolder.out, "blockrun: " + dir.path("x.npy") + " is not a folder\n");
}

TEST(BlockRunner, RefusesBadUsageAndLiterals) {
    // Each case gives the arguments, the expected start of the output, and whether the output must
    // be exactly one line.
    struct Case {
        const char* args;
        const char* firstLine;
        bool oneLine;
    } cases[] = {
        {"testblock \"[1 2\" -- 1", "blockrun: parameter 1: unterminated '['", true},
        {"testblock 1 2 3 \"int8(\" -- 1", "blockrun: parameter 4:", true},
        {"testblock 3 0.5 1 10 0 1 -- \"{1, 2\"", "blockrun: input 1: unterminated '{'", true},
        {"testblock 3 0.5 1 10 0 1 -- \"fixed(1, 8, 0, 300)\"", "blockrun: input 1: fixed(): STORED value 300", true},
        {"testblock 3 0.5 1 10 0 1 -- \"fixed(1, 8, 2e6, 3)\"", "blockrun: input 1: fixed(): FL must be from -1000000 to 1000000", true},
        {"testblock 3 0.5 1 10 0 1 -- \"{1, single(2)}\"", "blockrun: input 1: the frames of an input differ", true},
        {"nosuchblock 1 -- 1", "blockrun: cannot load module 'nosuchblock'", true},
        {"hostprobe 1 -- 1", "blockrun: module 'hostprobe' is not a block", true},
        {"", "blockrun: no module named", false},
        {"--tasking sometimes testblock", "blockrun: bad --tasking value 'sometimes'", false},
        {"--order sideways testblock", "blockrun: bad --order value 'sideways'", false},
        {"--steps -1 testblock", "blockrun: bad --steps value '-1'", false},
        {"--base -1 testblock", "blockrun: bad --base value '-1'", false},
        {"--base 0 testblock 3 0.5 1 10 0 1 -- 1", "blockrun: bad --base value '0'", false},
        {"--base Inf testblock 3 0.5 1 10 0 1 -- 1", "blockrun: bad --base value 'Inf'", false},
        {"--frame 2 testblock 3 0.5 1 10 0 1 -- 1", "blockrun: bad --frame value '2': 1 input was given\n", false},
        {"--frame 1 testblock 3 0.5 1 10 0 1 1",
         "blockrun: bad --frame value '1': 0 inputs were given (put the input signals after --)\n", false},
        {"--outdims 0=[1] testblock", "blockrun: bad --outdims value '0=[1]'", false},
        {"--frame x testblock", "blockrun: bad --frame value 'x'", false},
        {"--bogus 1 testblock", "blockrun: unknown option --bogus", false},
        // Generated code that cannot be written: the path and the system's reason.
        {"--emit-c /nonexistent/dir/x.c codegenblock 1 0.5 1 0 -- 1",
         "blockrun: cannot write /nonexistent/dir/x.c: No such file or directory", true},
        {"--emit-c / codegenblock 1 0.5 1 0 -- 1", "blockrun: cannot write /: Is a directory", true},
        {"--emit-c /dev/full codegenblock 1 0.5 1 0 -- 1", "blockrun: cannot write /dev/full: No space left on device",
         true},
    };
    for (const auto& c : cases) {
        RunnerOutput r = blockrun(c.args);
        // Every case here ends with status 2, unlike the status 1 of errors during a run.
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
        EXPECT_EQ(r.out.rfind(c.firstLine, 0), 0u) << c.args << ": " << r.out;
        if (c.oneLine) {
            // Cases marked false are checked only by their first line.
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
    }
}

// An input file whose shape numpy refuses as too big (though it has no
// elements) is refused with the reader's reason, as xtnrun refuses it.
TEST(BlockRunner, RefusesInputFilesTooBigForNumpy) {
    calvora_test::TempDir dir;
    // Each shape has a 0 dimension and so no elements, yet its other dimensions are still
    // multiplied out. For example, 4611686018427387904 × 4611686018427387904 × 16 bytes is 2^128,
    // far above 9223372036854775807.
    for (const char* shape : {"(0, 77777777772, 2, 82, 2, 7777772, 2, 82, 2, 83)",
                              "(0, 4611686018427387904, 4611686018427387904)"}) {
        std::string header = std::string("{'descr': '<c16', 'fortran_order': False, 'shape': ") + shape + "}\n";
        // The stream writes the npy version 1.0 preamble, then the header length as two
        // little-endian bytes, then the header text. No data follows, since the shape holds no
        // elements.
        std::ofstream(dir.path("big.npy"), std::ios::binary)
            << std::string("\x93NUMPY\x01\x00", 8) << static_cast<char>(header.size() & 0xFF)
            << static_cast<char>(header.size() >> 8) << header;
        // The reader's refusal must surface as a single usage error with exit status 2, naming the
        // input and the file.
        RunnerOutput r = blockrun("testblock 1 2 1 0 0 1 -- @" + dir.path("big.npy"));
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.out, "blockrun: input 1: " + dir.path("big.npy") + ": the shape " + shape +
                             " is too big for numpy: its dimensions other than 0 times its 16-byte elements come to "
                             "more than 9223372036854775807 bytes\n");
    }
}

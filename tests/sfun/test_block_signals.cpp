// The filter and image blocks run through blockrun as a user runs them: the
// simulator refuses the signals a block did not declare it takes (frames of
// another size, more than two dimensions) at the step or set-up where they
// come, empty frames run clean, @file literals mean what their text means
// inline, an oversized block ends with Calvora:nomem, outputs stream as the
// run makes them, and a run prints at most one error line.
#include <gtest/gtest.h>

#include <string>

#include "calvora_test.h"

namespace {

using calvora_test::ProgramOutput;

ProgramOutput blockrun(const std::string& args, const std::string& env = "") {
    return calvora_test::runProgram(env + std::string(BLOCKRUN_PATH) + " --modules " + CALVORA_MODULE_DIR + " " + args);
}

// Dialogs of the README's examples: a first-order section on two channels;
// a 4-tap moving average decimated by 2 (one rate); linear interpolation by
// 2 (one rate and multirate); a quarter turn of a 4-by-4 image.
const std::string kCascade =
    "cascadeblock 1 3 [1,0,0,1,-0.5,0] 1 0 1 0 0 0 1 1 16 15 14 14 2 2 16 12 16 12 2 16 12 28 28 12 0 16 14 0 32 28 0 "
    "40 28 0 16 12 0 16 12 1 2";
const std::string kDecimSettings = " 2 1 1 0 0 1 0 16 15 [] [] [] [] 1 16 15 5 32 30 5 40 30 2 16 15 1 1";
const std::string kDecim = "--frame 1 decimblock 1 [0.25,0.25,0.25,0.25]" + kDecimSettings;
const std::string kInterp =
    "--frame 1 interpblock 1 [0.5,0.5,1,0] 2 1 1 0 0 16 15 [] [] [] [] 1 16 15 5 32 30 5 40 30 2 16 15 1 1";
const std::string kInterpMultirate =
    "--frame 1 --tasking eager interpblock 1 [0.5,0.5,1,0] 2 2 1 -1 0 16 15 [] [] [] [] 1 16 15 5 32 30 5 40 30 2 16 "
    "15 1 1";
const std::string kWarp =
    "warpblock 1 \"[0 1 0; -1 0 3]\" 0 0 1 1 \"[1;1;4;5]\" \"[1;1;1;6;6;1]\" 0 1 0 1 \"[1 1]\" \"[1 1]\" 0 0";

struct Case {
    std::string args;
    int status;
    std::string out;
};

void expectRuns(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        ProgramOutput r = blockrun(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
}

}  // namespace

TEST(BlockSignals, AFrameOfAnotherSizeStopsTheRunAtItsStep) {
    const std::string refused = "; the block did not declare the port variable-size.\n";
    expectRuns({
        {kCascade + " -- \"{[1 10; 2 20; 3 30], [4 40; 5 50]}\"", 1,
         "step1 out1 = [1 10; 2.5 25; 4.25 42.5]\nerror Calvora:sim:frameSizeMismatch: Input 1 of block "
         "'cascadeblock' is [3 2] but its frame at step 2 is [2 2]" + refused},
        {kInterp + " -- \"{[1; 2; 3], [4; 5]}\"", 1,
         "step1 out1 = [0.5; 1; 1.5; 2; 2.5; 3]\nerror Calvora:sim:frameSizeMismatch: Input 1 of block 'interpblock' "
         "is [3 1] but its frame at step 2 is [2 1]" + refused},
        // A stream whose last frame is short.
        {kDecim + " -- \"{[1; 2; 3; 4; 5; 6], [7; 8; 9; 10; 11; 12], [13; 14]}\"", 1,
         "step1 out1 = [0.25; 1.5; 3.5]\nstep2 out1 = [5.5; 7.5; 9.5]\nerror Calvora:sim:frameSizeMismatch: Input 1 "
         "of block 'decimblock' is [6 1] but its frame at step 3 is [2 1]" + refused},
        // The image block declares its ports variable-size.
        {kWarp + " -- \"{[1 2; 3 4], [1 2 3; 4 5 6; 7 8 9]}\"", 0,
         "step1 out1 = [0 0; 0 0]\nstep2 out1 = [0 7 4; 0 8 5; 0 9 6]\n"},
    });
}

TEST(BlockSignals, MoreThanTwoDimensionsNeedABlockThatAllowsThem) {
    const std::string cube = " -- \"reshape([1 2 3 4 5 6 7 8], [2 2 2])\"";
    const std::string refused = "was offered [2 2 2], but the block takes signals of at most two dimensions.\n";
    expectRuns({
        {kDecim + cube, 1, "error Calvora:sim:moreThan2D: Input 1 of block 'decimblock' " + refused},
        {kInterp + cube, 1, "error Calvora:sim:moreThan2D: Input 1 of block 'interpblock' " + refused},
    });
}

TEST(BlockSignals, InputsWithoutTheSeparatorAreNamed) {
    // Without a signal the input has no dimensions: the missing signal is
    // the error told, not what set-up reports about it.
    const std::string noSignal =
        "error Calvora:sim:inputCount: No signal for input 1: the block has 1 input; put the input signals after --.\n";
    expectRuns({
        {"decimblock 1 [0.25,0.25,0.25,0.25]" + kDecimSettings, 1, noSignal},
        {"decimblock 1 [0.25,0.25,0.25,0.25]" + kDecimSettings + " --", 1,
         "error Calvora:sim:inputCount: No signal for input 1: the block has 1 input; 0 signals were given after "
         "--.\n"},
        {kWarp, 1, noSignal},
        {"decimblock 1 [0.25,0.25,0.25,0.25]" + kDecimSettings + " \"[1; 2; 3; 4]\"", 1,
         "error Calvora:sim:paramCount: The block expects 29 dialog parameters; 30 were given. If the last one is an "
         "input signal, put it after --.\n"},
    });
}

TEST(BlockSignals, EmptyFramesAndWideWordsRunClean) {
    // A sanitized build turns a copy through a null pointer or a signed
    // overflow into a failed run.
    expectRuns({
        {kDecim + " -- \"reshape([], [2 0])\"", 0, "step1 out1 = reshape([], [1 0])\n"},
        {kInterpMultirate + " -- \"reshape([], [0 2])\"", 0,
         "step1 out1 = reshape([], [0 2])\nstep2 out1 = reshape([], [0 2])\n"},
        {kDecim + " -- \"fixed(1, 128, 12, 4096)\"", 1,
         "error dsp:system:decimFactGTInRows: Decimation factor is larger than the input frame, so at one rate the output "
         "frame would be empty.\n"},
    });
}

TEST(BlockSignals, ARunPrintsOneErrorLine) {
    expectRuns({
        {kDecim + " -- 'fixed(1, 128, 8, int64([1; 2; 3; 4; 5; 6]))'", 1,
         "error Calvora:fixpt:productTooWide: The full-precision product of 128 bits and 16 bits needs 144 bits; the "
         "host holds at most 128.\n"},
        {kWarp + " -- \"{[1 2; 3 4], reshape([1 2 3 4 5 6 7 8 9 10 11 12], [2 2 3])}\"", 1,
         "error vision:system:numColorsChanged: The number of colour planes of the image must not change during the "
         "simulation.\n"},
    });
}

TEST(BlockSignals, FileLiteralsMeanWhatTheirTextMeansInline) {
    calvora_test::TempFiles files({{"frames.txt", "{[1; 2; 3; 4; 5; 6], [7; 8; 9; 10; 11; 12]}\n"},
                                   {"first.txt", "[1; 2; 3; 4; 5; 6]"},
                                   {"second.txt", "[7; 8; 9; 10; 11; 12]"},
                                   {"coefficients.txt", "[0.25 0.25 0.25 0.25]"},
                                   {"cell.txt", "{[0.25 0.25 0.25 0.25]}"}});
    const std::string out = "step1 out1 = [0.25; 1.5; 3.5]\nstep2 out1 = [5.5; 7.5; 9.5]\n";
    expectRuns({
        {kDecim + " -- \"{[1; 2; 3; 4; 5; 6], [7; 8; 9; 10; 11; 12]}\"", 0, out},
        {kDecim + " -- @" + files.path("frames.txt"), 0, out},
        {kDecim + " -- " + files("\"{@%D/first.txt, @%D/second.txt}\""), 0, out},
        {"--frame 1 decimblock 1 @" + files.path("coefficients.txt") + kDecimSettings + " -- @" +
             files.path("frames.txt"),
         0, out},
    });
    // A parameter holding a cell: the block refuses the file as it refuses
    // the same text inline.
    ProgramOutput inlineCell = blockrun("--frame 1 decimblock 1 \"{[0.25 0.25 0.25 0.25]}\"" + kDecimSettings +
                                        " -- @" + files.path("frames.txt"));
    ProgramOutput fileCell =
        blockrun("--frame 1 decimblock 1 @" + files.path("cell.txt") + kDecimSettings + " -- @" + files.path("frames.txt"));
    EXPECT_EQ(inlineCell.status, 1);
    EXPECT_EQ(fileCell.status, inlineCell.status);
    EXPECT_EQ(fileCell.out, inlineCell.out);
}

TEST(BlockSignals, SizesPastWhatAPortHoldsNameTheParameter) {
    const std::string warp = "warpblock 1 \"[0 1 0; -1 0 3]\" 0 0 1 1 \"[1;1;4;5]\" \"[1;1;1;6;6;1]\" 0 1 0 2 ";
    const std::string interpRest = " 1 1 0 0 16 15 [] [] [] [] 1 16 15 5 32 30 5 40 30 2 16 15 1 1";
    const std::string limit = ", more than the 2147483647 (2^31 - 1) a port can hold.\n";
    const std::string frames = "At one rate the output frame must have Interpolation factor times as many rows as "
                               "the input frame: Parameter 3 (Interpolation factor) makes output 1 ";
    expectRuns({
        // The output image size, times the colour planes.
        {warp + "\"[65536 32768]\" \"[1 1]\" 0 0 -- \"[1 2; 3 4]\"", 1,
         "error Calvora:sim:badDimensions: Parameter 13 (Output image size) makes output 1 [65536 32768]: "
         "2147483648 elements" + limit},
        {warp + "\"[30000 30000]\" \"[1 1]\" 0 0 -- \"reshape([1 2 3 4 5 6 7 8 9 10 11 12], [2 2 3])\"", 1,
         "error Calvora:sim:badDimensions: Parameter 13 (Output image size) makes output 1 [30000 30000 3]: "
         "2700000000 elements" + limit},
        // Offered by the command line, the output is refused by the host.
        {"--order output --outdims \"1=[65536 32768]\" " + warp + "\"[65536 32768]\" \"[1 1]\" 0 0 -- \"[1 2; 3 4]\"",
         1,
         "error Calvora:sim:badDimensions: ssSetOutputPortDimensionInfo: the dimensions of output port 0 are not "
         "valid: [65536 32768] would hold 2147483648 elements" + limit},
        // One rate: L input frames, past the int range too (3e9 is not
        // taken as the largest int).
        {"--frame 1 interpblock 1 [0.5,0.5,1,0] 3e9" + interpRest + " -- \"[1; 2; 3]\"", 1,
         "error dsp:system:outNotInFrameXInterp: " + frames + "[9000000000 1]: 9000000000 elements" + limit},
        {"--frame 1 interpblock 1 [0.5,0.5,1,0] 3e9" + interpRest + " -- 1", 1,
         "error dsp:system:outNotInFrameXInterp: " + frames + "[3000000000 1]: 3000000000 elements" + limit},
        {"--frame 1 interpblock 1 [0.5,0.5,1,0] 715827883" + interpRest + " -- \"[1 2; 3 4; 5 6]\"", 1,
         "error dsp:system:outNotInFrameXInterp: " + frames + "[2147483649 2]: 4294967298 elements" + limit},
        // Multirate: the output buffer of 2 L frames, or rates too far apart.
        {"--frame 1 interpblock 1 [0.5,0.5,1,0] 715827883 2" + interpRest.substr(2) + " -- \"[1; 2; 3]\"", 1,
         "error dspshared:system:memoryAllocationFailed: There is not enough memory for the block's work vectors: "
         "Parameter 3 (Interpolation factor) makes work vector 'OutBuff' 4294967298 elements long, more than the "
         "2147483647 (2^31 - 1) a work vector can hold.\n"},
        {"--frame 1 interpblock 1 [0.5,0.5,1,0] 3e9 2" + interpRest.substr(2) + " -- \"[1; 2; 3]\"", 1,
         "error Calvora:sim:badSampleTime: The sample times have no common step the simulator can use: periods "
         "3.333333333333333e-10 and 1, the shortest 1e-9 of the longest or less.\n"},
        // One rate, the input from the output: D output frames.
        {"--order output --outdims \"1=[1000000000 1]\" --frame 1 decimblock 1 [0.25,0.25,0.25,0.25] 4" +
             kDecimSettings.substr(2) + " -- \"[1; 2; 3; 4]\"",
         1,
         "error dsp:system:inFrameSizDecErr: At one rate the input frame must have Decimation factor times as many rows "
         "as the output frame: Parameter 3 (Decimation factor) makes input 1 [4000000000 1]: 4000000000 elements, "
         "more than the 2147483647 (2^31 - 1) a port can hold.\n"},
    });
}

TEST(BlockSignals, AnOversizedBlockEndsWithOutOfMemory) {
    ProgramOutput r = blockrun(
        "--frame 1 interpblock 1 [0.5,0.5,1,0] 30000000 1 1 0 0 16 15 [] [] [] [] 1 16 15 5 32 30 5 40 30 2 16 15 1 1 "
        "-- \"[1; 2; 3]\"",
        "CALVORA_CALL_MEMORY_LIMIT=64M ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error Calvora:nomem: Out of memory: block 'interpblock' would hold more than 67108864 bytes with "
                     "output 1 of [90000000 1] (CALVORA_CALL_MEMORY_LIMIT).\n");
}

TEST(BlockSignals, OutputsStreamAsTheRunMakesThem) {
    // A billion steps: the first hits arrive at once, and the run ends when
    // nobody reads on.
    ProgramOutput r = calvora_test::runProgram(
        "timeout 300 " + std::string(BLOCKRUN_PATH) + " --modules " + CALVORA_MODULE_DIR + " --steps 1000000000 " +
        kWarp + " -- \"[1 2 3 4; 5 6 7 8; 9 10 11 12; 13 14 15 16]\" | head -n 3");
    const std::string turned = " out1 = [13 9 5 1; 14 10 6 2; 15 11 7 3; 16 12 8 4]\n";
    EXPECT_EQ(r.out, "step1" + turned + "step2" + turned + "step3" + turned);
}

// The call memory limit holds for what modules keep beside their arrays:
// scratch and copies sized by the call's input count against it like every
// other allocation of the call. Each case below would make such a container
// well past a limit of 4 MiB, from inputs the caller already holds, while
// the call's arrays fit; the heap the call takes (measured in sanitized
// builds) stays within the limit, and the call ends with the host's
// out-of-memory error.
#include <string>
#include <vector>

#include "calvora_test.h"
#include "heap_peak.h"

using namespace calvora_test;

namespace {

constexpr size_t kLimit = size_t(4) << 20;
// What the host keeps for itself (array headers, its record of the call's
// blocks, the error) and a threading library's own start-up.
constexpr size_t kHostSlack = size_t(1) << 20;

host::Array doubles(size_t rows, size_t cols, double value) {
    host::Array a(vxCreateDoubleMatrix(rows, cols, vxREAL));
    for (size_t k = 0; k < rows * cols; ++k) vxGetPr(a.get())[k] = value;
    return a;
}

// chanmix(image, M, offsets): the offsets are copied as doubles.
std::vector<host::Array> chanmixInputs() {
    std::vector<host::Array> in;
    in.push_back(lit("uint8(7)"));
    in.push_back(lit("1"));
    in.push_back(doubles(1, size_t(1) << 21, 0.5));  // 16 MiB
    return in;
}

// distmap(mask) of one line of 2^20 elements: a single-precision result of
// 4 MiB, and the line's stack of candidate sites (two floats per element).
std::vector<host::Array> distmapInputs() {
    const size_t n = size_t(1) << 20;
    host::Array mask(vxCreateLogicalMatrix(1, n));
    vxGetLogicals(mask.get())[n / 2] = true;
    std::vector<host::Array> in;
    in.push_back(std::move(mask));
    return in;
}

// statewalk(A, B, C, D, E, U, conditions) of x' = 0.5 x + u, y = x, with an
// input delay line of one sample: the delayed input is a copy of U (8 MiB).
std::vector<host::Array> statewalkInputs() {
    std::vector<host::Array> in;
    for (const char* m : {"0.5", "1", "1", "0"}) in.push_back(lit(m));
    in.push_back(lit("[]"));
    in.push_back(doubles(1, size_t(1) << 20, 1.0));
    const char* names[] = {"State", "Input", "Output", "Internal"};
    host::Array cond(vxCreateStructMatrix(1, 1, 4, names));
    vxSetField(cond.get(), 0, "State", vxCreateDoubleScalar(0));
    vxArray* input = vxCreateCellMatrix(1, 1);
    vxSetCell(input, 0, vxCreateDoubleScalar(0));
    vxSetField(cond.get(), 0, "Input", input);
    vxArray* output = vxCreateCellMatrix(1, 1);
    vxSetCell(output, 0, vxCreateDoubleMatrix(0, 1, vxREAL));
    vxSetField(cond.get(), 0, "Output", output);
    vxSetField(cond.get(), 0, "Internal", vxCreateCellMatrix(0, 1));
    in.push_back(std::move(cond));
    return in;
}

}  // namespace

TEST(ModuleMemory, ScratchSizedByTheInputCountsAgainstTheCallLimit) {
    struct Case {
        const char* module;
        int nlhs;
        std::vector<host::Array> (*inputs)();
    } cases[] = {
        {"chanmix", 1, chanmixInputs},
        {"distmap", 1, distmapInputs},
        {"statewalk", 1, statewalkInputs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        auto m = loadModule(c.module);
        const std::vector<host::Array> in = c.inputs();
        host::testing::setCallMemoryLimit(kLimit);
        host::CallResult r;
        size_t held = 0;
        {
            HeapPeak heap;
            r = call(*m, c.nlhs, in);
            held = heap.peak();
        }
        host::testing::setCallMemoryLimit(0);
        EXPECT_CALL_ERROR(r, "Calvora:nomem");
        if (HeapPeak::available()) {
            EXPECT_LE(held, kLimit + kHostSlack);
        }
    }
}

// blendsum through the host: every input/output class pair against a plain
// reference, the checks in their order with their identifiers, shapes, and
// the calling-thread and parallel paths against one thread.
#include <tbb/global_control.h>

#include <random>

#include "image_test_util.h"

using namespace calvora_test;
using namespace image_test;

namespace {

// Element i before conversion, summed as the function must: s = +0.0, the
// images' terms in cell order, then the constant (0.0 without one).
double blendReference(const std::vector<std::vector<double>>& images, const std::vector<double>& k, size_t i) {
    // Worked case: images 3 and 4 with k = [0.5 0.5 0.25] give 1.5 + 2 = 3.5, then 3.75. Starting
    // from +0.0 matters: a lone term of -0.0 still sums to +0.0.
    double s = 0.0;
    for (size_t m = 0; m < images.size(); ++m) {
        double term = images[m][i] * k[m];
        s = s + term;
    }
    // The constant is used only when k has one more entry than there are images. Other lengths are
    // rejected by the function itself with mismatchedLength.
    double c = k.size() > images.size() ? k.back() : 0.0;
    return s + c;
}

host::Array cellOf(std::vector<host::Array> elems) {
    // Elements are handed over with release(), so the cell is left holding them rather than the
    // local handles.
    host::Array c(vxCreateCellMatrix(1, elems.size()));
    for (size_t i = 0; i < elems.size(); ++i) vxSetCell(c.get(), i, elems[i].release());
    return c;
}
// Builds the one-element vector and forwards it to the vector form.
host::Array cellOf(host::Array a) {
    std::vector<host::Array> v;
    v.push_back(std::move(a));
    return cellOf(std::move(v));
}
// Builds the two-element vector and forwards it to the vector form.
host::Array cellOf(host::Array a, host::Array b) {
    std::vector<host::Array> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return cellOf(std::move(v));
}

class BlendsumTest : public ::testing::Test {
protected:
    // Each test loads blendsum afresh into mod, and run then calls it with strictSlots set.
    void SetUp() override { mod = loadModule("blendsum"); }
    host::CallResult run(int nlhs, std::initializer_list<const vxArray*> in) {
        host::CallOptions strict;
        strict.strictSlots = true;
        return call(*mod, nlhs, in, strict);
    }
    std::shared_ptr<host::Module> mod;
};

// Three images that run through every combination of the class's sample
// values, with coefficients that halve, negate, overflow and add a constant.
TEST_F(BlendsumTest, EveryClassPairMatchesReference) {
    // Three coefficients mean no constant, and a fourth coefficient is the constant. The 1e10 set
    // drives results past every integer class's range.
    const std::vector<std::vector<double>> coefficientSets = {
        {1, 0, 0},              // the first image, converted
        {0.5, 0.5, 0, 0.25},    // halves and a constant
        {-1, 0.1, 0.2},         // negation and inexact weights
        {1e10, -1, 1, -0.5},    // overflow
        {0, 0, 0, -0.0},        // +0.0 + -0.0
    };
    // With nv sample values, element a*nv + b pairs values[a] in plane 0 with values[b] in plane
    // 1, covering every ordered pair. Plane 2 takes index (a + 2b) % nv; for example, nv = 5, a =
    // 1, b = 3 gives 2.
    for (const ClassInfo& in : inputClasses()) {
        std::vector<double> values = sampleValues(in.id);
        size_t nv = values.size(), numel = nv * nv;
        std::vector<std::vector<double>> planes(3, std::vector<double>(numel));
        for (size_t a = 0; a < nv; ++a)
            for (size_t b = 0; b < nv; ++b) {
                planes[0][a * nv + b] = values[a];
                planes[1][a * nv + b] = values[b];
                planes[2][a * nv + b] = values[(a + 2 * b) % nv];
            }
        std::vector<host::Array> imgs;
        for (auto& p : planes) {
            imgs.push_back(makeArray(in.id, {nv, nv}, p));
            // The planes are replaced with the values read back from the created arrays. The
            // reference then sums the values actually stored in the input class, not the requested
            // doubles.
            p = re(imgs.back().get());  // the values as stored in the class
        }
        host::Array cell = cellOf(std::move(imgs));
        for (const auto& k : coefficientSets) {
            host::Array karr = makeDouble({1, k.size()}, k);
            for (const ClassInfo& out : outputClasses()) {
                host::Array cls = text(out.name);
                host::CallResult r = run(1, {cell.get(), karr.get(), cls.get()});
                ASSERT_CALL_OK(r) << in.name << " -> " << out.name;
                const vxArray* z = r.outputs[0].get();
                ASSERT_EQ(vxGetClassID(z), out.id);
                ASSERT_EQ(dims(z), (std::vector<size_t>{nv, nv}));
                std::vector<double> got = re(z);
                for (size_t i = 0; i < numel; ++i) {
                    double want = convertReference(out.id, blendReference(planes, k, i));
                    ASSERT_TRUE(sameValue(got[i], want))
                        << in.name << " -> " << out.name << " element " << i << " K(1)=" << k[0] << ": got "
                        << got[i] << ", want " << want;
                }
            }
        }
    }
}

// Image counts beyond one group of four terms, and beyond the images a tile
// widens at once (more than 16: computed element by element).
TEST_F(BlendsumTest, ManyImages) {
    // Fixed seeds make every run use the same images and weights.
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<double> weight(-0.5, 0.5);
    for (size_t n : {5u, 16u, 17u, 33u}) {
        for (vxClassID in : {vxUINT8_CLASS, vxDOUBLE_CLASS}) {
            std::vector<std::vector<double>> planes(n, std::vector<double>(700));
            std::vector<host::Array> imgs;
            for (auto& p : planes) {
                for (double& v : p) v = byte(rng);
                imgs.push_back(makeArray(in, {7, 100}, p));
            }
            host::Array cell = cellOf(std::move(imgs));
            // k has n + 1 entries, so a constant is always added after the images.
            std::vector<double> k(n + 1);
            for (double& v : k) v = weight(rng);
            host::Array karr = makeDouble({1, k.size()}, k);
            // Output to int8 saturates most of these sums, and output to single checks rounding to
            // single.
            for (const ClassInfo& out : {ClassInfo{vxINT8_CLASS, "int8"}, ClassInfo{vxSINGLE_CLASS, "single"}}) {
                host::Array cls = text(out.name);
                host::CallResult r = run(1, {cell.get(), karr.get(), cls.get()});
                ASSERT_CALL_OK(r);
                std::vector<double> got = re(r.outputs[0].get());
                for (size_t i = 0; i < 700; ++i)
                    ASSERT_TRUE(sameValue(got[i], convertReference(out.id, blendReference(planes, k, i))))
                        << n << " images to " << out.name << " element " << i;
            }
        }
    }
}

// Without a class argument, the output keeps the input class. 3.5 rounds to uint8 4 and -3.5 to
// int8 -4. A sum of -0.5 saturates to uint8 0 but rounds to int16 -1. Inf times 0 is NaN, which
// converts to int32 0.
TEST_F(BlendsumTest, WorkedCases) {
    struct Case {
        const char* cell;
        const char* k;
        const char* cls;  // null: two inputs
        const char* want;
    } cases[] = {
        {"{uint8(3), uint8(4)}", "[0.5 0.5]", nullptr, "uint8(4)"},
        {"{int8(-3), int8(-4)}", "[0.5 0.5]", nullptr, "int8(-4)"},
        {"{uint8(3), uint8(4)}", "[0.5 0.5 0.25]", nullptr, "uint8(4)"},
        {"{uint8(3), uint8(4)}", "[0.5 0.5 -4]", nullptr, "uint8(0)"},
        {"{uint8(3), uint8(4)}", "[0.5 0.5 -4]", "int16", "int16(-1)"},
        {"{0}", "-1", nullptr, "0"},  // +0.0, not -0.0
        {"{single(NaN)}", "1", "uint8", "uint8(0)"},
        {"{single(NaN)}", "1", nullptr, "single(NaN)"},
        {"{Inf}", "0", "int32", "int32(0)"},
        {"{uint32(4294967295)}", "1", nullptr, "uint32(4294967295)"},
        {"{uint32(4294967295)}", "1", "int32", "int32(2147483647)"},
        {"{single(16777216), single(1)}", "[1 1]", nullptr, "single(16777216)"},
        {"{single(16777216), single(1)}", "[1 1]", "double", "16777217"},
        {"{logical([1 0])}", "300", "uint8", "uint8([255 0])"},
        {"{[1 2; 3 4]}", "[2 10]", nullptr, "[12 14; 16 18]"},
        {"{uint8([1 2 3]), uint8([4 5 6]), uint8([7 8 9])}", "[1 1 1 0.5]", nullptr, "uint8([13 16 19])"},
        {"{uint8([1 2 3]), uint8([4 5 6]), uint8([7 8 9])}", "[1 10 100]", "uint16", "uint16([741 852 963])"},
        // 2x - 0.5: every result a half, rounded away from zero
        {"{reshape(uint8([1 2 3 4 5 6 7 8]), [2 2 2])}", "[2 -0.5]", "int8",
         "int8(reshape([2 4 6 8 10 12 14 16], [2 2 2]))"},
    };
    for (const Case& c : cases) {
        host::Array cell = lit(c.cell), k = lit(c.k);
        host::CallResult r;
        if (c.cls) {
            host::Array cls = text(c.cls);
            r = run(1, {cell.get(), k.get(), cls.get()});
        } else {
            r = run(1, {cell.get(), k.get()});
        }
        ASSERT_CALL_OK(r) << c.cell;
        host::Array want = lit(c.want);
        EXPECT_TRUE(host::arraysEqual(r.outputs[0].get(), want.get()))
            << c.cell << " " << c.k << ": got " << host::formatLiteral(r.outputs[0].get()) << ", want " << c.want;
    }
}

TEST_F(BlendsumTest, EmptyImagesAndOutputCount) {
    // Two 0x5 uint8 images give a 0x5 single result with no elements.
    host::Array cell = cellOf(makeArray(vxUINT8_CLASS, {0, 5}, {}), makeArray(vxUINT8_CLASS, {0, 5}, {}));
    host::Array k = lit("[1 1]");
    host::Array cls = text("single");
    host::CallResult r = run(1, {cell.get(), k.get(), cls.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(vxGetClassID(r.outputs[0].get()), vxSINGLE_CLASS);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 5}));

    host::Array one = lit("{[1 2]}"), k1 = lit("3");
    // Even with nlhs 0, the call returns an output: [1 2] times 3 gives [3 6].
    host::CallResult r0 = run(0, {one.get(), k1.get()});
    ASSERT_CALL_OK(r0);
    host::Array want = lit("[3 6]");
    EXPECT_TRUE(host::arraysEqual(r0.outputs[0].get(), want.get()));
}

// Each case passes every check before its own, so the list fixes the order: input count,
// coefficient length, class, size, array validity, coefficient class, output type, input class,
// output class. mixedClassAndSize differs in both class and size but reports class.
TEST_F(BlendsumTest, ChecksRaiseTheirIdentifiersInOrder) {
    host::Array c3 = lit("{uint8([1 2]), uint8([3 4]), uint8([5 6])}");
    host::Array k3 = lit("[1 1 1]"), k2 = lit("[1 1]"), k5 = lit("[1 1 1 1 1]");
    host::Array u8 = text("uint8"), tlog = text("logical"), tbad = text("UINT8"), number = lit("3");
    host::Array mixedClassAndSize = lit("{uint8([1 2]), uint16([1 2 3])}");
    host::Array transposed = lit("{[1 2 3; 4 5 6], [1 2; 3 4; 5 6]}");
    host::Array moreDims = lit("{[1 2 3; 4 5 6], reshape([1 2 3 4 5 6 7 8 9 10 11 12], [2 3 2])}");
    host::Array complexes = lit("{complex([1 2], [3 4]), complex([1 2], [3 4])}");
    host::Array secondComplex = lit("{[1 2], complex([1 2], [3 4])}");
    host::Array chars = lit("{'ab', 'cd'}");
    host::Array cells = lit("{{1}, {2}}");
    host::Array sparse = cellOf(sparseCopy(lit("[1 2]").get()));
    host::Array int64s = lit("{int64([1 2]), int64([3 4])}");
    host::Array logicals = lit("{logical([1 0]), logical([0 1])}");
    host::Array emptyCell = lit("{}");
    host::Array notCell = lit("[1 2]");
    host::Array unset(vxCreateCellMatrix(1, 2));
    host::Array k1 = lit("1"), k0 = lit("[]");
    host::Array singleK = lit("single([1 1 1])"), int8K = lit("int8([1 1 1])");
    host::Array k1x2 = lit("[1 1]");
    struct Case {
        std::vector<const vxArray*> in;
        const char* id;
    } cases[] = {
        {{c3.get()}, "images:blendsum:tooFewInputs"},
        {{c3.get(), k3.get(), u8.get(), u8.get()}, "images:blendsum:tooManyInputs"},
        {{c3.get(), k2.get()}, "images:blendsum:mismatchedLength"},
        {{c3.get(), k5.get()}, "images:blendsum:mismatchedLength"},
        {{mixedClassAndSize.get(), k1x2.get()}, "images:blender:mismatchedArrayClass"},
        {{transposed.get(), k1x2.get()}, "images:blender:mismatchedArraySize"},
        {{moreDims.get(), k1x2.get()}, "images:blender:mismatchedArraySize"},
        {{complexes.get(), k1x2.get()}, "images:blender:invalidArray"},
        {{secondComplex.get(), k1x2.get()}, "images:blender:invalidArray"},
        {{chars.get(), k1x2.get()}, "images:blender:invalidArray"},
        {{cells.get(), k1x2.get()}, "images:blender:invalidArray"},
        {{sparse.get(), k1.get()}, "images:blender:invalidArray"},
        {{emptyCell.get(), k0.get()}, "images:blender:invalidArray"},
        {{emptyCell.get(), k1.get()}, "images:blender:invalidArray"},
        {{notCell.get(), k1x2.get()}, "images:blender:invalidArray"},
        {{unset.get(), k1x2.get()}, "images:blender:invalidArray"},
        {{c3.get(), singleK.get()}, "images:blendsum:invalidCoefficients"},
        {{c3.get(), int8K.get()}, "images:blendsum:invalidCoefficients"},
        {{c3.get(), k3.get(), tlog.get()}, "images:blender:invalidOutputType"},
        {{c3.get(), k3.get(), tbad.get()}, "images:blender:invalidOutputType"},
        {{c3.get(), k3.get(), number.get()}, "images:blender:invalidOutputType"},
        {{int64s.get(), k1x2.get()}, "images:blender:invalidInputClass"},
        {{int64s.get(), k1x2.get(), u8.get()}, "images:blender:invalidInputClass"},
        {{logicals.get(), k1x2.get()}, "images:blender:invalidOutputClass"},
    };
    // The live array count must be the same after every failing call as before, so no error path
    // may leave extra arrays alive.
    size_t live = host::testing::liveArrayCount();
    for (const Case& c : cases) {
        host::CallOptions strict;
        strict.strictSlots = true;
        // mod->call is used directly because each case's inputs are held in a vector, while run
        // takes an initializer_list.
        host::CallResult r = mod->call(1, c.in, strict);
        EXPECT_CALL_ERROR(r, c.id);
    }
    EXPECT_EQ(host::testing::liveArrayCount(), live);

    // Logical images fail without a class argument, as in the last case above, but succeed when
    // uint8 is named.
    host::CallResult ok = run(1, {logicals.get(), k1x2.get(), u8.get()});
    ASSERT_CALL_OK(ok);
    EXPECT_EQ(vxGetClassID(ok.outputs[0].get()), vxUINT8_CLASS);
}

// 500000 elements run on the calling thread, 500001 and more in parallel
// pieces; every size gives the same bits with all threads as with one, and
// matches the reference.
TEST_F(BlendsumTest, BothPathsEqualOneThread) {
    // The fixed seed gives the same byte images on every run.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::vector<double> k = {0.25, 0.5, 0.125, -0.5};
    for (size_t numel : {499999u, 500000u, 500001u, 1000001u}) {
        std::vector<std::vector<double>> planes(3, std::vector<double>(numel));
        std::vector<host::Array> imgs;
        for (auto& p : planes) {
            for (double& v : p) v = byte(rng);
            imgs.push_back(makeArray(vxUINT8_CLASS, {1, numel}, p));
        }
        host::Array cell = cellOf(std::move(imgs));
        host::Array karr = makeDouble({1, 4}, k);
        host::CallResult many = run(1, {cell.get(), karr.get()});
        host::CallResult one;
        {
            // The TBB global_control caps parallelism at one thread only while in scope. The
            // braces end that cap before the next size is run.
            tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
            one = run(1, {cell.get(), karr.get()});
        }
        ASSERT_CALL_OK(many);
        ASSERT_CALL_OK(one);
        // The all-thread and one-thread results must match bit for bit, and each element must also
        // match the reference.
        EXPECT_TRUE(host::arraysEqual(many.outputs[0].get(), one.outputs[0].get())) << numel;
        std::vector<double> got = re(many.outputs[0].get());
        for (size_t i = 0; i < numel; ++i)
            ASSERT_EQ(got[i], convertReference(vxUINT8_CLASS, blendReference(planes, k, i))) << numel << " " << i;
    }
}

}  // namespace

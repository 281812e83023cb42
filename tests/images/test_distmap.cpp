// distmap and distmapfast through the host against a brute-force nearest
// feature search: squared distances exactly, and the label of the nearest
// feature, ties going to the lowest linear position.
#include <random>

#include "image_test_util.h"

using namespace calvora_test;
using namespace image_test;

namespace {

// Brute-force answer for one mask: for each element, the exact squared distance and the linear
// index of the nearest feature; elements of a mask with no feature keep kInf and SIZE_MAX.
struct Oracle {
    std::vector<float> d2;         // squared distance to the nearest feature (+Inf: none)
    std::vector<size_t> nearest;   // linear index of the nearest feature of lowest index
};

// Every element against every feature, in integers.
Oracle bruteForce(const std::vector<size_t>& d, const std::vector<uint8_t>& mask) {
    size_t total = mask.size();
    // Splits a linear index into coordinates with the first dimension fastest. For d = {4, 3, 6}
    // and i = 52: 52 % 4 = 0, then 13 % 3 = 1, then 4 % 6 = 4, giving (0, 1, 4).
    auto coords = [&](size_t i) {
        std::vector<long> c(d.size());
        for (size_t k = 0; k < d.size(); ++k) {
            c[k] = static_cast<long>(i % d[k]);
            i /= d[k];
        }
        return c;
    };
    std::vector<size_t> features;
    for (size_t i = 0; i < total; ++i)
        if (mask[i]) features.push_back(i);
    // These starting values survive only when there is no feature at all; checkMask maps SIZE_MAX
    // to the expected label 0.
    Oracle o{std::vector<float>(total, kInf), std::vector<size_t>(total, SIZE_MAX)};
    for (size_t i = 0; i < total; ++i) {
        std::vector<long> ci = coords(i);
        // -1 means no feature seen yet, since every real squared distance is at least 0.
        long best = -1;
        for (size_t f : features) {  // ascending, so the first minimum has the lowest index
            std::vector<long> cf = coords(f);
            long s = 0;
            // Summed in integers, so the distance is exact before the single conversion to float
            // below; for these small shapes every sum fits a float exactly.
            for (size_t k = 0; k < d.size(); ++k) s += (ci[k] - cf[k]) * (ci[k] - cf[k]);
            // Strict less-than keeps the earlier feature on a tie, so the lowest linear index
            // wins.
            if (best < 0 || s < best) {
                best = s;
                o.nearest[i] = f;
            }
        }
        if (best >= 0) o.d2[i] = static_cast<float>(best);
    }
    return o;
}

// Each 0/1 mask byte goes through a double into a logical array of shape d.
host::Array logicalArray(const std::vector<size_t>& d, const std::vector<uint8_t>& mask) {
    std::vector<double> v(mask.begin(), mask.end());
    return makeArray(vxLOGICAL_CLASS, d, v);
}

// Reads the data as float, so the array must be of single class.
std::vector<float> singles(const vxArray* a) {
    const float* p = static_cast<const float*>(vxGetData(a));
    return std::vector<float>(p, p + vxGetNumberOfElements(a));
}

// Same copy for a label array whose element type is L.
template <class L>
std::vector<L> elements(const vxArray* a) {
    const L* p = static_cast<const L*>(vxGetData(a));
    return std::vector<L>(p, p + vxGetNumberOfElements(a));
}

class DistmapTest : public ::testing::Test {
protected:
    // Both modules are loaded for each test; every call shares the strict options set here.
    void SetUp() override {
        dm = loadModule("distmap");
        dmf = loadModule("distmapfast");
        strict.strictSlots = true;
    }

    // Checks both functions on one mask: distances from both, labels of
    // class L (distinct, nonzero, some above 2^32 for uint64).
    template <class L>
    void checkMask(const std::vector<size_t>& d, const std::vector<uint8_t>& mask, std::mt19937& rng,
                   const std::string& label) {
        Oracle o = bruteForce(d, mask);
        host::Array m = logicalArray(d, mask);

        // distmap with one input and one output: single class, the mask's shape, and distances
        // equal to the oracle's, Inf included.
        host::CallResult r = dm->call(1, {m.get()}, strict);
        ASSERT_CALL_OK(r) << label;
        ASSERT_EQ(vxGetClassID(r.outputs[0].get()), vxSINGLE_CLASS);
        ASSERT_EQ(dims(r.outputs[0].get()), dims(m.get())) << label;
        EXPECT_EQ(singles(r.outputs[0].get()), o.d2) << label;

        // Labels: distinct nonzero values in a shuffled order.
        std::vector<L> labels(mask.size());
        // For uint64, every label is at least 2^32, so a result cut to 32 bits would not match;
        // for uint32, starting at 1 keeps every label nonzero, so 0 can only mean "no feature".
        L base = sizeof(L) == 8 ? L(0x100000000ull) : L(1);
        for (size_t i = 0; i < labels.size(); ++i) labels[i] = base + L(i) * 3;
        // Shuffled so that a label tells which feature was chosen without following index order.
        std::shuffle(labels.begin(), labels.end(), rng);
        vxClassID cls = sizeof(L) == 8 ? vxUINT64_CLASS : vxUINT32_CLASS;
        host::Array lab(vxCreateNumericArray(d.size(), d.data(), cls, vxREAL));
        // Skipped when there are no elements.
        if (!labels.empty()) std::memcpy(vxGetData(lab.get()), labels.data(), labels.size() * sizeof(L));

        // distmapfast gets the mask and the labels, and must give the same distances as distmap
        // plus a label array of the label class.
        host::CallResult rf = dmf->call(2, {m.get(), lab.get()}, strict);
        ASSERT_CALL_OK(rf) << label;
        EXPECT_EQ(singles(rf.outputs[0].get()), o.d2) << label;
        ASSERT_EQ(vxGetClassID(rf.outputs[1].get()), cls);
        ASSERT_EQ(dims(rf.outputs[1].get()), dims(m.get())) << label;
        std::vector<L> got = elements<L>(rf.outputs[1].get());
        for (size_t i = 0; i < mask.size(); ++i) {
            // The wanted label is the shuffled label stored at the nearest feature's position, or
            // 0 where the mask has no feature.
            L want = o.nearest[i] == SIZE_MAX ? L(0) : labels[o.nearest[i]];
            ASSERT_EQ(got[i], want) << label << " element " << i;
        }
    }

    std::shared_ptr<host::Module> dm, dmf;
    host::CallOptions strict;
};

TEST_F(DistmapTest, MatchesBruteForce) {
    // Fixed seed, so every run draws the same masks and the same label shuffles.
    std::mt19937 rng(3);
    // Shapes with singleton first or last dimensions, square and oblong 2-D, 3-D and 4-D.
    const std::vector<std::vector<size_t>> shapes = {
        {1, 1}, {1, 9}, {9, 1}, {1, 40}, {40, 1}, {5, 5}, {7, 9}, {20, 17}, {33, 2},
        {4, 4, 5}, {3, 7, 9}, {1, 6, 5}, {6, 1, 5}, {3, 2, 4, 3}};
    // Density 0 gives masks with no feature (all Inf, labels 0), and 0.95 gives masks almost full
    // of features.
    const double densities[] = {0.0, 0.02, 0.1, 0.5, 0.95};
    for (const auto& d : shapes) {
        size_t total = 1;
        for (size_t x : d) total *= x;
        for (double p : densities) {
            std::bernoulli_distribution bit(p);
            std::vector<uint8_t> mask(total);
            for (auto& b : mask) b = bit(rng);
            // The shape is printed as a double row literal, so a failure names the shape and
            // density.
            std::string label = "shape " + host::formatLiteral(makeDouble({1, d.size()}, std::vector<double>(d.begin(), d.end())).get()) +
                                " density " + std::to_string(p);
            checkMask<uint32_t>(d, mask, rng, label);
            checkMask<uint64_t>(d, mask, rng, label);
        }
        // One feature, at the first, the last and a middle element.
        for (size_t f : {size_t(0), total - 1, total / 2}) {
            // With a total of 1, all three positions are 0, so the same one-element mask is
            // checked three times.
            std::vector<uint8_t> mask(total, 0);
            mask[f] = 1;
            checkMask<uint32_t>(d, mask, rng, "one feature at " + std::to_string(f));
        }
    }
}

// Slices along the last dimension without any feature between slices that
// have some: the featureless slices must not stop the last pass.
TEST_F(DistmapTest, FeaturelessSlicesOfThreeDimensions) {
    std::mt19937 rng(5);
    // 72 elements in 6 slices of 4 x 3; slice s starts at linear index 12 * s.
    std::vector<size_t> d = {4, 3, 6};
    std::vector<uint8_t> mask(72, 0);
    // Index 52 is (0, 1, 4): slices 0 to 3 and 5 have no feature.
    mask[0 + 4 * 1 + 12 * 4] = 1;  // only in slice 4
    checkMask<uint32_t>(d, mask, rng, "one feature in slice 4");
    // Index 23 is (3, 2, 1), leaving slices 2 and 3 without a feature between slices 1 and 4.
    mask[3 + 4 * 2 + 12 * 1] = 1;  // and in slice 1
    checkMask<uint64_t>(d, mask, rng, "features in slices 1 and 4");
}

TEST_F(DistmapTest, WorkedCases) {
    // A single feature in a 5 x 5 image with labels 1..25: squared offsets,
    // every label that of the feature.
    host::Array m = lit("logical([0 0 0 0 0; 0 0 0 0 0; 0 0 0 1 0; 0 0 0 0 0; 0 0 0 0 0])");
    std::vector<double> idx(25);
    // Labels 1..25 in linear order, so a label is the linear index plus 1.
    for (int i = 0; i < 25; ++i) idx[i] = i + 1;
    host::Array lab = makeArray(vxUINT32_CLASS, {5, 5}, idx);
    host::CallResult r = dmf->call(2, {m.get(), lab.get()}, strict);
    ASSERT_CALL_OK(r);
    std::vector<float> d2 = singles(r.outputs[0].get());
    // The feature is at row 2, column 3 (0-based), so element (q, s) is at squared distance
    // (q-2)^2 + (s-3)^2; for example, (0, 0) gives 4 + 9 = 13.
    for (int s = 0; s < 5; ++s)
        for (int q = 0; q < 5; ++q) EXPECT_EQ(d2[q + 5 * s], float((q - 2) * (q - 2) + (s - 3) * (s - 3)));
    // The feature's linear index is 2 + 5 * 3 = 17, so its label is 18.
    for (uint32_t v : elements<uint32_t>(r.outputs[1].get())) EXPECT_EQ(v, 2u + 5u * 3u + 1u);

    // Ties on a line go to the lower position.
    struct Tie {
        const char* mask;
        const char* labels;
        const char* d2;
        const char* nearest;
    } ties[] = {
        {"logical([1 0 1])", "uint32([7 8 9])", "single([0 1 0])", "uint32([7 7 9])"},
        {"logical([1; 0; 1])", "uint64([7; 8; 9])", "single([0; 1; 0])", "uint64([7; 7; 9])"},
        {"logical([1 0 0; 0 0 0; 0 0 1])", "uint32([1 4 7; 2 5 8; 3 6 9])", "single([0 1 4; 1 2 1; 4 1 0])",
         "uint32([1 1 1; 1 1 9; 1 9 9])"},
        // A feature labelled 0 is no site: its line keeps its starting
        // values (0 there, -1 elsewhere) where no site reaches it.
        {"logical([1 0 0; 0 0 1])", "uint32([0 0 0; 0 0 7])", "single([5 2 1; 4 1 0])", "uint32([7 7 7; 7 7 7])"},
        {"logical([1 0 1; 0 0 0])", "uint32([0 0 5; 0 0 0])", "single([4 1 0; 5 2 1])", "uint32([5 5 5; 5 5 5])"},
        {"logical([1 0; 0 0])", "uint32([0 0; 0 0])", "single([0 -1; -1 -1])", "uint32([0 0; 0 0])"},
    };
    // In the 3 x 3 case, the features are at (0, 0) and (2, 2); the centre and the two corners (0,
    // 2) and (2, 0) are equally far from both and take label 1, the lower position.
    for (const Tie& t : ties) {
        host::Array tm = lit(t.mask), tl = lit(t.labels);
        host::CallResult rt = dmf->call(2, {tm.get(), tl.get()}, strict);
        ASSERT_CALL_OK(rt);
        host::Array wd = lit(t.d2), wn = lit(t.nearest);
        EXPECT_TRUE(host::arraysEqual(rt.outputs[0].get(), wd.get()))
            << t.mask << ": " << host::formatLiteral(rt.outputs[0].get());
        EXPECT_TRUE(host::arraysEqual(rt.outputs[1].get(), wn.get()))
            << t.mask << ": " << host::formatLiteral(rt.outputs[1].get());
    }
}

TEST_F(DistmapTest, NoFeatureEmptyArraysAndOutputCount) {
    // No feature: every distance is Inf and every label is 0.
    host::Array none = lit("logical([0 0; 0 0])"), lab = lit("uint64([1 2; 3 4])");
    host::CallResult r = dmf->call(2, {none.get(), lab.get()}, strict);
    ASSERT_CALL_OK(r);
    host::Array inf = lit("single([Inf Inf; Inf Inf])"), zero = lit("uint64([0 0; 0 0])");
    EXPECT_TRUE(host::arraysEqual(r.outputs[0].get(), inf.get()));
    EXPECT_TRUE(host::arraysEqual(r.outputs[1].get(), zero.get()));
    host::CallResult r1 = dm->call(1, {none.get()}, strict);
    ASSERT_CALL_OK(r1);
    EXPECT_TRUE(host::arraysEqual(r1.outputs[0].get(), inf.get()));

    // Shapes with a zero dimension: each output still has the mask's shape, and the label output
    // keeps the uint32 class.
    for (std::vector<size_t> d : {std::vector<size_t>{0, 3}, {3, 0}, {2, 0, 3}}) {
        host::Array m(vxCreateLogicalArray(d.size(), d.data()));
        host::Array l(vxCreateNumericArray(d.size(), d.data(), vxUINT32_CLASS, vxREAL));
        host::CallResult re1 = dm->call(1, {m.get()}, strict);
        ASSERT_CALL_OK(re1);
        EXPECT_EQ(vxGetClassID(re1.outputs[0].get()), vxSINGLE_CLASS);
        EXPECT_EQ(dims(re1.outputs[0].get()), dims(m.get()));
        host::CallResult re2 = dmf->call(2, {m.get(), l.get()}, strict);
        ASSERT_CALL_OK(re2);
        EXPECT_EQ(dims(re2.outputs[0].get()), dims(m.get()));
        EXPECT_EQ(vxGetClassID(re2.outputs[1].get()), vxUINT32_CLASS);
        EXPECT_EQ(dims(re2.outputs[1].get()), dims(m.get()));
    }

    // One output asked: only the first slot is written (strict slots catch a
    // write past it), and nothing is left behind.
    host::Array m = lit("logical([0 1 0])"), l = lit("uint32([1 2 3])");
    host::Array want = lit("single([1 0 1])");
    // The live array count is taken before the call; once the outputs are released it must be the
    // same again.
    size_t live = host::testing::liveArrayCount();
    // Zero outputs requested still yields the distance output, one slot only.
    host::CallResult r0 = dmf->call(0, {m.get(), l.get()}, strict);
    ASSERT_CALL_OK(r0);
    ASSERT_EQ(r0.outputs.size(), 1u);
    EXPECT_TRUE(host::arraysEqual(r0.outputs[0].get(), want.get()));
    r0.outputs.clear();
    EXPECT_EQ(host::testing::liveArrayCount(), live);
}

// Arrays large enough for the passes to be shared out over threads: the
// results on four threads are those on one, bit for bit, distances and
// labels, and (2-D, few features) those of a brute-force search.
TEST_F(DistmapTest, ThreadsGiveTheSerialResult) {
    std::mt19937 rng(17);
    struct Case {
        std::vector<size_t> d;
        double density;
    };
    // Sizes large enough to be shared over threads; 3 x 40000 has very short columns and very long
    // rows.
    const Case cases[] = {{{300, 250}, 0.002}, {{300, 250}, 0.3}, {{3, 40000}, 0.05},
                          {{60, 50, 30}, 0.001}, {{40, 30, 2, 35}, 0.02}};
    for (const Case& c : cases) {
        size_t total = 1;
        for (size_t x : c.d) total *= x;
        std::bernoulli_distribution bit(c.density);
        std::vector<uint8_t> mask(total);
        for (auto& b : mask) b = bit(rng);
        // Whole lines without a feature along the first two dimensions.
        for (size_t i = 0; i < total; ++i)
            if ((i % c.d[0]) % 7 == 3 || ((i / c.d[0]) % c.d[1]) % 11 == 5) mask[i] = 0;
        host::Array m = logicalArray(c.d, mask);
        host::Array lab(vxCreateNumericArray(c.d.size(), c.d.data(), vxUINT32_CLASS, vxREAL));
        auto* l = static_cast<uint32_t*>(vxGetData(lab.get()));
        // Labels are the linear index plus 1, so the brute-force check below can compare the label
        // with the position of the nearest feature.
        for (size_t i = 0; i < total; ++i) l[i] = static_cast<uint32_t>(i + 1);

        std::vector<float> d2[2];
        std::vector<uint32_t> near[2];
        for (int run = 0; run < 2; ++run) {
            // Run 0 uses one thread and run 1 uses four; both runs use the same mask and labels.
            host::testing::setNumComputationalThreads(run == 0 ? 1 : 4);
            host::CallResult r = dm->call(1, {m.get()}, strict);
            host::CallResult rf = dmf->call(2, {m.get(), lab.get()}, strict);
            ASSERT_CALL_OK(r);
            ASSERT_CALL_OK(rf);
            d2[run] = singles(r.outputs[0].get());
            EXPECT_EQ(singles(rf.outputs[0].get()), d2[run]);
            near[run] = elements<uint32_t>(rf.outputs[1].get());
        }
        host::testing::setNumComputationalThreads(0);
        const std::string label = "case " + std::to_string(&c - cases);
        // A bytewise compare: float == would not tell +0 from -0, and it would fail on NaN.
        EXPECT_EQ(std::memcmp(d2[0].data(), d2[1].data(), total * sizeof(float)), 0) << label;
        EXPECT_EQ(near[0], near[1]) << label;

        // The brute force costs elements times features, so it is done only on the sparse 2-D
        // case: about 75000 elements against roughly a hundred features.
        if (c.d.size() == 2 && c.density < 0.01) {
            std::vector<std::pair<long, long>> features;
            for (size_t i = 0; i < total; ++i)
                if (mask[i]) features.push_back({long(i % c.d[0]), long(i / c.d[0])});
            for (size_t i = 0; i < total; ++i) {
                // r is the row and s is the column of element i.
                const long r = long(i % c.d[0]), s = long(i / c.d[0]);
                long best = -1;
                size_t at = 0;
                for (const auto& f : features) {  // ascending linear index: the first minimum is the lowest
                    const long e = (r - f.first) * (r - f.first) + (s - f.second) * (s - f.second);
                    if (best < 0 || e < best) {
                        best = e;
                        // The lowest-index nearest feature's linear index; its label is at + 1.
                        at = size_t(f.first) + size_t(f.second) * c.d[0];
                    }
                }
                ASSERT_EQ(d2[1][i], float(best)) << label << " element " << i;
                ASSERT_EQ(near[1][i], uint32_t(at + 1)) << label << " element " << i;
            }
        }
    }
}

// Each bad call must fail with its identifier: too few inputs, a mask that is not logical, a label
// class other than uint32 or uint64, or labels whose shape differs from the mask's (3 x 2, or 2 x
// 3 x 2).
TEST_F(DistmapTest, ChecksRaiseTheirIdentifiers) {
    host::Array m = lit("logical([1 0 0; 0 0 1])");
    host::Array dbl = lit("[1 0 0; 0 0 1]"), u8 = lit("uint8([1 0 0; 0 0 1])");
    host::Array l32 = lit("uint32([1 2 3; 4 5 6])");
    host::Array i32 = lit("int32([1 2 3; 4 5 6])"), ldbl = lit("[1 2 3; 4 5 6]"), li64 = lit("int64([1 2 3; 4 5 6])");
    host::Array transposed = lit("uint32([1 2; 3 4; 5 6])");
    host::Array deeper = lit("uint32(reshape([1 2 3 4 5 6 7 8 9 10 11 12], [2 3 2]))");
    struct Case {
        host::Module* mod;
        std::vector<const vxArray*> in;
        const char* id;
    } cases[] = {
        {dm.get(), {}, "images:distmap:tooFewInputs"},
        {dm.get(), {dbl.get()}, "images:distmap:maskMustBeLogical"},
        {dm.get(), {u8.get()}, "images:distmap:maskMustBeLogical"},
        {dmf.get(), {m.get()}, "images:distmapfast:tooFewInputs"},
        {dmf.get(), {dbl.get(), l32.get()}, "images:distmapfast:maskMustBeLogical"},
        {dmf.get(), {m.get(), i32.get()}, "images:distmapfast:invalidLabelClass"},
        {dmf.get(), {m.get(), ldbl.get()}, "images:distmapfast:invalidLabelClass"},
        {dmf.get(), {m.get(), li64.get()}, "images:distmapfast:invalidLabelClass"},
        {dmf.get(), {m.get(), transposed.get()}, "images:distmapfast:labelSizeMismatch"},
        {dmf.get(), {m.get(), deeper.get()}, "images:distmapfast:labelSizeMismatch"},
    };
    for (const Case& c : cases) {
        // Two outputs are requested in every case, including the distmap calls.
        host::CallResult r = c.mod->call(2, c.in, strict);
        EXPECT_CALL_ERROR(r, c.id);
    }
}

}  // namespace

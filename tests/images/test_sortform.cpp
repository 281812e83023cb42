// sortform through the host: every class against a sort-and-pick reference,
// the histogram kernels against the selection kernels, NaN, and every check.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "calvora_test.h"
#include "image_test_util.h"

using namespace calvora_test;

namespace {

std::shared_ptr<host::Module> mod() {
    static std::shared_ptr<host::Module> m = loadModule("sortform");
    return m;
}

host::CallOptions strict() {
    host::CallOptions o;
    o.strictSlots = true;
    return o;
}

// An M x N array of class cls holding the given values (exactly representable).
host::Array makeArray(vxClassID cls, size_t M, size_t N, const std::vector<double>& v) {
    return image_test::makeArray(cls, {M, N}, v);
}

// Calls sortform with arguments given as literals.
host::CallResult callLits(const std::vector<std::string>& args, int nlhs = 1) {
    std::vector<host::Array> in;
    for (const auto& a : args) in.push_back(lit(a));
    return call(*mod(), nlhs, in, strict());
}

host::Array row(const std::vector<double>& v) { return makeDouble({1, v.size()}, v); }

// Value range of each class, as doubles.
void classRange(vxClassID cls, double& lo, double& hi) {
    switch (cls) {
        case vxINT8_CLASS: lo = -128; hi = 127; break;
        case vxUINT8_CLASS: lo = 0; hi = 255; break;
        case vxINT16_CLASS: lo = -32768; hi = 32767; break;
        case vxUINT16_CLASS: lo = 0; hi = 65535; break;
        case vxINT32_CLASS: lo = -2147483648.0; hi = 2147483647.0; break;
        case vxUINT32_CLASS: lo = 0; hi = 4294967295.0; break;
        case vxLOGICAL_CLASS: lo = 0; hi = 1; break;
        default: lo = -1000; hi = 1000; break;
    }
}

// A filtering problem on a padded image: an M x N image, the offsets of the
// used cells of a domRows x domCols domain (column by column), and the
// output rectangle that keeps every read inside the image.
struct Problem {
    size_t M, N;
    size_t domRows, domCols;
    std::vector<std::pair<int, int>> cells;  // used (row, col) cells
    std::vector<double> offsets;
    double r0, c0;  // 0-based start
    size_t outRows, outCols;
};

Problem makeProblem(size_t M, size_t N, size_t domRows, size_t domCols, const std::vector<bool>& mask) {
    Problem p{M, N, domRows, domCols, {}, {}, 0, 0, 0, 0};
    const int cr = static_cast<int>((domRows - 1) / 2), cc = static_cast<int>((domCols - 1) / 2);
    for (size_t c = 0; c < domCols; ++c)
        for (size_t r = 0; r < domRows; ++r)
            if (mask.empty() || mask[c * domRows + r]) {
                p.cells.push_back({static_cast<int>(r) - cr, static_cast<int>(c) - cc});
                p.offsets.push_back((static_cast<double>(r) - cr) + (static_cast<double>(c) - cc) * M);
            }
    p.r0 = cr;
    p.c0 = cc;
    p.outRows = M - (domRows - 1);
    p.outCols = N - (domCols - 1);
    return p;
}

// Sort-and-pick reference: rank k (0-based) of the neighbourhood, NaN when
// any value (after adding S) is NaN.
std::vector<double> reference(const std::vector<double>& img, const Problem& p, size_t k,
                              const std::vector<double>& S = {}) {
    std::vector<double> out(p.outRows * p.outCols);
    for (size_t j = 0; j < p.outCols; ++j)
        for (size_t i = 0; i < p.outRows; ++i) {
            std::vector<double> v;
            bool nan = false;
            for (size_t m = 0; m < p.cells.size(); ++m) {
                size_t r = static_cast<size_t>(p.r0 + i + p.cells[m].first);
                size_t c = static_cast<size_t>(p.c0 + j + p.cells[m].second);
                double x = img[c * p.M + r] + (S.empty() ? 0.0 : S[m]);
                nan |= std::isnan(x);
                v.push_back(x);
            }
            std::sort(v.begin(), v.end());
            out[j * p.outRows + i] = nan ? NAN : v[k];
        }
    return out;
}

host::CallResult run(const host::Array& img, double order, const Problem& p, const std::vector<double>& domainSize,
                     const std::vector<double>* S = nullptr) {
    std::vector<host::Array> in;
    in.push_back(host::Array(vxDuplicateArray(img.get())));
    in.push_back(makeDouble({1, 1}, {order}));
    in.push_back(row(p.offsets));
    in.push_back(row({p.r0 + 1, p.c0 + 1}));
    in.push_back(row({static_cast<double>(p.outRows), static_cast<double>(p.outCols)}));
    in.push_back(row(domainSize));
    if (S) in.push_back(row(*S));
    return call(*mod(), 1, in, strict());
}

void expectSameValues(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t q = 0; q < got.size(); ++q) {
        if (std::isnan(want[q])) {
            ASSERT_TRUE(std::isnan(got[q])) << what << " at " << q;
        } else {
            ASSERT_EQ(got[q], want[q]) << what << " at " << q;
        }
    }
}

std::vector<double> randomImage(std::mt19937& rng, vxClassID cls, size_t n, bool fewValues) {
    double lo, hi;
    classRange(cls, lo, hi);
    std::vector<double> v(n);
    std::uniform_int_distribution<int> few(0, 5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (auto& x : v) {
        if (fewValues) {
            // Many ties and both ends of the range.
            int f = few(rng);
            x = f == 0 ? lo : f == 1 ? hi : std::floor(lo + (hi - lo) * 0.25 * (f - 1));
        } else {
            x = std::floor(lo + (hi - lo + 1) * u(rng));
            if (x > hi) x = hi;
        }
    }
    return v;
}

const vxClassID kAllClasses[] = {vxDOUBLE_CLASS, vxSINGLE_CLASS, vxINT8_CLASS,  vxUINT8_CLASS,
                                 vxINT16_CLASS,  vxUINT16_CLASS, vxINT32_CLASS, vxUINT32_CLASS};

}  // namespace

// Every class, odd and even full domains and irregular ones, ranks from the
// minimum to the maximum, against sort-and-pick.
TEST(Sortform, EveryClassMatchesSortAndPick) {
    std::mt19937 rng(7);
    struct Dom {
        size_t rows, cols;
        std::vector<bool> mask;
    };
    const std::vector<Dom> domains = {
        {1, 1, {}},
        {1, 2, {}},
        {3, 3, {}},
        {4, 2, {}},
        {5, 5, {}},
        {3, 3, {true, false, true, false, true, false, true, false, true}},  // X shape, K = 5
        {2, 3, {true, true, false, true, true, true}},                       // K = 5, irregular
        {7, 3, {}},                                                           // 8-bit histogram
        {9, 8, {}},                                                           // K = 72: quickselect
    };
    for (vxClassID cls : kAllClasses)
        for (const auto& d : domains)
            for (bool few : {false, true}) {
                // 80 rows: whole vector groups of every lane width and a tail.
                Problem p = makeProblem(80, 9, d.rows, d.cols, d.mask);
                auto img = randomImage(rng, cls, p.M * p.N, few);
                auto A = makeArray(cls, p.M, p.N, img);
                const size_t K = p.cells.size();
                for (size_t k : {size_t(0), K / 2, (K - 1) / 2, K - 1}) {
                    auto r = run(A, static_cast<double>(k + 1), p, {double(d.rows), double(d.cols)});
                    ASSERT_CALL_OK(r);
                    EXPECT_EQ(vxGetClassID(r.outputs[0].get()), cls);
                    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{p.outRows, p.outCols}));
                    expectSameValues(re(r.outputs[0].get()), reference(img, p, k),
                                     std::string(vxGetClassName(A.get())) + " dom " + std::to_string(d.rows) + "x" +
                                         std::to_string(d.cols) + " K " + std::to_string(K) + " k " +
                                         std::to_string(k));
                }
            }
}

// The sliding histogram (chosen for a full rectangular domain) and the
// selection kernel (chosen when DOMAINSIZE does not match K) agree with each
// other and with the reference, including the ends of the 8/16-bit ranges.
TEST(Sortform, HistogramKernelsAgreeWithSelection) {
    std::mt19937 rng(11);
    struct Case {
        vxClassID cls;
        size_t domRows, domCols, M, N;
    };
    const Case cases[] = {
        {vxUINT8_CLASS, 7, 3, 20, 9},   {vxINT8_CLASS, 7, 3, 20, 9},     {vxUINT8_CLASS, 15, 15, 40, 30},
        {vxINT8_CLASS, 9, 1, 30, 4},    {vxUINT16_CLASS, 3, 174, 9, 180}, {vxINT16_CLASS, 3, 174, 9, 180},
        {vxINT16_CLASS, 26, 20, 40, 24},
    };
    for (const auto& c : cases)
        for (bool few : {false, true}) {
            Problem p = makeProblem(c.M, c.N, c.domRows, c.domCols, {});
            auto img = randomImage(rng, c.cls, p.M * p.N, few);
            auto A = makeArray(c.cls, p.M, p.N, img);
            const size_t K = p.cells.size();
            for (size_t k : {size_t(0), size_t(1), K / 2, K - 2, K - 1}) {
                auto hist = run(A, double(k + 1), p, {double(c.domRows), double(c.domCols)});
                auto sel = run(A, double(k + 1), p, {0, 0});
                ASSERT_CALL_OK(hist);
                ASSERT_CALL_OK(sel);
                const std::string what = std::string(vxGetClassName(A.get())) + " " + std::to_string(c.domRows) +
                                         "x" + std::to_string(c.domCols) + " k " + std::to_string(k);
                auto want = reference(img, p, k);
                expectSameValues(re(hist.outputs[0].get()), want, "histogram " + what);
                expectSameValues(re(sel.outputs[0].get()), want, "selection " + what);
            }
        }
}

// The columns are split over threads for large problems: one thread and
// many give the same result as the reference, for every kernel of full
// rectangular windows (window median, 8-bit row histograms, sliding rank
// set) and for the selection kernels they stand in for.
TEST(Sortform, ParallelColumnsMatchSerial) {
    std::mt19937 rng(3);
    struct Case {
        vxClassID cls;
        size_t M, N, d;
        bool few;
    };
    const Case cases[] = {
        {vxUINT8_CLASS, 300, 200, 3, false}, {vxSINGLE_CLASS, 130, 110, 5, false}, {vxINT16_CLASS, 130, 110, 5, true},
        {vxUINT8_CLASS, 120, 90, 15, true},  {vxDOUBLE_CLASS, 120, 90, 15, false}, {vxINT32_CLASS, 90, 60, 9, true},
    };
    for (const auto& c : cases) {
        Problem p = makeProblem(c.M, c.N, c.d, c.d, {});
        auto img = randomImage(rng, c.cls, p.M * p.N, c.few);
        auto A = makeArray(c.cls, p.M, p.N, img);
        const size_t k = c.d * c.d / 2 + (c.few ? 1 : 0);
        auto want = reference(img, p, k);
        for (int threads : {1, 4}) {
            host::testing::setNumComputationalThreads(threads);
            // A full domain, and the same offsets with a domain size that
            // does not match them (the plain selection kernel).
            for (double domain : {double(c.d), 0.0}) {
                auto r = run(A, double(k + 1), p, {domain, domain});
                ASSERT_CALL_OK(r);
                expectSameValues(re(r.outputs[0].get()), want,
                                 std::string(vxGetClassName(A.get())) + " " + std::to_string(c.d) + " threads " +
                                     std::to_string(threads) + " domain " + std::to_string(domain));
            }
        }
    }
    host::testing::setNumComputationalThreads(0);
}

// A full rectangle whose offsets are listed row by row, or with DOMAINSIZE
// naming another rectangle of as many cells, goes to the selection kernel
// and ranks the same values. (8-bit images would go to the sliding
// histogram for domains of more than 6 rows, which takes the offsets to be
// listed column by column, so they are given a 3-row domain size.)
TEST(Sortform, RectangleListedOtherwiseRanksTheSame) {
    std::mt19937 rng(13);
    for (vxClassID cls : {vxUINT8_CLASS, vxDOUBLE_CLASS, vxINT16_CLASS}) {
        const std::vector<double> otherDomain = cls == vxUINT8_CLASS ? std::vector<double>{3, 27}
                                                                      : std::vector<double>{27, 3};
        const std::vector<double> rowsDomain = cls == vxUINT8_CLASS ? std::vector<double>{3, 27}
                                                                     : std::vector<double>{9, 9};
        Problem p = makeProblem(70, 12, 9, 9, {});
        auto img = randomImage(rng, cls, p.M * p.N, true);
        auto A = makeArray(cls, p.M, p.N, img);
        std::vector<size_t> order(p.cells.size());
        for (size_t m = 0; m < order.size(); ++m) order[m] = (m % 9) * 9 + m / 9;  // row by row
        Problem q = p;
        for (size_t m = 0; m < order.size(); ++m) {
            q.cells[m] = p.cells[order[m]];
            q.offsets[m] = p.offsets[order[m]];
        }
        for (size_t k : {size_t(0), size_t(40), size_t(77)}) {
            auto want = reference(img, p, k);
            auto rows = run(A, double(k + 1), q, rowsDomain);
            auto other = run(A, double(k + 1), p, otherDomain);
            ASSERT_CALL_OK(rows);
            ASSERT_CALL_OK(other);
            expectSameValues(re(rows.outputs[0].get()), want, "row by row");
            expectSameValues(re(other.outputs[0].get()), want, "other domain size");
        }
    }
}

TEST(Sortform, AdditiveValuesRankTheSums) {
    auto r = callLits({"[1 5 2]", "3", "[-1 0 1]", "[1 2]", "[1 1]", "[1 3]", "[10 0 0]"});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), std::vector<double>{11});

    std::mt19937 rng(5);
    Problem p = makeProblem(10, 9, 3, 3, {});
    auto img = randomImage(rng, vxDOUBLE_CLASS, p.M * p.N, false);
    std::vector<double> S = {3, -7, 0.5, 100, 0, -0.25, 2, 9, -50};
    auto A = makeArray(vxDOUBLE_CLASS, p.M, p.N, img);
    for (size_t k : {0, 4, 8}) {
        auto rr = run(A, double(k + 1), p, {3, 3}, &S);
        ASSERT_CALL_OK(rr);
        expectSameValues(re(rr.outputs[0].get()), reference(img, p, k, S), "S k " + std::to_string(k));
    }
    // Non-double images check S's length but do not use it.
    auto u = callLits({"uint8([1 5 2])", "3", "[-1 0 1]", "[1 2]", "[1 1]", "[1 3]", "[10 0 0]"});
    ASSERT_CALL_OK(u);
    EXPECT_EQ(re(u.outputs[0].get()), std::vector<double>{5});
}

// Any NaN in a floating neighbourhood gives NaN for every rank; infinities
// are ordered.
TEST(Sortform, NaNAndInfinities) {
    for (const char* cls : {"", "single"}) {
        auto wrap = [&](const std::string& s) { return *cls ? std::string(cls) + "(" + s + ")" : s; };
        for (int order = 1; order <= 3; ++order) {
            auto r = callLits({wrap("[1 NaN 2 -Inf Inf 0]"), std::to_string(order), "[-1 0 1]", "[1 2]",
                           "[1 4]", "[1 3]"});
            ASSERT_CALL_OK(r);
            auto v = re(r.outputs[0].get());
            // Neighbourhoods [1 NaN 2], [NaN 2 -Inf], [2 -Inf Inf], [-Inf Inf 0].
            EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[1]));
            const double third[3] = {-INFINITY, 2, INFINITY};
            const double last[3] = {-INFINITY, 0, INFINITY};
            EXPECT_EQ(v[2], third[order - 1]) << cls << " order " << order;
            EXPECT_EQ(v[3], last[order - 1]) << cls << " order " << order;
        }
    }
    // NaN produced by the additive values (Inf + -Inf).
    auto r = callLits({"[1 Inf 2]", "1", "[-1 0 1]", "[1 2]", "[1 1]", "[1 3]",
                              "[0 -Inf 0]"});
    ASSERT_CALL_OK(r);
    EXPECT_TRUE(std::isnan(re(r.outputs[0].get())[0]));
}

// The quickselect written out again, to say which of +0 and -0 a rank gives.
double quickselect(std::vector<double> b, uint32_t k) {
    uint32_t lo = 0, hi = static_cast<uint32_t>(b.size()) - 1;
    for (;;) {
        if (hi <= lo + 1) {
            if (hi == lo + 1 && b[hi] < b[lo]) std::swap(b[lo], b[hi]);
            return b[k];
        }
        uint32_t mid = (lo + hi) / 2;
        if (b[mid] < b[lo]) std::swap(b[lo], b[mid]);
        if (b[hi] < b[lo]) std::swap(b[lo], b[hi]);
        if (b[hi] < b[mid]) std::swap(b[mid], b[hi]);
        double v = b[mid];
        std::swap(b[mid], b[hi - 1]);
        uint32_t i = lo, j = hi - 1;
        for (;;) {
            do ++i; while (b[i] < v);
            do --j; while (v < b[j]);
            if (i >= j) break;
            std::swap(b[i], b[j]);
        }
        std::swap(b[i], b[hi - 1]);
        if (i > k) hi = i - 1;
        else if (i < k) lo = i + 1;
        else { hi = i - 1; lo = i + 1; }
    }
}

// Neighbourhoods full of +0 and -0 (and NaN in some): every result has the
// bits the quickselect gives, through every kernel path.
TEST(Sortform, SignedZerosAndNaNFollowTheQuickselect) {
    std::mt19937 rng(21);
    const double pool[] = {0.0, -0.0, 0.0, -0.0, 1.0, -1.0};
    for (bool withNaN : {false, true})
        for (size_t d : {3, 5, 9}) {
            Problem p = makeProblem(70, d + 3, d, d, {});
            std::vector<double> img(p.M * p.N);
            for (auto& x : img) x = pool[rng() % 6];
            if (withNaN) img[rng() % img.size()] = NAN;
            for (vxClassID cls : {vxDOUBLE_CLASS, vxSINGLE_CLASS}) {
                auto A = makeArray(cls, p.M, p.N, img);
                const size_t K = p.cells.size();
                for (size_t k : {size_t(0), K / 2, K - 1}) {
                    auto r = run(A, double(k + 1), p, {double(d), double(d)});
                    ASSERT_CALL_OK(r);
                    auto got = re(r.outputs[0].get());
                    for (size_t j = 0; j < p.outCols; ++j)
                        for (size_t i = 0; i < p.outRows; ++i) {
                            std::vector<double> nb;
                            bool nan = false;
                            for (const auto& c : p.cells) {
                                double x = img[(p.c0 + j + c.second) * p.M + (p.r0 + i + c.first)];
                                nan |= std::isnan(x);
                                nb.push_back(x);
                            }
                            const double g = got[j * p.outRows + i];
                            if (nan) {
                                ASSERT_TRUE(std::isnan(g));
                            } else {
                                const double want = quickselect(nb, static_cast<uint32_t>(k));
                                ASSERT_EQ(g, want);
                                ASSERT_EQ(std::signbit(g), std::signbit(want))
                                    << vxGetClassName(A.get()) << " d " << d << " k " << k << " at " << i << "," << j;
                            }
                        }
                }
            }
        }
}

TEST(Sortform, IntegerClassesRankByTheirOwnType) {
    struct Case {
        const char* img;
        int order;
        double want;
    };
    const Case cases[] = {
        {"uint32([5 3000000000 7])", 3, 3000000000.0}, {"uint32([5 3000000000 7])", 1, 5},
        {"int32([3 -5 7])", 1, -5},                     {"int32([3 -5 -2147483648])", 1, -2147483648.0},
        {"[2 2 7]", 2, 2},                              {"[2 2 7]", 3, 7},
        {"int8([-128 127 0])", 2, 0},
    };
    for (const auto& c : cases) {
        auto r = callLits({c.img, std::to_string(c.order), "[-1 0 1]", "[1 2]",
                                  "[1 1]", "[1 3]"});
        ASSERT_CALL_OK(r);
        EXPECT_EQ(re(r.outputs[0].get())[0], c.want) << c.img << " order " << c.order;
    }
}

// Logical images: true exactly where at least K - k of the K neighbours are
// true (rank k, false first); 3 x 3 median is "at least 5 of 9".
TEST(Sortform, LogicalImages) {
    std::mt19937 rng(9);
    Problem p = makeProblem(12, 10, 3, 3, {});
    auto img = randomImage(rng, vxLOGICAL_CLASS, p.M * p.N, false);
    auto A = makeArray(vxLOGICAL_CLASS, p.M, p.N, img);
    for (size_t k : {0, 4, 8}) {
        auto r = run(A, double(k + 1), p, {3, 3});
        ASSERT_CALL_OK(r);
        EXPECT_EQ(vxGetClassID(r.outputs[0].get()), vxLOGICAL_CLASS);
        expectSameValues(re(r.outputs[0].get()), reference(img, p, k), "logical k " + std::to_string(k));
    }
}

TEST(Sortform, EmptyOutputs) {
    for (const char* outsize : {"[0 2]", "[2 0]"}) {
        auto r = callLits({"int16(reshape([16 5 9 4 2 11 7 14 3 10 6 15 13 8 12 1], [4 4]))", "1", "0", "[2 2]", outsize, "[1 1]"});
        ASSERT_CALL_OK(r);
        EXPECT_EQ(vxGetClassID(r.outputs[0].get()), vxINT16_CLASS);
        EXPECT_EQ(vxGetNumberOfElements(r.outputs[0].get()), 0u);
    }
}

// Every check with its identifier, in the order the arguments are examined;
// the bad inputs that would otherwise read outside the image are refused.
TEST(Sortform, ArgumentErrors) {
    const std::string img = "reshape([1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20], [4 5])";
    struct Case {
        std::vector<std::string> args;
        int nlhs;
        const char* id;
    };
    const Case cases[] = {
        {{img, "1", "0", "[1 1]", "[1 1]", "[1 1]"}, 2, "images:sortform:tooManyOutputs"},
        {{img, "1", "0", "[1 1]", "[1 1]"}, 1, "images:sortform:badNumInputs"},
        {{img, "1", "0", "[1 1]", "[1 1]", "[1 1]", "[1 2]", "3"}, 1, "images:sortform:badNumInputs"},
        {{img, "1", "[0 1]", "[1 1]", "[1 1]", "[1 1]", "1"}, 1, "images:sortform:numElementsNotEqualForOFFSETSAndS"},
        {{img, "1", "0", "single([1 1])", "[1 1]", "[1 1]"}, 1, "images:sortform:STARTMustBe2elemDoubleVector"},
        {{img, "1", "0", "[1 1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:STARTMustBe2elemDoubleVector"},
        {{img, "1", "0", "[0 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:STARTMustContainIntegers"},
        {{img, "1", "0", "[1.5 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:STARTMustContainIntegers"},
        {{img, "1", "0", "[-2 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:STARTMustContainIntegers"},
        {{img, "1", "0", "[1 NaN]", "[1 1]", "[1 1]"}, 1, "images:sortform:STARTMustContainIntegers"},
        {{img, "1", "0", "[1 4294967297]", "[1 1]", "[1 1]"}, 1, "images:sortform:STARTMustContainIntegers"},
        {{img, "1", "0", "[1 1]", "[1; 1]", "[1 1]"}, 1, ""},
        {{img, "1", "0", "[1 1]", "int32([1 1])", "[1 1]"}, 1, "images:sortform:OUTSIZEMustBe2elemDoubleVector"},
        {{img, "1", "0", "[1 1]", "[1 -1]", "[1 1]"}, 1, "images:sortform:OUTSIZEMustContainIntegers"},
        {{img, "1", "0", "[1 1]", "[0.5 1]", "[1 1]"}, 1, "images:sortform:OUTSIZEMustContainIntegers"},
        {{img, "1", "0", "[1 1]", "[NaN 1]", "[1 1]"}, 1, "images:sortform:OUTSIZEMustContainIntegers"},
        {{img, "1", "0", "[1 1]", "[1 4294967296]", "[1 1]"}, 1, "images:sortform:OUTSIZEMustContainIntegers"},
        {{img, "1", "0", "[1 1]", "[1 1]", "1"}, 1, "images:sortform:DOMAINSIZEMustBe2elemDoubleVector"},
        {{img, "1", "0", "[1 1]", "[1 1]", "[-1 1]"}, 1, "images:sortform:DOMAINSIZEMustContainIntegers"},
        {{img, "1", "0", "[1 1]", "[1 1]", "[1 Inf]"}, 1, "images:sortform:DOMAINSIZEMustContainIntegers"},
        // Output rectangle outside the image.
        {{img, "1", "0", "[5 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{img, "1", "0", "[1 6]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{img, "1", "0", "[2 1]", "[4 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{img, "1", "0", "[1 2]", "[1 5]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{img, "1", "0", "[1 1]", "[0 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{img, "1", "0", "[1 1]", "[1 0]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{"reshape([], [0 3])", "1", "0", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        // Row count whose last row would wrap around 2^32 back into the image.
        {{img, "1", "0", "[2 1]", "[4294967295 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        // Offsets leaving the image at the first output position...
        {{img, "1", "[0 -1]", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:outOfRangeOFFSETS"},
        {{img, "1", "[0 20]", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:outOfRangeOFFSETS"},
        {{img, "1", "[0 NaN]", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:outOfRangeOFFSETS"},
        // ...or only at the last one.
        {{img, "1", "[0 4]", "[1 1]", "[4 5]", "[1 1]"}, 1, "images:sortform:outOfRangeOFFSETS"},
        {{img, "1", "[0 1]", "[1 1]", "[4 5]", "[1 1]"}, 1, "images:sortform:outOfRangeOFFSETS"},
        // Ranks outside 1..K, and offsets or S that are not double.
        {{img, "0", "[0 1]", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{img, "3", "[0 1]", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{img, "NaN", "[0 1]", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{img, "1", "[]", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{img, "1", "int8([0 1])", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInput"},
        {{img, "1", "[0 1]", "[1 1]", "[1 1]", "[1 1]", "uint8([0 1])"}, 1, "images:sortform:invalidInput"},
        // Classes without a kernel pass every check first.
        {{"int64(" + img + ")", "1", "0", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInputClass"},
        {{"'abcd'", "1", "0", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInputClass"},
        {{"uint64(" + img + ")", "1", "0", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInputClass"},
        {{"{1, 2}", "1", "0", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInputClass"},
        {{"struct('a', 1)", "1", "0", "[1 1]", "[1 1]", "[1 1]"}, 1, "images:sortform:invalidInputClass"},
    };
    for (const auto& c : cases) {
        std::vector<host::Array> in;
        for (const auto& a : c.args) in.push_back(lit(a));
        auto r = call(*mod(), c.nlhs, in, strict());
        if (*c.id == 0) {
            EXPECT_CALL_OK(r);
        } else {
            EXPECT_CALL_ERROR(r, c.id);
        }
    }
}

TEST(Sortform, NoArraysLeakOnErrors) {
    size_t before = host::testing::liveArrayCount();
    {
        auto r = callLits({"int64([1 2 3])", "1", "0", "[1 1]", "[1 1]", "[1 1]"});
        EXPECT_CALL_ERROR(r, "images:sortform:invalidInputClass");
    }
    EXPECT_EQ(host::testing::liveArrayCount(), before);
}

// Random starts, sizes, offsets and ranks around the edges of a small
// image: every call either succeeds or ends with a sortform message, and
// (under the sanitizers) never reads outside the image.
TEST(Sortform, RandomArgumentsNeverReadOutside) {
    std::mt19937 rng(99);
    auto pick = [&](std::initializer_list<double> v) { return *(v.begin() + rng() % v.size()); };
    const vxClassID classes[] = {vxUINT8_CLASS, vxINT16_CLASS, vxDOUBLE_CLASS, vxSINGLE_CLASS, vxLOGICAL_CLASS,
                                 vxUINT32_CLASS};
    int ok = 0;
    for (int t = 0; t < 600; ++t) {
        const size_t M = static_cast<size_t>(pick({1, 3, 7, 20})), N = static_cast<size_t>(pick({1, 4, 9}));
        const vxClassID cls = classes[rng() % 6];
        auto img = randomImage(rng, cls, M * N, true);
        auto A = makeArray(cls, M, N, img);
        const size_t K = static_cast<size_t>(pick({1, 2, 5, 9, 21}));
        std::vector<double> off(K);
        // Mostly near neighbours, sometimes anywhere in or just outside the image.
        for (auto& o : off)
            o = rng() % 8 ? static_cast<double>(static_cast<int>(rng() % 3) - 1) * double(rng() % 2 ? 1 : M)
                          : static_cast<double>(static_cast<int>(rng() % (2 * M * N + 3)) - static_cast<int>(M * N));
        std::vector<host::Array> in;
        in.push_back(std::move(A));
        in.push_back(makeDouble({1, 1}, {pick({0, 1, 2, double(K), double(K + 1)})}));
        in.push_back(row(off));
        in.push_back(row({pick({1, 2, 3, double(M)}), pick({1, 2, double(N)})}));
        in.push_back(row({pick({0, 1, 2, double(M)}), pick({0, 1, 3, double(N)})}));
        in.push_back(row({pick({0, 1, 3, 7}), pick({0, 3})}));
        auto r = call(*mod(), 1, in, strict());
        if (r.ok) {
            ++ok;
            continue;
        }
        EXPECT_TRUE(r.errorId == "images:sortform:invalidInput" || r.errorId == "images:sortform:outOfRangeOFFSETS")
            << r.errorId;
    }
    EXPECT_GT(ok, 20);
}

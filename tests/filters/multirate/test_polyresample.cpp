// polyresample through the host: scipy.signal.upfirdn's results (golden
// data from gen_upfirdn_golden.py), the term order of the definition, the
// row count, the overflow guard and the checked scalar conversion.
#include <algorithm>
#include <cmath>
#include <limits>

#include "multirate_test_util.h"

using namespace calvora_test;
using namespace mrtest;

namespace {

struct Golden {
    const char* name;
    size_t p, q, Lx, sigCols;
    std::vector<double> xr, xi;
    size_t Lh, filtCols;
    std::vector<double> hr, hi;
    size_t rows, cols;
    std::vector<double> yr, yi;
};
const Golden kGolden[] = {
#include "upfirdn_golden.inc"
};

std::shared_ptr<host::Module> mod() {
    static auto m = loadModule("polyresample");
    return m;
}

host::CallResult run(const vxArray* x, const vxArray* h, double p, double q, double Lx, double Lh, double filtCols,
                     double sigCols) {
    std::vector<host::Array> in;
    in.emplace_back(vxDuplicateArray(x));
    in.emplace_back(vxDuplicateArray(h));
    for (double v : {p, q, Lx, Lh, filtCols, sigCols}) in.emplace_back(vxCreateDoubleScalar(v));
    return call(*mod(), 1, in);
}

// One real pass by the definition with the fixed term order: increasing
// taps while the newest input lies in the signal, decreasing taps (oldest
// input first) past its end; outputs without terms are left alone.
std::vector<double> orderedRef(const std::vector<double>& h, const std::vector<double>& x, long p, long q,
                               size_t rows) {
    long Lh = static_cast<long>(h.size()), Lx = static_cast<long>(x.size());
    std::vector<double> y(rows, 0.0);
    for (size_t n = 0; n < rows; ++n) {
        long t = static_cast<long>(n) * q / p, u = static_cast<long>(n) * q % p;
        std::vector<long> terms;
        for (long i = 0; u + p * i < Lh && i <= t; ++i)
            if (t - i < Lx) terms.push_back(i);
        if (terms.empty()) continue;
        if (t >= Lx) std::reverse(terms.begin(), terms.end());
        double acc = 0.0;
        for (long i : terms) acc += h[u + p * i] * x[t - i];
        y[n] += acc;
    }
    return y;
}

}  // namespace

TEST(Polyresample, MatchesScipyUpfirdn) {
    for (const Golden& c : kGolden) {
        auto x = makeDouble({c.Lx, c.sigCols}, c.xr, c.xi);
        auto h = makeDouble({c.Lh, c.filtCols}, c.hr, c.hi);
        auto r = run(x.get(), h.get(), c.p, c.q, c.Lx, c.Lh, c.filtCols, c.sigCols);
        ASSERT_CALL_OK(r);
        const vxArray* y = r.outputs[0].get();
        EXPECT_EQ(dims(y), (std::vector<size_t>{c.rows, c.cols})) << c.name;
        EXPECT_EQ(vxIsComplex(y), !c.yi.empty()) << c.name;
        auto yr = re(y), yi = im(y);
        for (size_t k = 0; k < c.yr.size(); ++k) {
            EXPECT_NEAR(yr[k], c.yr[k], 1e-14) << c.name << " element " << k;
            if (!c.yi.empty()) {
                EXPECT_NEAR(yi[k], c.yi[k], 1e-14) << c.name << " element " << k;
            }
        }
    }
}

TEST(Polyresample, TermOrderOfTheDefinition) {
    // Long filters against short and long signals exercise the start, the
    // full-length run and the tail of every phase; the sums must match the
    // definition's order bit for bit.
    std::mt19937 g(12);
    struct Case {
        size_t Lx, Lh, p, q;
    } cases[] = {{200, 37, 3, 2}, {50, 128, 3, 2}, {9, 64, 5, 3}, {300, 16, 1, 4}, {120, 40, 4, 1}, {77, 23, 7, 11}};
    for (const auto& c : cases) {
        auto xv = uniform(c.Lx, g), hv = uniform(c.Lh, g);
        auto r = run(makeDouble({c.Lx, 1}, xv).get(), makeDouble({c.Lh, 1}, hv).get(), c.p, c.q, c.Lx, c.Lh, 1, 1);
        ASSERT_CALL_OK(r);
        size_t rows = vxGetM(r.outputs[0].get());
        EXPECT_EQ(rows, ((c.Lx - 1) * c.p + c.Lh + c.q - 1) / c.q);
        EXPECT_EQ(re(r.outputs[0].get()), orderedRef(hv, xv, c.p, c.q, rows))
            << "Lx " << c.Lx << " Lh " << c.Lh << " p " << c.p << " q " << c.q;
    }
}

TEST(Polyresample, SimpleFactors) {
    auto x = makeDouble({5, 1}, {1, 2, 3, 4, 5});
    auto one = makeDouble({1, 1}, {1});
    // p = 1, h = 1, q = 2: every other sample.
    auto r = run(x.get(), one.get(), 1, 2, 5, 1, 1, 1);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 3, 5}));
    // p = 3, q = 1, h = 1: two zeros after every sample but the last.
    r = run(x.get(), one.get(), 3, 1, 5, 1, 1, 1);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5}));
    // A length that is a multiple of q gives exactly the quotient: (3-1)*2+2 = 6 over 3.
    r = run(makeDouble({3, 1}, {1, 2, 3}).get(), makeDouble({2, 1}, {1, 1}).get(), 2, 3, 3, 2, 1, 1);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 2}));
    // Scalars may come in any numeric class.
    std::vector<host::Array> in;
    in.push_back(makeDouble({5, 1}, {1, 2, 3, 4, 5}));
    in.push_back(makeDouble({1, 1}, {1}));
    for (const char* s : {"int32(1)", "single(2.9)", "uint8(5)", "1", "logical(1)", "int64(1)"}) in.push_back(lit(s));
    r = call(*mod(), 1, in);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 3, 5}));
}

TEST(Polyresample, OverflowGuard) {
    // One output step spans 8 p q bytes of the filter, beyond the address
    // space for these factors; the guard refuses it before any allocation
    // of that size.
    auto x = makeDouble({1, 1}, {1}), h = makeDouble({1, 1}, {1});
    const double big = 2147483647.0;
    auto r = run(x.get(), h.get(), big, big, 1, 1, 1, 1);
    EXPECT_CALL_ERROR(r, "signal:signal:polyresample:FilterTooLarge");
    EXPECT_EQ(r.errorText, "Filter length is too large - reduce problem complexity.");
    // With p = q = 2^30 the first phase's addresses fit (8 p q = 2^63 past a
    // heap address), but the last phase's reach 2^64 - 2^33 past it: that
    // phase has no outputs and its guard still fails the call.
    const double f = 1073741824.0;
    r = run(x.get(), h.get(), f, f, 1, 1, 1, 1);
    EXPECT_CALL_ERROR(r, "signal:signal:polyresample:FilterTooLarge");
}

TEST(Polyresample, ScalarsOutsideTheIntegerRangeAreRefused) {
    auto x = makeDouble({2, 1}, {1, 2}), h = makeDouble({1, 1}, {1});
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (int slot = 0; slot < 6; ++slot)
        for (double bad : {nan, inf, -inf, 0.0, -1.0, 0.5, 3e9, 1e300}) {
            double v[6] = {1, 1, 2, 1, 1, 1};
            v[slot] = bad;
            auto r = run(x.get(), h.get(), v[0], v[1], v[2], v[3], v[4], v[5]);
            EXPECT_CALL_ERROR(r, "signal:signal:polyresample:InvalidScalar");
            if (slot == 1) {
                EXPECT_EQ(r.errorText, "The downsampling factor must be an integer from 1 to 2147483647.");
            }
        }
    // Truncation toward zero in range is unchanged.
    auto r = run(x.get(), h.get(), 1.9, 1.2, 2.7, 1.5, 1.99, 1.01);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 2}));
}

TEST(Polyresample, SizesBeyondTheArraysAreRefused) {
    // The lengths and column counts come from the caller: a call whose arrays
    // cannot hold them would read outside x or h or write outside Y.
    const char* id = "signal:signal:polyresample:InvalidArgument";
    struct Case {
        const char *x, *h;
        double Lx, Lh, filtCols, sigCols;
        const char* text;
    } cases[] = {
        {"int8([1; 2])", "[1]", 2, 1, 1, 1, "x and h must be double arrays."},
        {"[1; 2]", "single(1)", 2, 1, 1, 1, "x and h must be double arrays."},
        {"[1 2 3 4 5; 1 2 3 4 5]", "[1 2 3]", 2, 1, 3, 5,
         "The numbers of signal and filter columns must be equal or one of them 1."},
        {"[1; 2]", "[1]", 50, 1, 1, 1, "x must hold at least 50 values (signal length times signal columns)."},
        {"[1; 2]", "[1]", 2, 1, 1, 3, "x must hold at least 6 values (signal length times signal columns)."},
        {"[1; 2]", "[1]", 2, 4, 1, 1, "h must hold at least 4 values (filter length times filter columns)."},
        {"[1; 2]", "[1]", 2, 1, 2, 1, "h must hold at least 2 values (filter length times filter columns)."},
    };
    for (const auto& c : cases) {
        auto r = run(lit(c.x).get(), lit(c.h).get(), 1, 1, c.Lx, c.Lh, c.filtCols, c.sigCols);
        EXPECT_CALL_ERROR(r, id) << c.text;
        EXPECT_EQ(r.errorText, c.text);
    }
    std::vector<host::Array> in;
    in.push_back(makeDouble({2, 1}, {1, 2}));
    in.push_back(makeDouble({1, 1}, {1}));
    for (int k = 0; k < 5; ++k) in.push_back(lit("1"));
    auto r = call(*mod(), 1, in);
    EXPECT_CALL_ERROR(r, id);
    EXPECT_EQ(r.errorText, "polyresample needs 8 inputs; 7 were given.");
    in.resize(1);
    r = call(*mod(), 1, in);
    EXPECT_EQ(r.errorText, "polyresample needs 8 inputs; 1 was given.");
}

TEST(Polyresample, ComplexPassesInTheirOrder) {
    // Re Y = -(Im x * Im h) + Re x * Re h and Im Y = Im x * Re h + Re x * Im h,
    // each pass summed by the definition and added in that order.
    std::mt19937 g(13);
    const size_t Lx = 31, Lh = 17, p = 3, q = 2;
    auto xr = uniform(Lx, g), xi = uniform(Lx, g), hr = uniform(Lh, g), hi = uniform(Lh, g);
    auto r = run(makeDouble({Lx, 1}, xr, xi).get(), makeDouble({Lh, 1}, hr, hi).get(), p, q, Lx, Lh, 1, 1);
    ASSERT_CALL_OK(r);
    const size_t rows = vxGetM(r.outputs[0].get());
    auto a = orderedRef(hi, xi, p, q, rows), b = orderedRef(hr, xr, p, q, rows);
    auto c = orderedRef(hr, xi, p, q, rows), d = orderedRef(hi, xr, p, q, rows);
    std::vector<double> wantRe(rows), wantIm(rows);
    for (size_t n = 0; n < rows; ++n) {
        wantRe[n] = -a[n] + b[n];
        wantIm[n] = c[n] + d[n];
    }
    EXPECT_EQ(re(r.outputs[0].get()), wantRe);
    EXPECT_EQ(im(r.outputs[0].get()), wantIm);
}

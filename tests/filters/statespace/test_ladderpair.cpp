// ladderpair and ladderpaircomp through the host: checks, two separately
// simulated allpass lattices combined by beta, the allpass power property,
// streaming through the returned states.
#include <complex>
#include <limits>
#include <random>

#include "calvora_test.h"
#include "statespace_test.h"

using namespace calvora_test;
using statespace_test::emptyDouble;
using statespace_test::randomArray;
using cd = std::complex<double>;

namespace {

// Lists the two modules under test, the id and message each gives when the state length is wrong,
// and whether the combination subtracts; difference also decides whether reference scales the
// input by i/2.
struct Form {
    const char* module;
    const char* lengthId;
    const char* lengthText;
    bool difference;
};
// Every test that loops over kForms runs the sum form (ladderpair) first and the difference form
// (ladderpaircomp) second; EdgeCases and RealScaleLeavesImaginaryPartsAlone pick them by index 0
// and 1.
const Form kForms[] = {
    {"ladderpair", "tapcraft:ladderpair:XtnErr",
     "latticeca: length(zi) must be equal to length(lattice1) + length(lattice2) + 2.", false},
    {"ladderpaircomp", "tapcraft:ladderpaircomp:XtnErr",
     "latticecapc: length(zi) must be equal to length(lattice1) + length(lattice2) + 2.", true},
};

std::shared_ptr<host::Module> mod(const Form& f) { return loadModule(f.module); }

// One allpass lattice with its own delays d[0..N-1]; returns its output.
struct Allpass {
    // k holds the reflection coefficients and d the delays; step indexes d[0..k.size()-1] without
    // checks, so d must be at least as long as k.
    std::vector<cd> k, d;
    // Works top down: g[N] = v, then each g[n] = g[n+1] - k[n] d[n], and the output is
    // conj(k[N-1]) g[N-1] + d[N-1]; for N = 1, k = 0.5, d = 0, v = 1 this gives g = {1, 1}, output
    // 0.5 and new d[0] = 1.
    cd step(cd v) {
        size_t N = k.size();
        // A lattice of order zero returns its input unchanged, which EdgeCases relies on for its
        // closed forms.
        if (N == 0) return v;
        std::vector<cd> g(N + 1);  // forward values, g[N] = v
        g[N] = v;
        for (size_t n = N; n-- > 0;) g[n] = g[n + 1] - k[n] * d[n];
        cd out = std::conj(k[N - 1]) * g[N - 1] + d[N - 1];
        // Runs from the top index down, so each d[n] is still the old delay when d[n+1] reads it;
        // an upward loop would read already updated values.
        for (size_t n = N - 1; n-- > 0;) d[n + 1] = std::conj(k[n]) * g[n] + d[n];
        // d[0] is written last because d[1] above needed its old value.
        d[0] = g[0];
        return out;
    }
};

// Reference over one channel; z is that channel's state column (updated).
std::vector<cd> reference(const Form& f, const std::vector<cd>& k1, const std::vector<cd>& k2, cd beta,
                          const std::vector<cd>& x, std::vector<cd>& z, bool complexInstance) {
    // A state column holds N1 delays of the first lattice, its last output at row N1, N2 delays of
    // the second and its last output at row N1 + N2 + 1, so N1 + N2 + 2 rows, as the length
    // message demands.
    size_t N1 = k1.size(), N2 = k2.size();
    Allpass a1{k1, std::vector<cd>(z.begin(), z.begin() + N1)};
    Allpass a2{k2, std::vector<cd>(z.begin() + N1 + 1, z.begin() + N1 + 1 + N2)};
    // The input scale is i/2 only for the difference form when any operand is complex, otherwise
    // 0.5; EdgeCases checks both branches.
    cd s = f.difference && complexInstance ? cd(0, 0.5) : cd(0.5, 0);
    std::vector<cd> y;
    for (cd xv : x) {
        cd v = s * xv;
        cd o1 = a1.step(v), o2 = a2.step(v);
        // Sum form gives conj(beta) o1 + beta o2, difference form conj(beta) o1 - beta o2.
        y.push_back(f.difference ? std::conj(beta) * o1 - beta * o2 : std::conj(beta) * o1 + beta * o2);
        // The column is rewritten after every sample, so on return z holds the final states the
        // module should give back as Zf; the output rows are only written, never read.
        for (size_t n = 0; n < N1; ++n) z[n] = a1.d[n];
        z[N1] = o1;
        for (size_t n = 0; n < N2; ++n) z[N1 + 1 + n] = a2.d[n];
        z[N1 + N2 + 1] = o2;
    }
    return y;
}

// Compares real and imaginary parts apart; with tol 0.0, as
// EveryInstanceMatchesTwoSeparateLattices passes, each part must match exactly.
void expectNear(const std::vector<cd>& got, const std::vector<cd>& want, double tol, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].real(), want[k].real(), tol) << what << " element " << k;
        EXPECT_NEAR(got[k].imag(), want[k].imag(), tol) << what << " element " << k;
    }
}

}  // namespace

// Each case is wrong in exactly one way, so its message shows which check fires for that input.
TEST(LadderPair, Checks) {
    for (const Form& f : kForms) {
        auto m = mod(f);
        auto k1 = lit("[0.5]"), k2 = lit("[0.25 0.1]"), beta = lit("[1]"), x = lit("[1; 2]");
        // Five rows fit k1 of length 1 and k2 of length 2: 1 + 2 + 2.
        auto zi = lit("[0; 0; 0; 0; 0]");
        // Arrays named in the table live as long as the pool.
        std::vector<host::Array> pool;
        auto L = [&pool](const char* text) {
            pool.push_back(lit(text));
            return static_cast<const vxArray*>(pool.back().get());
        };
        struct Case {
            std::vector<const vxArray*> in;
            int nlhs;
            // id and text are the expected error id and message; nlhs is the number of outputs
            // asked for.
            const char *id, *text;
        } cases[] = {
            {{k1.get(), k2.get(), beta.get(), x.get()}, 2, "XtnErr", "Incorrect number of inputs."},
            {{k1.get(), k2.get(), beta.get(), x.get(), zi.get()}, 3, "XtnErr", "Too many outputs."},
            {{k1.get(), k2.get(), beta.get(), L("[1 2; 3 4]"), zi.get()}, 2, "XtnErr",
             "Dimensions of X and ZI must match."},
            {{k1.get(), k2.get(), beta.get(), x.get(), L("[0; 0; 0; 0]")}, 2, f.lengthId, f.lengthText},
            {{k1.get(), k2.get(), L("complex(1, 1)"), L("complex([1; 2], [0; 0])"),
              L("[0; 0; 0; 0; 0; 0]")},
             2, f.lengthId, f.lengthText},
            {{k1.get(), k2.get(), L("[]"), x.get(), zi.get()}, 2, "XtnErr", "beta must not be empty."},
            {{k1.get(), L("single([0.25 0.1])"), beta.get(), x.get(), zi.get()}, 2, "XtnErr",
             "Inputs must be double arrays."},
            {{k1.get(), k2.get(), beta.get(), L("int16([1; 2])"), zi.get()}, 2, "XtnErr",
             "Inputs must be double arrays."},
        };
        // Each case runs against both modules, so the shared messages must be identical in both.
        for (const auto& c : cases) {
            auto r = m->call(c.nlhs, c.in);
            EXPECT_CALL_ERROR(r, c.id);
            EXPECT_EQ(r.errorText, c.text) << f.module;
        }
        // Without channels the length check does not run.
        EXPECT_CALL_OK(m->call(2, {k1.get(), k2.get(), beta.get(), emptyDouble(4, 0).get(),
                                   emptyDouble(3, 0).get()}));
    }
}

// The expected values come from two separately run Allpass lattices at zero tolerance, so the
// module must match them exactly.
TEST(LadderPair, EveryInstanceMatchesTwoSeparateLattices) {
    std::mt19937 g(3);
    // (coefficients complex, X complex, Zi complex) covering the five instances.
    const bool combos[][3] = {{true, true, false}, {true, false, false}, {false, true, true},
                              {false, false, true}, {false, false, false}};
    for (const Form& f : kForms) {
        auto m = mod(f);
        for (const auto& cb : combos) {
            const size_t N1 = 3, N2 = 2;
            auto k1 = randomArray({1, N1}, cb[0], g, 0.6), k2 = randomArray({N2, 1}, false, g, 0.6);
            auto beta = randomArray({1, 1}, cb[0], g);
            auto x = randomArray({12, 3}, cb[1], g);
            // Seven rows per channel, N1 + N2 + 2, which is why the channel slices below step by
            // 7.
            auto zi = randomArray({N1 + N2 + 2, 3}, cb[2], g);
            auto r = m->call(2, {k1.get(), k2.get(), beta.get(), x.get(), zi.get()});
            ASSERT_CALL_OK(r);
            // The output is complex exactly when any of coefficients, X or Zi is; k2 is always
            // real here.
            bool complexInstance = cb[0] || cb[1] || cb[2];
            EXPECT_EQ(vxIsComplex(r.outputs[0].get()), complexInstance);
            EXPECT_EQ(dims(r.outputs[1].get()), (std::vector<size_t>{N1 + N2 + 2, 3}));
            auto y = cplx(r.outputs[0].get()), zf = cplx(r.outputs[1].get());
            auto xv = cplx(x.get()), zv = cplx(zi.get());
            for (size_t c = 0; c < 3; ++c) {
                // Arrays are column-major, so channel c occupies elements c*12 to c*12 + 11 of X
                // and Y and c*7 to c*7 + 6 of the states.
                std::vector<cd> xc(xv.begin() + c * 12, xv.begin() + (c + 1) * 12);
                std::vector<cd> zc(zv.begin() + c * 7, zv.begin() + (c + 1) * 7);
                // reference updates zc in place, so afterwards it holds the expected final state
                // of channel c.
                auto want = reference(f, cplx(k1.get()), cplx(k2.get()), cplx(beta.get())[0], xc, zc, complexInstance);
                expectNear(std::vector<cd>(y.begin() + c * 12, y.begin() + (c + 1) * 12), want, 0.0,
                           std::string(f.module) + " y");
                expectNear(std::vector<cd>(zf.begin() + c * 7, zf.begin() + (c + 1) * 7), zc, 0.0,
                           std::string(f.module) + " zf");
            }
        }
    }
}

// With beta = 1, |(A1 + A2)/2|^2 + |(A1 - A2)/2|^2 = (|A1|^2 + |A2|^2)/2 = 1 at each frequency, so
// the energies of both impulse responses, summed over both forms, total one.
TEST(LadderPair, SumAndDifferenceArePowerComplementary) {
    // With real stable lattices and beta = 1 the two forms are (A1 + A2)/2 and
    // (A1 - A2)/2 of two allpass responses, so their impulse-response energies
    // add up to one.
    const size_t n = 4000;
    std::vector<double> impulse(n, 0.0);
    impulse[0] = 1.0;
    auto x = makeDouble({n, 1}, impulse);
    auto k1 = lit("[0.6 -0.3 0.2]"), k2 = lit("[-0.5 0.4]"), beta = lit("[1]");
    // Zero states, 3 + 2 + 2 rows, so each form starts from rest and the output is its impulse
    // response.
    auto zi = makeDouble({7, 1}, std::vector<double>(7, 0.0));
    // energy adds up across both forms; only the total is compared with one.
    double energy = 0;
    for (const Form& f : kForms) {
        auto r = mod(f)->call(2, {k1.get(), k2.get(), beta.get(), x.get(), zi.get()});
        ASSERT_CALL_OK(r);
        for (double v : re(r.outputs[0].get())) energy += v * v;
    }
    EXPECT_NEAR(energy, 1.0, 1e-12);
}

// Filters nine rows at once and again as five rows then four, feeding the first call's Zf in as
// Zi; outputs and final states must match exactly.
TEST(LadderPair, StreamContinuesThroughReturnedStates) {
    std::mt19937 g(5);
    for (const Form& f : kForms) {
        auto m = mod(f);
        for (bool cplxCoef : {false, true}) {
            auto k1 = randomArray({1, 2}, cplxCoef, g, 0.7), k2 = randomArray({1, 3}, false, g, 0.7);
            auto beta = randomArray({1, 1}, cplxCoef, g);
            auto x = randomArray({9, 2}, false, g), zi = randomArray({7, 2}, false, g);
            auto whole = m->call(2, {k1.get(), k2.get(), beta.get(), x.get(), zi.get()});
            ASSERT_CALL_OK(whole);
            auto xv = re(x.get());
            std::vector<double> a, b;
            for (size_t c = 0; c < 2; ++c)
                for (size_t k = 0; k < 9; ++k) (k < 5 ? a : b).push_back(xv[c * 9 + k]);
            auto p1 = m->call(2, {k1.get(), k2.get(), beta.get(), makeDouble({5, 2}, a).get(), zi.get()});
            ASSERT_CALL_OK(p1);
            auto p2 = m->call(2, {k1.get(), k2.get(), beta.get(), makeDouble({4, 2}, b).get(), p1.outputs[1].get()});
            ASSERT_CALL_OK(p2);
            auto yw = cplx(whole.outputs[0].get()), y1 = cplx(p1.outputs[0].get()), y2 = cplx(p2.outputs[0].get());
            for (size_t c = 0; c < 2; ++c)
                for (size_t k = 0; k < 9; ++k) EXPECT_EQ(yw[c * 9 + k], k < 5 ? y1[c * 5 + k] : y2[c * 4 + k - 5]);
            EXPECT_EQ(cplx(whole.outputs[1].get()), cplx(p2.outputs[1].get()));
        }
    }
}

// beta = 0.5 + 2i: conj(b) + b = 1 and the sum gives 0.5 x = {0.5, -1}; conj(b) - b = -4i times s
// = i/2 gives 2 for the difference.
TEST(LadderPair, EdgeCases) {
    // Empty lattices pass v through: (conj(b) + b) x / 2 and (conj(b) - b) s x.
    auto empty = lit("[]"), beta = lit("complex(0.5, 2)"), x = lit("[1; -2]"), zi = lit("[0; 0]");
    auto sum = mod(kForms[0])->call(2, {empty.get(), empty.get(), beta.get(), x.get(), zi.get()});
    auto diff = mod(kForms[1])->call(2, {empty.get(), empty.get(), beta.get(), x.get(), zi.get()});
    ASSERT_CALL_OK(sum);
    ASSERT_CALL_OK(diff);
    EXPECT_EQ(cplx(sum.outputs[0].get()), (std::vector<cd>{{0.5, 0}, {-1, 0}}));
    // (conj(b) - b) = -4i, s = i/2: y = 2 x.
    EXPECT_EQ(cplx(diff.outputs[0].get()), (std::vector<cd>{{2, 0}, {-4, 0}}));
    // With no delays both rows of Zf hold the last v = (i/2)(-2) = -i.
    EXPECT_EQ(cplx(diff.outputs[1].get()), (std::vector<cd>{{0, -1}, {0, -1}}));

    // Real coefficients and X with complex Zi: the difference form scales by i/2.
    auto r = mod(kForms[1])->call(2, {empty.get(), empty.get(), lit("[2]").get(), lit("[1]").get(),
                                      lit("complex([0; 0], [0; 0])").get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(cplx(r.outputs[0].get()), (std::vector<cd>{{0, 0}}));
    EXPECT_EQ(cplx(r.outputs[1].get()), (std::vector<cd>{{0, 0.5}, {0, 0.5}}));

    // Equal lattices and halves with beta = 1: the difference is zero and
    // the sum is the single allpass output.
    auto k = lit("[0.3 -0.2]"), one = lit("[1]");
    auto xs = lit("[1; 0.5; -1; 2]"), z0 = makeDouble({6, 1}, std::vector<double>(6, 0.0));
    // With equal lattices o1 = o2, so the difference is zero and the sum is 2 o1; z0 has 2 + 2 + 2
    // rows.
    auto d2 = mod(kForms[1])->call(2, {k.get(), k.get(), one.get(), xs.get(), z0.get()});
    ASSERT_CALL_OK(d2);
    EXPECT_EQ(re(d2.outputs[0].get()), (std::vector<double>{0, 0, 0, 0}));
    auto s2 = mod(kForms[0])->call(2, {k.get(), k.get(), one.get(), xs.get(), z0.get()});
    ASSERT_CALL_OK(s2);
    // Zero delays, matching z0, so ap tracks the first lattice of the sum form.
    Allpass ap{{0.3, -0.2}, {0.0, 0.0}};
    auto ys = re(s2.outputs[0].get());
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(ys[i], ap.step(0.5 * re(xs.get())[i]).real() * 2, 1e-15);

    // X without rows: Y empty like X, Zf equal to Zi and complex when any input is.
    for (const Form& f : kForms) {
        // k1 of length 1 and an empty k2 need 1 + 0 + 2 = 3 state rows; X has two channels and no
        // rows, so no sample runs and Zf keeps Zi's values, complex because beta is.
        auto e = mod(f)->call(2, {lit("[0.5]").get(), empty.get(), lit("complex(1, 1)").get(),
                                  emptyDouble(0, 2).get(), lit("[1 2; 3 4; 5 6]").get()});
        ASSERT_CALL_OK(e);
        EXPECT_EQ(dims(e.outputs[0].get()), (std::vector<size_t>{0, 2}));
        EXPECT_TRUE(vxIsComplex(e.outputs[1].get()));
        // Column-major order of [1 2; 3 4; 5 6].
        EXPECT_EQ(re(e.outputs[1].get()), (std::vector<double>{1, 3, 5, 2, 4, 6}));
    }
}

TEST(LadderPair, RealScaleLeavesImaginaryPartsAlone) {
    // ladderpair scales its input by a real 0.5 in every instance: an
    // infinite real part must not leak a NaN into the imaginary part.
    const double inf = std::numeric_limits<double>::infinity();
    auto empty = lit("[]"), one = lit("[1]");
    // Real X with complex Zi, and complex X with real states.
    auto r = mod(kForms[0])->call(2, {empty.get(), empty.get(), one.get(), lit("[Inf; 2]").get(),
                                      lit("complex([0; 0], [0; 0])").get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(cplx(r.outputs[0].get()), (std::vector<cd>{{inf, 0}, {2, 0}}));
    EXPECT_EQ(cplx(r.outputs[1].get()), (std::vector<cd>{{1, 0}, {1, 0}}));
    r = mod(kForms[0])->call(2, {empty.get(), empty.get(), one.get(), lit("complex([Inf; 2], [1; Inf])").get(),
                                 lit("[0; 0]").get()});
    ASSERT_CALL_OK(r);
    // Inf in one part leaves the other part as given: 1 and 2 pass through.
    EXPECT_EQ(cplx(r.outputs[0].get()), (std::vector<cd>{{inf, 1}, {2, inf}}));
}

TEST(LadderPair, ShapeChecksComeBeforeTheClassAndBetaChecks) {
    // The channel and length checks read only shapes, so they answer first
    // also when an array is of another class or beta is empty.
    for (const Form& f : kForms) {
        auto m = mod(f);
        // X is 1 by 2 int16 and Zi has one column, so the channel check fires before the class
        // check.
        auto r = m->call(2, {lit("[0.5]").get(), lit("[]").get(), lit("[1]").get(), lit("int16([1 2])").get(),
                             lit("[0; 0; 0]").get()});
        EXPECT_CALL_ERROR(r, "XtnErr");
        EXPECT_EQ(r.errorText, "Dimensions of X and ZI must match.");
        // Empty beta with two Zi rows where 1 + 0 + 2 = 3 are needed: the length check fires
        // before the beta check.
        r = m->call(2, {lit("[0.5]").get(), lit("[]").get(), lit("[]").get(), lit("[1; 2]").get(),
                        lit("[0; 0]").get()});
        EXPECT_CALL_ERROR(r, f.lengthId);
        EXPECT_EQ(r.errorText, f.lengthText);
        // A single k1 with too few state rows: the length check fires before the class check.
        r = m->call(2, {lit("single(0.5)").get(), lit("[]").get(), lit("[1]").get(), lit("[1; 2]").get(),
                        lit("[0; 0]").get()});
        EXPECT_CALL_ERROR(r, f.lengthId);
        EXPECT_EQ(r.errorText, f.lengthText);
    }
}

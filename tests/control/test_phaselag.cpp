// phaselag through the host: argument checks in order, closed delay loops
// against the fractional transformation H11 + H12 (Delta^-1 - H22)^-1 H21
// formed with a dense solve, the zero-H22 form, singular loops and large
// exponents.
#include <cmath>
#include <limits>
#include <random>

#include "freq_ref.h"

using namespace calvora_test;
using namespace freqtest;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// Copies the rows x cols submatrix of a whose top-left entry is a(r0, c0) into a new matrix.
Mat block(const Mat& a, int r0, int c0, int rows, int cols) {
    Mat b(rows, cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) b(i, j) = a(r0 + i, c0 + j);
    return b;
}

// The closed loop at s for one page.
Mat closedLoop(const Mat& G, cd s, const std::vector<double>& tau) {
    // G is split as [H11 H12; H21 H22], with the last nd rows and columns as the delay channels.
    // For example, a 4 x 5 page with nd = 2 gives ny = 2, nu = 3, an H11 of 2 x 3 and an H22 of 2
    // x 2.
    const int nd = static_cast<int>(tau.size()), ny = G.r - nd, nu = G.c - nd;
    Mat H11 = block(G, 0, 0, ny, nu), H12 = block(G, 0, nu, ny, nd), H21 = block(G, ny, 0, nd, nu),
        H22 = block(G, ny, nu, nd, nd);
    // Without delays there is no loop to close, so the page itself is the answer.
    if (nd == 0) return H11;
    // K = diag(exp(tau_i s)) plays the role of Delta^-1. The solve forms (K - H22)^-1 H21 without
    // an explicit inverse, e.g. tau = 0.3 and s = 0.5j give K(0,0) = exp(0.15j).
    Mat K = dense::identity(nd);
    for (int i = 0; i < nd; ++i) K(i, i) = std::exp(tau[i] * s);
    return H11 + H12 * solve(K - H22, H21);
}

// Stacks each frequency's matrix as one page of an r x c x nf array. ps must be non-empty and
// every page must match the size of ps[0]. With complexData false the imaginary parts are
// collected but an empty imaginary vector is passed.
host::Array pages(const std::vector<Mat>& ps, bool complexData) {
    const size_t r = ps[0].r, c = ps[0].c, nf = ps.size();
    std::vector<double> re, im;
    for (const Mat& p : ps)
        for (cd v : p.v) {
            re.push_back(v.real());
            im.push_back(v.imag());
        }
    return makeDouble({r, c, nf}, re, complexData ? im : std::vector<double>{});
}

// Builds an n x 1 column from v, and drops the imaginary parts when complexData is false.
host::Array column(const std::vector<cd>& v, bool complexData) {
    std::vector<double> re, im;
    for (cd x : v) {
        re.push_back(x.real());
        im.push_back(x.imag());
    }
    return makeDouble({v.size(), 1}, re, complexData ? im : std::vector<double>{});
}

// Loads the module on every call and asks for one output. The arguments go in the order pages,
// frequencies (always sent complex), then delays (sent real).
host::CallResult callPhaselag(const std::vector<Mat>& ps, const std::vector<cd>& s,
                              const std::vector<double>& tau, bool complexData = true) {
    auto mod = loadModule("phaselag");
    std::vector<host::Array> args;
    args.push_back(pages(ps, complexData));
    args.push_back(column(s, true));
    // The real delays are widened to complex only so that column can be reused; the false flag
    // then discards the zero imaginary parts.
    std::vector<cd> t(tau.begin(), tau.end());
    args.push_back(column(t, false));
    return call(*mod, 1, args);
}

}  // namespace

TEST(Phaselag, ArgumentChecksInOrder) {
    struct Case {
        std::vector<std::string> in;
        int nlhs;
        std::string id, text;
    };
    // Each case breaks one check and must report the listed identifier and exact message. The
    // first case has valid inputs but asks for two outputs.
    const std::vector<Case> cases = {
        {{"1", "1", "[]"}, 2, "Control:analysis:phaselag1",
         "The \"phaselag\" command expects at most one output argument."},
        {{"1", "1"}, 1, "Control:analysis:phaselag2", "The \"phaselag\" command expects three input arguments."},
        {{"1", "1", "1", "1"}, 1, "Control:analysis:phaselag2",
         "The \"phaselag\" command expects three input arguments."},
        {{"reshape([1 2 3 4], [1 1 2 2])", "[1 2 3 4]", "[]"}, 1, "Control:analysis:phaselag3",
         "The first argument of the \"phaselag\" command must be a 3D array."},
        {{"[1 2; 3 4]", "[1 2]", "[]"}, 1, "Control:analysis:phaselag4",
         "The first and second arguments of the \"phaselag\" command have incompatible sizes."},
        {{"single(1)", "1", "[]"}, 1, "Control:analysis:phaselag8",
         "The arguments of the \"phaselag\" command must be double arrays."},
        {{"1", "int8(1)", "[]"}, 1, "Control:analysis:phaselag8",
         "The arguments of the \"phaselag\" command must be double arrays."},
        {{"1", "1", "{}"}, 1, "Control:analysis:phaselag8",
         "The arguments of the \"phaselag\" command must be double arrays."},
        {{"[1 2]", "1", "[1 1]"}, 1, "Control:analysis:phaselag7",
         "The number of delays exceeds the size of the first argument of the \"phaselag\" command."},
        {{"reshape([1 2], [1 1 2])", "[1 Inf]", "[]"}, 1, "Control:analysis:phaselag5",
         "The second argument of the \"phaselag\" command must be a vector of finite frequencies."},
        {{"1", "complex(0, NaN)", "[]"}, 1, "Control:analysis:phaselag5",
         "The second argument of the \"phaselag\" command must be a vector of finite frequencies."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = callLit("phaselag", c.in, c.nlhs);
        EXPECT_CALL_ERROR(r, c.id);
        EXPECT_EQ(r.errorText, c.text);
    }
}

TEST(Phaselag, ClosedLoopsAgreeWithFractionalTransformation) {
    // A fixed seed makes the random pages the same on every run.
    std::mt19937 g(21);
    const std::vector<cd> s = {{0, 0.5}, {0.1, 2}, {-0.2, 7}};
    // A delay of length 0 is the algebraic loop through H22 (exp(0 s) = 1).
    for (double second : {1.1, 0.0})
    for (int nd : {1, 2, 3})
        for (bool zeroH22 : {false, true}) {
            SCOPED_TRACE("nd " + std::to_string(nd) + (zeroH22 ? " zero H22" : "") + " tau2 " + std::to_string(second));
            const int ny = 2, nu = 3;
            std::vector<double> tau = {0.3, second, 0.05};
            // The delay list is cut to nd entries, so with nd = 1 the value of second is unused
            // and the zero-delay loop is exercised only for nd of 2 or 3.
            tau.resize(nd);
            std::vector<Mat> ps;
            for (size_t f = 0; f < s.size(); ++f) {
                // Each frequency gets its own random (ny + nd) x (nu + nd) page.
                Mat G = dense::random(g, ny + nd, nu + nd, true);
                if (zeroH22)
                    for (int j = 0; j < nd; ++j)
                        for (int i = 0; i < nd; ++i) G(ny + i, nu + j) = 0.0;
                ps.push_back(G);
            }
            auto r = callPhaselag(ps, s, tau);
            ASSERT_CALL_OK(r);
            // The result keeps ny x nu per page with one page per frequency: 2 x 3 x 3.
            EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{2, 3, 3}));
            for (size_t f = 0; f < s.size(); ++f) {
                Mat want = closedLoop(ps[f], s[f], tau);
                // Each page is compared with the dense-solve reference, passing the largest
                // magnitude in want as the scale for the 1e-12 tolerance.
                EXPECT_TRUE(near(page(r.outputs[0].get(), f), want, 1e-12, dense::maxAbs(want)))
                    << "page " << f;
            }
        }
}

TEST(Phaselag, ClosedFormsAndSingularLoops) {
    // No delays: the output is H, real when H is real.
    auto r = callLit("phaselag", {"reshape([1 2 3 4], [2 1 2])", "complex([0 0], [1 2])", "[]"}, 1);
    ASSERT_CALL_OK(r);
    EXPECT_FALSE(vxIsComplex(r.outputs[0].get()));
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 2, 3, 4}));
    // One delay, H22 = 0, s = j w: F = H11 + H12 exp(-j w tau) H21.
    const double w = 1.3, tau = 0.7;
    r = callLit("phaselag", {"[0.5 2; 3 0]", "complex(0, 1.3)", "0.7"}, 1);
    ASSERT_CALL_OK(r);
    // Here H11 = 0.5, H12 = 2, H21 = 3 and H22 = 0, so F = 0.5 + 6 exp(-0.91j).
    cd want = 0.5 + 2.0 * std::exp(cd(0, -w * tau)) * 3.0;
    EXPECT_NEAR(std::abs(cplx(r.outputs[0].get())[0] - want), 0.0, 1e-15);
    // One delay with H22 = exp(tau s) exactly (H22 = 1, s = 0): +Inf.
    r = callLit("phaselag", {"[0.5 2; 3 1]", "0", "0.7"}, 1);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(cplx(r.outputs[0].get())[0], cd(inf, 0));
    // Two delays with H22 - diag(exp(tau s)) singular: +Inf page, the next page finite.
    r = callLit("phaselag",
                {"reshape([1 1 1  1 1 0  1 0 1  2 1 1  1 1 0  1 0 1], [3 3 2])", "[0 1]", "[2 3]"}, 1);
    ASSERT_CALL_OK(r);
    auto F = cplx(r.outputs[0].get());
    EXPECT_EQ(F[0], cd(inf, 0));
    EXPECT_TRUE(std::isfinite(F[1].real()));
    // tau sigma = 709.5, above the split threshold of 709: exp(tau s) formed
    // as (cos * e) * e with e = exp(354.75). H22 = 0, so F = H12 H21 exp(-tau s).
    const double phi = 0.25;
    r = callLit("phaselag", {"[0 1e300; 1 0]", "complex(709.5, 0.25)", "1"}, 1);
    ASSERT_CALL_OK(r);
    auto v = cplx(r.outputs[0].get())[0];
    // Here H11 = 0, H12 = 1e300, H21 = 1 and tau = 1, so F is about 7.4e-9 with phase -0.25,
    // checked to a relative 1e-12.
    cd expected = 1e300 * std::exp(-709.5) * cd(std::cos(phi), -std::sin(phi));
    EXPECT_NEAR(std::abs(v - expected), 0.0, 1e-12 * std::abs(expected));
}

// statefreq through the host: argument checks in order, responses at lists
// of points against dense solves (real and complex data, with and without E,
// B or C omitted, both solve sides, models already in Hessenberg form), and
// the fixed outcomes of NaN, infinite and singular points.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "freq_ref.h"

using namespace calvora_test;
using namespace freqtest;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// Holds the five matrices in the order statefreq takes them. responseOf treats B, C and D as
// omitted when both of their sizes are zero, and treats E as omitted when it has no rows.
struct Model {
    Mat A, B, C, D, E;  // 0 x 0: not given
};

// Each matrix is converted with the same complexData setting. The points go as a real row whenever
// every imaginary part is zero, even when complexData is true. The default of three outputs asks
// for the response, the flag and the norms.
host::CallResult callStatefreq(const Model& md, const std::vector<cd>& points, bool complexData,
                               int nlhs = 3) {
    auto mod = loadModule("statefreq");
    std::vector<host::Array> args;
    for (const Mat* m : {&md.A, &md.B, &md.C, &md.D, &md.E}) args.push_back(dense::toArray(*m, complexData));
    Mat s(1, static_cast<int>(points.size()));
    bool complexPoints = false;
    for (size_t f = 0; f < points.size(); ++f) {
        s.v[f] = points[f];
        complexPoints |= points[f].imag() != 0.0;
    }
    args.push_back(dense::toArray(s, complexPoints));
    return call(*mod, nlhs, args);
}

// Reference response C (sE - A)^-1 B + D from a dense solve. An identity of order n stands in for
// a missing E, B or C, so a missing B makes the model n inputs wide. D is added only when given.
Mat responseOf(const Model& md, cd s) {
    const int n = md.A.r;
    Mat E = md.E.r ? md.E : dense::identity(n);
    Mat B = md.B.r || md.B.c ? md.B : dense::identity(n);
    Mat C = md.C.r || md.C.c ? md.C : dense::identity(n);
    Mat K = s * E - md.A;
    Mat H = C * solve(K, B);
    return md.D.r || md.D.c ? H + md.D : H;
}

// Each page f is compared with the reference, within 1e-10 times its largest entry. The third
// output is compared with the reference's Frobenius norm. The flag must stay false, so callers
// must keep every point off the eigenvalues of the pencil.
void expectResponses(const Model& md, const std::vector<cd>& points, bool complexData) {
    auto r = callStatefreq(md, points, complexData);
    ASSERT_CALL_OK(r);
    const vxArray* H = r.outputs[0].get();
    EXPECT_FALSE(vxIsLogicalScalarTrue(r.outputs[1].get()));
    auto norms = re(r.outputs[2].get());
    for (size_t f = 0; f < points.size(); ++f) {
        Mat want = responseOf(md, points[f]);
        Mat got = page(H, f);
        EXPECT_TRUE(near(got, want, 1e-10, dense::maxAbs(want))) << "point " << f;
        double fro = 0;
        // std::norm is the squared modulus, so fro is the squared Frobenius norm before the sqrt
        // below.
        for (auto v : want.v) fro += std::norm(v);
        EXPECT_NEAR(norms[f], std::sqrt(fro), 1e-10 * std::sqrt(fro)) << "point " << f;
    }
}

}  // namespace

TEST(Statefreq, ArgumentChecksInOrder) {
    const std::string SM = "control:SizeMismatch", IA = "control:InputArguments";
    struct Case {
        std::vector<std::string> in;
        int nlhs;
        std::string id, text;
    };
    // A valid call: 2 x 2 A, 2 x 1 B, 1 x 2 C, scalar D, no E, one point. with() changes one
    // argument, so each case breaks exactly one check.
    const std::vector<std::string> ok = {"[1 2; 3 4]", "[1; 2]", "[1 2]", "0", "[]", "1"};
    auto with = [&](int pos, const std::string& v) {
        auto in = ok;
        in[pos] = v;
        return in;
    };
    // Listed in the order the checks run: output count, input counts, then shapes. The first case
    // shows that four outputs are too many.
    const std::vector<Case> cases = {
        {ok, 4, "Calvora:maxlhs", ""},
        {{"1", "1", "1", "1", "1", "1", "1"}, 1, "Calvora:maxrhs", ""},
        {{"1", "1", "1", "1", "1"}, 1, "Calvora:minrhs", ""},
        {with(0, "[1 2 3; 4 5 6]"), 1, SM, "A matrix must be square."},
        {with(1, "[1; 2; 3]"), 1, SM, "A and B must have the same number of rows."},
        {with(2, "[1 2 3]"), 1, SM, "A and C must have the same number of columns."},
        {{"[1 2; 3 4]", "[]", "[]", "[]", "[]", "1"}, 1, IA, "Either B or C must be defined."},
        {with(3, "[0; 0]"), 1, SM, "C and D must have the same number of rows."},
        {with(3, "[0 0]"), 1, SM, "B and D must have the same number of columns."},
        {with(4, "[1 0 0; 0 1 0]"), 1, SM, "E matrix must be square."},
        {with(4, "[1 0 0; 0 1 0; 0 0 1]"), 1, SM, "A and E matrices must be of the same size."},
        {with(4, "empty(2, 0)"), 1, SM, "E matrix must be square."},
        {with(2, "{1}"), 1, "Calvora:host:conversion", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " " + c.text);
        auto r = callLit("statefreq", c.in, c.nlhs);
        EXPECT_CALL_ERROR(r, c.id);
        // Host-level errors carry an id but no checked text.
        if (!c.text.empty()) {
            EXPECT_EQ(r.errorText, c.text);
        }
    }
}

TEST(Statefreq, ResponsesAgreeWithDenseSolves) {
    std::mt19937 g(3);
    const std::vector<cd> points = {{0, 1}, {0.5, -2}, {0, 0}, {-0.3, 0.7}, {2, 0}};
    struct Shape {
        int n, m, p;
        bool omitB, omitC, withE, hessenberg;
    };
    // The mode comments follow from p against m after substitution. For example {4, 0, 2, B
    // omitted} has m = 4 and p = 2, so p < m.
    const Shape shapes[] = {
        {4, 2, 3, false, false, false, false},  // right mode
        {4, 3, 1, false, false, false, false},  // left mode (p < m)
        {5, 2, 2, false, false, true, false},
        {5, 3, 2, false, false, true, false},
        {4, 0, 2, true, false, false, false},   // B = I, left mode
        {4, 2, 0, false, true, false, false},   // C = I, right mode
        {4, 0, 3, true, false, true, false},
        {4, 2, 0, false, true, true, false},
        {5, 2, 3, false, false, false, true},   // no reduction
        {5, 3, 1, false, false, true, true},
        {4, 0, 2, true, false, false, true},    // B = I without reduction
        {4, 2, 0, false, true, true, true},     // C = I without reduction
        {1, 1, 1, false, false, false, false},
    };
    for (bool complexData : {false, true})
        for (const Shape& sh : shapes) {
            SCOPED_TRACE("n " + std::to_string(sh.n) + " m " + std::to_string(sh.m) + " p " +
                         std::to_string(sh.p) + (sh.omitB ? " B=I" : "") + (sh.omitC ? " C=I" : "") +
                         (sh.withE ? " E" : "") + (sh.hessenberg ? " Hessenberg" : "") +
                         (complexData ? " complex" : " real"));
            Model md;
            md.A = dense::random(g, sh.n, sh.n, complexData);
            // Input and output counts after an omitted B or C becomes the identity, so D is p x m
            // as responseOf expects.
            const int m = sh.omitB ? sh.n : sh.m, p = sh.omitC ? sh.n : sh.p;
            md.B = sh.omitB ? Mat(0, 0) : dense::random(g, sh.n, m, complexData);
            md.C = sh.omitC ? Mat(0, 0) : dense::random(g, p, sh.n, complexData);
            md.D = dense::random(g, p, m, complexData);
            // E is kept near the identity by scaling the random part by 0.4.
            if (sh.withE) md.E = dense::identity(sh.n) + cd(0.4, 0) * dense::random(g, sh.n, sh.n, complexData);
            // Entries below the first subdiagonal are cleared, which leaves A, and E when given,
            // upper Hessenberg.
            if (sh.hessenberg) {
                for (int j = 0; j < sh.n; ++j)
                    for (int i = j + 2; i < sh.n; ++i) {
                        md.A(i, j) = 0.0;
                        if (sh.withE) md.E(i, j) = 0.0;
                    }
            }
            expectResponses(md, points, complexData);
            // Without D as well.
            md.D = Mat(0, 0);
            expectResponses(md, {points[0], points[3]}, complexData);
        }
}

TEST(Statefreq, SpecialPoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Diagonal A with eigenvalues -1 and -2, E not given.
    Model md{Mat(2, 2), Mat(2, 1), Mat(1, 2), Mat(1, 1), Mat(0, 0)};
    md.A(0, 0) = -1.0;
    md.A(1, 1) = -2.0;
    md.B(0, 0) = 1.0;
    md.B(1, 0) = 1.0;
    md.C(0, 0) = 1.0;
    md.C(0, 1) = 2.0;
    md.D(0, 0) = cd(3.0, 4.0);
    // The four points are: -1, an eigenvalue; a NaN real part; an infinite imaginary part; and the
    // ordinary point i.
    auto r = callStatefreq(md, {{-1, 0}, {nan, 1}, {1, inf}, {0, 1}}, true);
    ASSERT_CALL_OK(r);
    auto H = cplx(r.outputs[0].get());
    auto norms = re(r.outputs[2].get());
    EXPECT_TRUE(vxIsLogicalScalarTrue(r.outputs[1].get()));
    // At the eigenvalue the page is +Inf with a zero imaginary part and the norm is Inf. This
    // point is what sets the flag checked above.
    EXPECT_EQ(H[0], cd(inf, 0));
    EXPECT_EQ(norms[0], inf);
    uint64_t bits;
    // A NaN point gives the negative quiet NaN pattern in the real part, a zero imaginary part and
    // a NaN norm.
    double nanPart = H[1].real();
    std::memcpy(&bits, &nanPart, sizeof bits);
    EXPECT_EQ(bits, 0xFFF8000000000000ULL);
    EXPECT_EQ(H[1].imag(), 0.0);
    EXPECT_TRUE(std::isnan(norms[1]));
    // Without E an infinite point gives D exactly, whose norm is |3 + 4i| = 5.
    EXPECT_EQ(H[2], cd(3, 4));
    EXPECT_EQ(norms[2], 5.0);
    // At s = i the factors are s + 1 = 1 + i and s + 2 = 2 + i.
    cd want = md.D(0, 0) + 1.0 / cd(1, 1) + 2.0 / cd(2, 1);
    EXPECT_NEAR(std::abs(H[3] - want), 0.0, 1e-14);

    // NaN point alone: the flag stays false.
    r = callStatefreq(md, {{0, nan}}, false, 2);
    ASSERT_CALL_OK(r);
    EXPECT_FALSE(vxIsLogicalScalarTrue(r.outputs[1].get()));

    // Infinite point with E: the response at a large real point, here the
    // finite limit D + C E^-1 ... -> D for a regular pencil with invertible E.
    md.E = Mat(2, 2);
    md.E(0, 0) = 2.0;
    md.E(1, 1) = 0.5;
    r = callStatefreq(md, {{-inf, 0}}, true);
    ASSERT_CALL_OK(r);
    H = cplx(r.outputs[0].get());
    EXPECT_TRUE(std::isfinite(H[0].real()));
    EXPECT_NEAR(std::abs(H[0] - md.D(0, 0)), 0.0, 1e-12);
    EXPECT_FALSE(vxIsLogicalScalarTrue(r.outputs[1].get()));
}

TEST(Statefreq, RealResultsAndEmptyModels) {
    // A real model at real points: real result (imaginary part released).
    auto r = callLit("statefreq", {"[-1 1; 0 -3]", "[1; 1]", "[1 0]", "0.5", "[]", "[0 1 2]"}, 1);
    ASSERT_CALL_OK(r);
    EXPECT_FALSE(vxIsComplex(r.outputs[0].get()));
    // Pages are p x m x points, here 1 x 1 x 3.
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{1, 1, 3}));
    auto h = re(r.outputs[0].get());
    for (int f = 0; f < 3; ++f) {
        double s = f;
        double want = 0.5 + (1.0 / (s + 3) + 1.0) / (s + 1);
        EXPECT_NEAR(h[f], want, 1e-14);
    }
    // n = 0: every page is D, NaN points included; the norm is that of D.
    r = callLit("statefreq", {"[]", "empty(0, 2)", "empty(1, 0)", "[3 4]", "[]", "[NaN 1]"}, 3);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{3, 4, 3, 4}));
    EXPECT_EQ(re(r.outputs[2].get()), (std::vector<double>{5, 5}));
    EXPECT_FALSE(vxIsLogicalScalarTrue(r.outputs[1].get()));
    // No outputs of the model (p = 0): an empty response.
    r = callLit("statefreq", {"-1", "1", "empty(0, 1)", "[]", "[]", "[1 2]"}, 3);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(re(r.outputs[2].get()), (std::vector<double>{0, 0}));
    // Other numeric classes are converted.
    r = callLit("statefreq", {"int8(-2)", "single(1)", "1", "[]", "[]", "int16(0)"}, 1);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{0.5}));
}

// axbsolve, gramsolve and gramfactor through the host: argument checks in
// their order, solutions against the Kronecker-product linear system and by
// residual, closed forms for 1 x 1 data, singular and unstable cases.
#include <random>
#include <tuple>

#include "calvora_test.h"
#include "dense_ref.h"

using namespace calvora_test;
using dense::callLit;
using dense::cd;
using dense::Mat;

namespace {

// One argument-check case: module name, literal inputs, output count, and the identifier and text
// the error must carry.
struct CheckCase {
    std::string fn;
    std::vector<std::string> in;
    int nlhs;
    std::string id, text;
};

// Loads fn, passes the domain as a quoted character literal ahead of the matrices, and asks for
// one output.
host::CallResult callMats(const std::string& fn, const std::string& domain,
                          const std::vector<std::pair<Mat, bool>>& mats) {
    auto m = loadModule(fn);
    std::vector<host::Array> args;
    args.push_back(lit("'" + domain + "'"));
    // Each matrix carries its own complex flag to dense::toArray; the E matrices are always passed
    // with false, even in complex runs.
    for (const auto& [a, complex] : mats) args.push_back(dense::toArray(a, complex));
    return call(*m, 1, args);
}

// Relative residual of an equation: ||lhs - rhs|| / (scale), scale the sum
// of the norms of the terms.
double relative(const Mat& residual, double scale) { return dense::maxAbs(residual) / std::max(scale, 1e-300); }

// An exact test: each entry below the diagonal must be exactly zero, not merely small.
bool isUpperTriangular(const Mat& r) {
    for (int j = 0; j < r.c; ++j)
        for (int i = j + 1; i < r.r; ++i)
            if (r(i, j) != cd(0, 0)) return false;
    return true;
}

}  // namespace

TEST(MatrixEquations, ArgumentChecksInOrder) {
    const std::string IA = "control:InputArguments", OA = "control:OutputArguments";
    const std::string four = "Four inputs required.", one = "One output required.";
    const std::string chr = "First argument must be a character.";
    const std::string cplxE = "Cannot solve equation with complex data and E matrix.";
    const std::string cls = "Input matrices must be of class double.";
    // Count and domain errors use control:InputArguments and a bad output count uses
    // control:OutputArguments, while each shape error has its own Control:foundation id. The
    // domain must be uppercase 'C' or 'D': 'c', 'd', 'X' and the empty string are refused.
    // gramsolve's domain text ends in a period and the other two do not, and the comparison is
    // exact. In gramsolve and gramfactor the third input [] means no E. gramfactor's B is p x n
    // here, as in the factor tests below, and [1; 2] against a 2 x 2 A draws gramfactor3.
    const std::vector<CheckCase> cases = {
        // axbsolve
        {"axbsolve", {"'C'", "1", "1"}, 1, IA, four},
        {"axbsolve", {"'C'", "1", "1", "1", "1"}, 1, IA, four},
        {"axbsolve", {"'C'", "1", "1", "1"}, 2, OA, one},
        {"axbsolve", {"1", "1", "1", "1"}, 1, IA, chr},
        {"axbsolve", {"'c'", "1", "1", "1"}, 1, IA, "Domain must be 'C' or 'D'"},
        {"axbsolve", {"''", "1", "1", "1"}, 1, IA, "Domain must be 'C' or 'D'"},
        {"axbsolve", {"'C'", "[1 2]", "1", "1"}, 1, "Control:foundation:axbsolve1", "A and B must be square matrices."},
        {"axbsolve", {"'C'", "1", "[1; 2]", "1"}, 1, "Control:foundation:axbsolve1", "A and B must be square matrices."},
        {"axbsolve", {"'C'", "[1 0; 0 1]", "1", "[1 2; 3 4]"}, 1, "Control:foundation:axbsolve2", "Dimensions of A, B, and C matrices must agree."},
        {"axbsolve", {"'C'", "[1 0; 0 1]", "1", "[1 2]"}, 1, "Control:foundation:axbsolve2", "Dimensions of A, B, and C matrices must agree."},
        {"axbsolve", {"'D'", "int8(1)", "1", "1"}, 1, IA, cls},
        {"axbsolve", {"'D'", "1", "single(1)", "1"}, 1, IA, cls},
        {"axbsolve", {"'D'", "1", "1", "{1}"}, 1, IA, cls},
        // gramsolve
        {"gramsolve", {"'C'", "1", "[]"}, 1, IA, four},
        {"gramsolve", {"'C'", "1", "[]", "1"}, 2, OA, one},
        {"gramsolve", {"int8(67)", "1", "[]", "1"}, 1, IA, chr},
        {"gramsolve", {"'X'", "1", "[]", "1"}, 1, IA, "Domain must be 'C' or 'D'."},
        {"gramsolve", {"'C'", "[1 2]", "[]", "1"}, 1, "Control:foundation:gramsolve1", "A and C must be square matrices of the same size."},
        {"gramsolve", {"'C'", "1", "[1 2]", "1"}, 1, "Control:foundation:gramsolve2", "A and E must be square matrices of the same size."},
        {"gramsolve", {"'C'", "1", "[1 0; 0 1]", "1"}, 1, "Control:foundation:gramsolve2", "A and E must be square matrices of the same size."},
        {"gramsolve", {"'C'", "1", "[]", "[1 2]"}, 1, "Control:foundation:gramsolve1", "A and C must be square matrices of the same size."},
        {"gramsolve", {"'C'", "1", "[]", "[1 0; 0 1]"}, 1, "Control:foundation:gramsolve1", "A and C must be square matrices of the same size."},
        {"gramsolve", {"'C'", "complex(1, 1)", "2", "1"}, 1, IA, cplxE},
        {"gramsolve", {"'C'", "1", "2", "complex(1, 1)"}, 1, IA, cplxE},
        {"gramsolve", {"'C'", "1", "complex(2, 1)", "1"}, 1, IA, cplxE},
        {"gramsolve", {"'C'", "1", "int16(2)", "1"}, 1, IA, cls},
        {"gramsolve", {"'C'", "logical(1)", "[]", "1"}, 1, IA, cls},
        // gramfactor
        {"gramfactor", {"'C'", "1", "[]", "1", "1"}, 1, IA, four},
        {"gramfactor", {"'C'", "1", "[]", "1"}, 3, OA, one},
        {"gramfactor", {"{1}", "1", "[]", "1"}, 1, IA, chr},
        {"gramfactor", {"'d'", "1", "[]", "1"}, 1, IA, "Domain must be 'C' or 'D'"},
        {"gramfactor", {"'C'", "[1 2]", "[]", "1"}, 1, "Control:foundation:gramfactor1", "A matrix must be square."},
        {"gramfactor", {"'C'", "[1 0; 0 1]", "1", "[1 2]"}, 1, "Control:foundation:gramfactor2", "A and E must be square matrices of the same size."},
        {"gramfactor", {"'C'", "[1 0; 0 1]", "[1 2; 3 4; 5 6]", "[1 2]"}, 1, "Control:foundation:gramfactor2", "A and E must be square matrices of the same size."},
        {"gramfactor", {"'C'", "[1 0; 0 1]", "[]", "[1; 2]"}, 1, "Control:foundation:gramfactor3", "A and B must have the same number of rows."},
        {"gramfactor", {"'C'", "complex(-1, 1)", "1", "1"}, 1, IA, cplxE},
        {"gramfactor", {"'C'", "-1", "1", "complex(1, 1)"}, 1, IA, cplxE},
        {"gramfactor", {"'C'", "-1", "complex(1, 1)", "1"}, 1, IA, cplxE},
        {"gramfactor", {"'C'", "-1", "[]", "uint8(1)"}, 1, IA, cls},
    };
    // Both the identifier and the full text must match exactly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fn + " case with " + std::to_string(c.in.size()) + " inputs, id " + c.id);
        auto r = callLit(c.fn, c.in, c.nlhs);
        EXPECT_CALL_ERROR(r, c.id);
        EXPECT_EQ(r.errorText, c.text);
    }
}

TEST(MatrixEquations, DomainTakesOnlyTheFirstCharacterAndNoOutputIsAccepted) {
    // Domain 'Cx' is read as 'C', so 2x + x3 = 10 gives x = 2, and nlhs 0 still yields one output.
    auto r = callLit("axbsolve", {"'Cx'", "2", "3", "10"}, 0);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), std::vector<double>{2.0});
}

TEST(Axbsolve, MatchesTheKroneckerSystem) {
    std::mt19937 g(11);
    for (bool complex : {false, true})
        for (const char* domain : {"C", "D"})
            for (auto [nA, nB] : {std::pair{1, 1}, {3, 2}, {2, 5}, {6, 6}}) {
                SCOPED_TRACE(std::string(domain) + (complex ? " complex " : " real ") +
                             std::to_string(nA) + "x" + std::to_string(nB));
                // A is nA x nA, B is nB x nB and C is nA x nB; pairs with nA different from nB
                // check that the two sides are kept apart.
                Mat A = dense::random(g, nA, nA, complex), B = dense::random(g, nB, nB, complex);
                Mat C = dense::random(g, nA, nB, complex);
                auto r = callMats("axbsolve", domain, {{A, complex}, {B, complex}, {C, complex}});
                ASSERT_CALL_OK(r);
                // The output is complex exactly when the inputs are.
                EXPECT_EQ(vxIsComplex(r.outputs[0].get()), complex);
                Mat X = dense::fromArray(r.outputs[0].get());
                // Each pair lists the left and right factors of one term: 'C' is AX + XB = C, the
                // sum A X I + I X B, and 'D' is AXB + X = C, the sum A X B + I X I; kroneckerSolve
                // solves the vectorised form of such a sum.
                Mat ref = std::string(domain) == "C"
                              ? dense::kroneckerSolve({{A, dense::identity(nB)}, {dense::identity(nA), B}}, C)
                              : dense::kroneckerSolve({{A, B}, {dense::identity(nA), dense::identity(nB)}}, C);
                EXPECT_LE(relative(X - ref, dense::maxAbs(ref)), 1e-10);
            }
}

TEST(Axbsolve, SmallResidualAtSize50AndMixedRealComplex) {
    std::mt19937 g(12);
    for (bool complexC : {false, true})
        for (const char* domain : {"C", "D"}) {
            SCOPED_TRACE(domain);
            // Real A and B; C real or complex (then the complex road is taken).
            Mat A = dense::random(g, 50, 50, false), B = dense::random(g, 40, 40, false);
            Mat C = dense::random(g, 50, 40, complexC);
            auto r = callMats("axbsolve", domain, {{A, false}, {B, false}, {C, complexC}});
            ASSERT_CALL_OK(r);
            EXPECT_EQ(vxIsComplex(r.outputs[0].get()), complexC);
            Mat X = dense::fromArray(r.outputs[0].get());
            // Checked by residual rather than by the Kronecker system, which would here be of
            // order 50 * 40 = 2000.
            Mat lhs = std::string(domain) == "C" ? A * X + X * B : A * X * B + X;
            // Scale: the largest entry of C plus a bound on the largest entry of A X, 50 terms of
            // |A| |X|; for 'D' that bound is carried through B by 40 more terms of |B|.
            double scale = dense::maxAbs(C) + dense::maxAbs(A) * dense::maxAbs(X) * 50 * (std::string(domain) == "C" ? 1 : dense::maxAbs(B) * 40);
            EXPECT_LE(relative(lhs - C, scale), 1e-12);
        }
}

TEST(Axbsolve, ClosedFormsEmptyAndSingular) {
    struct Case { std::string domain, a, b, c; cd x; };
    // 'C': (2 + 3) x = 10 gives 2; 'D': 2 x 3 + x = 7x = 14 gives 2; complex 'C': (1 + 2i + 3) x =
    // 8 + 4i gives 2; complex 'D': x = 5 / (ab + 1) with ab = (1 + 2i) i = -2 + i.
    for (const auto& c : std::vector<Case>{
             {"C", "2", "3", "10", 2.0},
             {"D", "2", "3", "14", 2.0},
             {"C", "complex(1, 2)", "3", "complex(8, 4)", cd(8, 4) / cd(4, 2)},
             {"D", "complex(1, 2)", "complex(0, 1)", "5", cd(5) / (cd(1, 2) * cd(0, 1) + 1.0)}}) {
        SCOPED_TRACE(c.domain + " " + c.a);
        auto r = callLit("axbsolve", {"'" + c.domain + "'", c.a, c.b, c.c});
        ASSERT_CALL_OK(r);
        EXPECT_NEAR(std::abs(cplx(r.outputs[0].get())[0] - c.x), 0.0, 1e-14);
    }
    // A 0 x 0 A with a 2 x 2 B gives a 0 x 2 solution, real here.
    auto r = callLit("axbsolve", {"'C'", "empty(0, 0)", "[1 2; 3 4]", "empty(0, 2)"});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 2}));
    EXPECT_FALSE(vxIsComplex(r.outputs[0].get()));
    // A complex B keeps the empty result complex.
    r = callLit("axbsolve", {"'D'", "empty(0, 0)", "complex([1 2; 3 4], [1 0; 0 1])", "empty(0, 2)"});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(r.outputs[0]->complexFlag, true);

    // Each case makes the Sylvester operator singular: for 'C' an eigenvalue of A plus one of B is
    // zero (1 - 1, then 2 and -2, then i - i); for 'D' a product of them equals -1 (i times i).
    for (const auto& in : std::vector<std::vector<std::string>>{
             {"'C'", "1", "-1", "1"},
             {"'C'", "[1 0; 0 2]", "[-2 1; 0 3]", "[1 2; 3 4]"},
             {"'D'", "complex(0, 1)", "complex(0, 1)", "1"},   // a b = -1
             {"'C'", "complex(0, 1)", "complex(0, -1)", "1"}}) {
        SCOPED_TRACE(in[1] + " " + in[2]);
        EXPECT_CALL_ERROR(callLit("axbsolve", in), "Control:foundation:SingularSylv");
    }
}

TEST(Gramsolve, MatchesTheKroneckerSystem) {
    std::mt19937 g(21);
    struct Kind { bool complex, withE; };
    // Complex data with E are left out, since the checks above refuse that mix.
    for (Kind k : {Kind{false, false}, Kind{false, true}, Kind{true, false}})
        for (const char* domain : {"C", "D"})
            for (int n : {1, 3, 6}) {
                SCOPED_TRACE(std::string(domain) + (k.complex ? " complex" : " real") + (k.withE ? " E " : " ") + std::to_string(n));
                Mat A = std::string(domain) == "C" ? dense::stableContinuous(g, n, k.complex) : dense::stableDiscrete(g, n, k.complex);
                // E = I + 0.3 times a real random matrix; without E an empty 0 x 0 matrix is
                // passed.
                Mat E = k.withE ? dense::identity(n) + cd(0.3) * dense::random(g, n, n, false) : Mat(0, 0);
                Mat M = dense::random(g, n, n, k.complex);
                // C = M + M^H is Hermitian, and the solution is checked to be Hermitian too.
                Mat C = M + dense::adj(M);
                auto r = callMats("gramsolve", domain, {{A, k.complex}, {E, false}, {C, k.complex}});
                ASSERT_CALL_OK(r);
                EXPECT_EQ(vxIsComplex(r.outputs[0].get()), k.complex);
                Mat X = dense::fromArray(r.outputs[0].get());
                Mat Ee = k.withE ? E : dense::identity(n), I = dense::identity(n);
                Mat ref = std::string(domain) == "C"
                              ? dense::kroneckerSolve({{A, dense::adj(Ee)}, {Ee, dense::adj(A)}}, C)
                              : dense::kroneckerSolve({{A, dense::adj(A)}, {cd(-1) * Ee, dense::adj(Ee)}}, C);
                EXPECT_LE(relative(X - ref, dense::maxAbs(ref)), 1e-10);
                EXPECT_LE(relative(X - dense::adj(X), dense::maxAbs(X)), 1e-12) << "not Hermitian";
            }
}

TEST(Gramsolve, SmallResidualAtSize50) {
    std::mt19937 g(22);
    for (bool complex : {false, true})
        for (const char* domain : {"C", "D"}) {
            SCOPED_TRACE(std::string(domain) + (complex ? " complex" : " real"));
            const int n = 50;
            Mat A = std::string(domain) == "C" ? dense::stableContinuous(g, n, complex) : dense::stableDiscrete(g, n, complex);
            Mat M = dense::random(g, n, n, complex);
            Mat C = M + dense::adj(M);
            auto r = callMats("gramsolve", domain, {{A, complex}, {Mat(0, 0), false}, {C, complex}});
            ASSERT_CALL_OK(r);
            Mat X = dense::fromArray(r.outputs[0].get());
            // 'C': A X + X A^H; 'D': A X A^H - X, each compared with C by residual at order 50.
            Mat lhs = std::string(domain) == "C" ? A * X + X * dense::adj(A) : A * X * dense::adj(A) - X;
            // The scale bounds the product terms as in the Axbsolve residual test: n terms per
            // product, and for 'D' n more through A again.
            EXPECT_LE(relative(lhs - C, dense::maxAbs(C) + n * dense::maxAbs(A) * dense::maxAbs(X) * (std::string(domain) == "C" ? 1.0 : n * dense::maxAbs(A))), 1e-12);
        }
}

TEST(Gramsolve, ClosedFormsHermitianPartEmptyAndSingular) {
    // Complex 1 x 1: the imaginary part of c is discarded.
    const cd a(-0.5, 2.0), c(3.0, 7.0);
    auto r = callLit("gramsolve", {"'C'", "complex(-0.5, 2)", "[]", "complex(3, 7)"});
    ASSERT_CALL_OK(r);
    // With x real, a x + x conj(a) = 2 Re(a) x = Re(c), so x = 3 / (2 * -0.5) = -3; the 7i of c
    // plays no part.
    EXPECT_NEAR(std::abs(cplx(r.outputs[0].get())[0] - cd(c.real() / (2 * a.real()))), 0.0, 1e-15);
    r = callLit("gramsolve", {"'D'", "complex(0.3, 0.4)", "[]", "complex(3, 7)"});
    ASSERT_CALL_OK(r);
    // 'D': (|a|^2 - 1) x = 3 with |a|^2 = 0.09 + 0.16 = 0.25, so x = 3 / -0.75 = -4.
    EXPECT_NEAR(std::abs(cplx(r.outputs[0].get())[0] - cd(3.0 / (0.25 - 1.0))), 0.0, 1e-14);

    // A complex C that is not Hermitian is read from its upper triangle.
    std::mt19937 g(23);
    const int n = 4;
    Mat A = dense::stableContinuous(g, n, true), C = dense::random(g, n, n, true);
    Mat H = C;
    // H keeps C's upper triangle, takes the real part of its diagonal and mirrors conjugates
    // below; solving with C and with H must agree, so only those parts of C affect the result.
    for (int j = 0; j < n; ++j) {
        H(j, j) = H(j, j).real();
        for (int i = j + 1; i < n; ++i) H(i, j) = std::conj(C(j, i));
    }
    auto r1 = callMats("gramsolve", "C", {{A, true}, {Mat(0, 0), false}, {C, true}});
    auto r2 = callMats("gramsolve", "C", {{A, true}, {Mat(0, 0), false}, {H, true}});
    ASSERT_CALL_OK(r1);
    ASSERT_CALL_OK(r2);
    EXPECT_LE(dense::maxAbs(dense::fromArray(r1.outputs[0].get()) - dense::fromArray(r2.outputs[0].get())), 1e-13);

    r = callLit("gramsolve", {"'D'", "empty(0, 0)", "[]", "empty(0, 0)"});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 0}));
    EXPECT_FALSE(vxIsComplex(r.outputs[0].get()));
    // cempty gives a complex empty A, and the 0 x 0 result stays complex.
    r = callLit("gramsolve", {"'C'", "cempty(0, 0)", "[]", "empty(0, 0)"});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 0}));
    EXPECT_TRUE(r.outputs[0]->complexFlag);

    // Each A has eigenvalues lambda, mu with conj(lambda) + mu = 0 for 'C' or lambda conj(mu) = 1
    // for 'D': 0.36 + 0.64 = 1, then 3i - 3i = 0, then 1 + (-1) = 0, then 1 times 1 = 1.
    for (const auto& in : std::vector<std::vector<std::string>>{
             {"'D'", "complex(0.6, 0.8)", "[]", "1"},       // |a| = 1
             {"'C'", "complex(0, 3)", "[]", "1"},           // a + conj(a) = 0
             {"'C'", "[1 0; 0 -1]", "[]", "[1 1; 1 1]"},    // eigenvalues 1 and -1
             {"'D'", "[1 0; 0 0.5]", "[]", "[1 0; 0 1]"}}) {
        SCOPED_TRACE(in[0] + " " + in[1]);
        EXPECT_CALL_ERROR(callLit("gramsolve", in), "Control:foundation:SingularLyap");
    }
}

namespace {
// X = R^H R must solve the factored equation of the given (unreduced) data.
double factorResidual(const std::string& domain, const Mat& A, const Mat* E, const Mat& B, const Mat& R) {
    // The factor's X = R^H R is checked against A^H X E + E^H X A + B^H B = 0 for 'C' and A^H X A
    // - E^H X E + B^H B = 0 for 'D'.
    Mat X = dense::adj(R) * R;
    const int n = A.r;
    Mat Ee = E ? *E : dense::identity(n);
    Mat lhs = domain == "C" ? dense::adj(A) * X * Ee + dense::adj(Ee) * X * A + dense::adj(B) * B
                            : dense::adj(A) * X * A - dense::adj(Ee) * X * Ee + dense::adj(B) * B;
    // Scale: the largest entry of B^H B plus n^2 times the largest entries of A, X and E, a bound
    // on any product term.
    double scale = dense::maxAbs(dense::adj(B) * B) + n * dense::maxAbs(A) * dense::maxAbs(X) * dense::maxAbs(Ee) * n;
    return relative(lhs, scale);
}
}  // namespace

TEST(Gramfactor, FactorSolvesTheEquation) {
    std::mt19937 g(31);
    struct Kind { bool complex, withE; };
    for (Kind k : {Kind{false, false}, Kind{false, true}, Kind{true, false}})
        for (const char* domain : {"C", "D"})
            for (auto [n, p] : {std::pair{1, 1}, {3, 1}, {4, 6}, {5, 5}, {30, 2}}) {
                SCOPED_TRACE(std::string(domain) + (k.complex ? " complex" : " real") + (k.withE ? " E " : " ") + std::to_string(n) + " p " + std::to_string(p));
                Mat A = std::string(domain) == "C" ? dense::stableContinuous(g, n, k.complex) : dense::stableDiscrete(g, n, k.complex);
                Mat E = k.withE ? dense::identity(n) + cd(0.2) * dense::random(g, n, n, false) : Mat(0, 0);
                // B is p x n; the pairs include p below, equal to and above n, as with n = 4 and p
                // = 6.
                Mat B = dense::random(g, p, n, k.complex);
                auto r = callMats("gramfactor", domain, {{A, k.complex}, {E, false}, {B, k.complex}});
                ASSERT_CALL_OK(r);
                EXPECT_EQ(vxIsComplex(r.outputs[0].get()), k.complex);
                Mat R = dense::fromArray(r.outputs[0].get());
                // The factor must be exactly upper triangular, not just nearly so.
                EXPECT_TRUE(isUpperTriangular(R));
                EXPECT_LE(factorResidual(domain, A, k.withE ? &E : nullptr, B, R), 1e-12);
                // For n up to 5 the Kronecker system, of order at most 25, gives X directly from
                // A^H X E + E^H X A = -B^H B for 'C' or A^H X A - E^H X E = -B^H B for 'D'.
                if (n <= 5) {
                    // Against the Lyapunov solution from the Kronecker system.
                    Mat Ee = k.withE ? E : dense::identity(n);
                    Mat Q = cd(-1) * (dense::adj(B) * B);
                    Mat X = std::string(domain) == "C"
                                ? dense::kroneckerSolve({{dense::adj(A), Ee}, {dense::adj(Ee), A}}, Q)
                                : dense::kroneckerSolve({{dense::adj(A), A}, {cd(-1) * dense::adj(Ee), Ee}}, Q);
                    EXPECT_LE(relative(dense::adj(R) * R - X, dense::maxAbs(X)), 1e-10);
                }
            }
}

// Lower Hessenberg data that are not upper Hessenberg take the transposed
// (real) or reversed (complex) orientation; the factor still solves the
// equation of the data given.
TEST(Gramfactor, LowerHessenbergOrientation) {
    std::mt19937 g(32);
    for (bool complex : {false, true})
        for (bool withE : {false, true}) {
            // Complex data with E are refused, as in the checks above.
            if (complex && withE) continue;
            for (const char* domain : {"C", "D"}) {
                SCOPED_TRACE(std::string(domain) + (complex ? " complex" : " real") + (withE ? " E" : ""));
                const int n = 5, p = 2;
                Mat A = std::string(domain) == "C" ? dense::stableContinuous(g, n, complex) : dense::stableDiscrete(g, n, complex);
                Mat E = dense::identity(n) + cd(0.2) * dense::random(g, n, n, false);
                // Zeroes every entry above the first superdiagonal of A and E, leaving them lower
                // Hessenberg; E's lower part stays dense, so E is not upper Hessenberg.
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i + 1 < j; ++i) A(i, j) = E(i, j) = 0.0;
                Mat B = dense::random(g, p, n, complex);
                auto r = callMats("gramfactor", domain, {{A, complex}, {withE ? E : Mat(0, 0), false}, {B, complex}});
                ASSERT_CALL_OK(r);
                Mat R = dense::fromArray(r.outputs[0].get());
                EXPECT_TRUE(isUpperTriangular(R));
                EXPECT_LE(factorResidual(domain, A, withE ? &E : nullptr, B, R), 1e-12);
            }
        }
}

TEST(Gramfactor, ClosedFormsEmptyAndFailures) {
    struct Case { std::string domain, a, b; double r; };
    // Scalars: for 'C', 2 Re(a) r^2 + |b|^2 = 0 gives r = |b| / sqrt(-2 Re a), so 3 / 2 for a = -2
    // and 5 / 2 for |3 + 4i| = 5; for 'D', (|a|^2 - 1) r^2 + |b|^2 = 0 gives r = 2 / sqrt(0.75),
    // and B = [1; 2] is p = 2 by n = 1 with B^H B = 5.
    for (const auto& c : std::vector<Case>{
             {"C", "-2", "3", 3 / std::sqrt(4.0)},
             {"C", "complex(-2, 5)", "complex(3, 4)", 5 / std::sqrt(4.0)},
             {"D", "complex(0.3, 0.4)", "complex(0, 2)", 2 / std::sqrt(0.75)},
             {"D", "0.5", "[1; 2]", std::sqrt(5.0 / 0.75)}}) {
        SCOPED_TRACE(c.domain + " " + c.a);
        auto r = callLit("gramfactor", {"'" + c.domain + "'", c.a, "[]", c.b});
        ASSERT_CALL_OK(r);
        // Only |r| is compared, so the sign or phase of the factor is free.
        EXPECT_NEAR(std::abs(cplx(r.outputs[0].get())[0]), c.r, 1e-14);
    }
    // p = 0 (real): an n x n zero factor; n = 0: 0 x 0.
    auto r = callLit("gramfactor", {"'C'", "[-1 0; 0 -2]", "[]", "empty(0, 2)"});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{2, 2}));
    EXPECT_EQ(re(r.outputs[0].get()), std::vector<double>(4, 0.0));
    // A complex A with p = 0 gives a complex zero factor.
    r = callLit("gramfactor", {"'C'", "complex([-1 0; 0 -2], [1 0; 0 0])", "[]", "empty(0, 2)"});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(cplx(r.outputs[0].get()), std::vector<cd>(4, cd(0, 0)));
    // n = 0 with a 3 x 0 B gives a 0 x 0 factor.
    r = callLit("gramfactor", {"'D'", "empty(0, 0)", "[]", "empty(3, 0)"});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 0}));
    r = callLit("gramfactor", {"'D'", "cempty(0, 0)", "[]", "empty(3, 0)"});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 0}));
    EXPECT_TRUE(r.outputs[0]->complexFlag);

    struct Fail { std::vector<std::string> in; std::string id; };
    // Scalars: a zero real part for 'C' or |a| = 1 for 'D' draws SingularLyapChol, while Re a > 0
    // or |a| = 2 draws gramfactor4. The matrix cases also have eigenvalue pairs with 1 + (-1) = 0
    // or 2 times 0.5 = 1, yet draw gramfactor4, while gramsolve gave SingularLyap for the same 'C'
    // matrix.
    for (const auto& f : std::vector<Fail>{
             {{"'C'", "complex(0, 1)", "[]", "1"}, "Control:foundation:SingularLyapChol"},
             {{"'C'", "complex(1, 1)", "[]", "1"}, "Control:foundation:gramfactor4"},
             {{"'D'", "complex(0.6, 0.8)", "[]", "1"}, "Control:foundation:SingularLyapChol"},
             {{"'D'", "complex(0, 2)", "[]", "1"}, "Control:foundation:gramfactor4"},
             {{"'C'", "[1 0; 0 -1]", "[]", "[1 1]"}, "Control:foundation:gramfactor4"},
             {{"'D'", "[2 0; 0 0.5]", "[]", "[1 1]"}, "Control:foundation:gramfactor4"},
             {{"'C'", "[1 0; 0 -1]", "[1 0; 0 1]", "[1 1]"}, "Control:foundation:gramfactor4"}}) {
        SCOPED_TRACE(f.in[0] + " " + f.in[1]);
        EXPECT_CALL_ERROR(callLit("gramfactor", f.in), f.id);
    }
}

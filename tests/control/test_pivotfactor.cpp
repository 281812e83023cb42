// pivotfactor through the host loader: Q R = A(:, perm), Q orthonormal
// (unitary), R triangular in its first rank columns, the rank of matrices
// built with a known rank.
#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#include "calvora_test.h"

using namespace calvora_test;
using cd = std::complex<double>;

namespace {

// Passes each Array's pointer to call; the arrays stay owned by the caller until the call returns.
template <class... A>
host::CallResult run(host::Module& m, int nlhs, const A&... a) {
    return call(m, nlhs, {a.get()...});
}

// m x n matrix of rank r (product of random m x r and r x n factors).
std::vector<cd> rankMatrix(size_t m, size_t n, size_t r, bool complex, unsigned seed) {
    std::mt19937 g(seed);
    std::normal_distribution<double> u;
    auto entry = [&] { return complex ? cd(u(g), u(g)) : cd(u(g), 0.0); };
    std::vector<cd> L(m * r), R(r * n), A(m * n, 0.0);
    for (auto& v : L) v = entry();
    for (auto& v : R) v = entry();
    for (size_t j = 0; j < n; ++j)
        for (size_t k = 0; k < r; ++k)
            for (size_t i = 0; i < m; ++i) A[i + j * m] += L[i + k * m] * R[k + j * r];
    return A;
}

host::Array toArray(size_t m, size_t n, const std::vector<cd>& v, bool complex) {
    std::vector<double> re(v.size()), im(v.size());
    for (size_t k = 0; k < v.size(); ++k) re[k] = v[k].real(), im[k] = v[k].imag();
    // A real matrix is built from the real parts alone.
    return complex ? makeDouble({m, n}, re, im) : makeDouble({m, n}, re);
}

}  // namespace

TEST(PivotFactor, FactorsReproduceThePivotedMatrix) {
    auto mod = loadModule("pivotfactor");
    struct Case {
        size_t m, n, r;
        bool complex;
    };
    // The cases cover wide, tall, full-rank square, an all-zero 3 x 3 (rank 0) and a 1 x 3 complex
    // row, each both real and complex where listed.
    for (Case c : {Case{4, 6, 2, false}, Case{6, 4, 3, false}, Case{5, 5, 5, false}, Case{3, 3, 0, false},
                   Case{4, 6, 2, true}, Case{6, 4, 3, true}, Case{5, 5, 5, true}, Case{1, 3, 1, true}}) {
        SCOPED_TRACE(::testing::Message() << c.m << "x" << c.n << " rank " << c.r << (c.complex ? " complex" : ""));
        // The seed follows from the shape and kind, e.g. a complex 4 x 6 case uses seed 47.
        auto A = rankMatrix(c.m, c.n, c.r, c.complex, unsigned(c.m * 10 + c.n + c.complex));
        // rcond is 1e-10, and the four outputs are Q, R, perm and rank.
        auto r = run(*mod, 4, toArray(c.m, c.n, A, c.complex), lit("1e-10"));
        ASSERT_CALL_OK(r);
        const vxArray* Q = r.outputs[0].get();
        const vxArray* R = r.outputs[1].get();
        EXPECT_EQ(vxIsComplex(Q), c.complex);
        EXPECT_EQ(vxIsComplex(R), c.complex);
        ASSERT_EQ(dims(Q), (std::vector<size_t>{c.m, c.m}));
        ASSERT_EQ(dims(R), (std::vector<size_t>{c.m, c.n}));
        ASSERT_EQ(dims(r.outputs[2].get()), (std::vector<size_t>{1, c.n}));
        const size_t rank = size_t(vxGetScalar(r.outputs[3].get()));
        EXPECT_EQ(rank, c.r);
        auto q = cplx(Q), rr = cplx(R);
        auto perm = re(r.outputs[2].get());
        std::vector<double> sorted(perm);
        std::sort(sorted.begin(), sorted.end());
        // perm must be a one-based permutation of 1..n.
        for (size_t j = 0; j < c.n; ++j) EXPECT_EQ(sorted[j], j + 1.0);
        double scale = 0;
        for (auto v : A) scale = std::max(scale, std::abs(v));
        for (size_t i = 0; i < c.m; ++i)
            for (size_t j = 0; j < c.m; ++j) {
                cd s = 0;
                for (size_t k = 0; k < c.m; ++k) s += std::conj(q[k + i * c.m]) * q[k + j * c.m];
                EXPECT_NEAR(std::abs(s - (i == j ? 1.0 : 0.0)), 0, 1e-13);
            }
        for (size_t j = 0; j < c.n; ++j) {
            // Below the diagonal, R must be exactly zero in its first rank columns; later columns
            // are not checked for triangular form.
            if (j < rank) {
                for (size_t i = j + 1; i < c.m; ++i) EXPECT_EQ(rr[i + j * c.m], cd(0, 0));
            }
            // Column j of Q R must reproduce column perm(j) of A, to 1e-12 times the largest
            // magnitude in A (at least 1).
            const size_t col = size_t(perm[j]) - 1;
            for (size_t i = 0; i < c.m; ++i) {
                cd s = 0;
                for (size_t k = 0; k < c.m; ++k) s += q[i + k * c.m] * rr[k + j * c.m];
                EXPECT_NEAR(std::abs(s - A[i + col * c.m]), 0, 1e-12 * std::max(scale, 1.0));
            }
        }
    }
}

TEST(PivotFactor, OutputsAndTolerances) {
    auto mod = loadModule("pivotfactor");
    // A NaN rcond passes the check; svlmax is read only with exactly three
    // inputs, and a fourth input is ignored.
    EXPECT_CALL_OK(run(*mod, 1, lit("[1 2; 3 4]"), lit("NaN")));
    // Both calls use rcond 0.01; a passes svlmax = -5, and b passes four inputs, so its [] is not
    // read. They must still give the same Q.
    auto a = run(*mod, 4, lit("[1 2; 3 4]"), lit("0.01"), lit("-5"));
    auto b = run(*mod, 4, lit("[1 2; 3 4]"), lit("0.01"), lit("[]"), lit("'x'"));
    ASSERT_CALL_OK(a);
    ASSERT_CALL_OK(b);
    EXPECT_EQ(re(a.outputs[0].get()), re(b.outputs[0].get()));
    // [1 2; 3 4] is nonsingular, so its rank at rcond 0.01 is 2.
    EXPECT_EQ(vxGetScalar(a.outputs[3].get()), 2);
    // An all-zero matrix has rank 0 and Q = I.
    auto z = run(*mod, 4, lit("[0 0; 0 0]"), lit("0"));
    ASSERT_CALL_OK(z);
    EXPECT_EQ(vxGetScalar(z.outputs[3].get()), 0);
    EXPECT_EQ(re(z.outputs[0].get()), (std::vector<double>{1, 0, 0, 1}));
    // An empty matrix gives empty factors.
    auto e = run(*mod, 2, lit("[]"), lit("0.5"));
    ASSERT_CALL_OK(e);
    EXPECT_EQ(vxGetNumberOfElements(e.outputs[0].get()), 0u);
    // Without rows the columns keep their order; without columns Q = I.
    for (const char* a : {"reshape([], [0 3])", "complex(reshape([], [0 3]), reshape([], [0 3]))"}) {
        auto w = run(*mod, 4, lit(a), lit("0.5"));
        ASSERT_CALL_OK(w);
        EXPECT_EQ(re(w.outputs[2].get()), (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(dims(w.outputs[1].get()), (std::vector<size_t>{0, 3}));
    }
    // A 2 x 0 input still yields a 2 x 2 identity Q.
    auto t = run(*mod, 4, lit("reshape([], [2 0])"), lit("0.5"));
    ASSERT_CALL_OK(t);
    EXPECT_EQ(re(t.outputs[0].get()), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(vxGetScalar(t.outputs[3].get()), 0);
}

TEST(PivotFactor, ArgumentErrors) {
    auto mod = loadModule("pivotfactor");
    struct Case {
        int nlhs;
        std::vector<std::string> in;
        const char* id;
        const char* text;
    };
    // Each case fails one check: one input, five outputs, a tolerance above 1 or below 0, or an
    // int16 or cell matrix. Each must give the listed identifier and exact message.
    const std::vector<Case> cases = {
        {1, {"[1 2; 3 4]"}, "control:InputArguments", "Two inputs required."},
        {5, {"[1 2; 3 4]", "0.1"}, "control:OutputArguments", "Too many outputs requested."},
        {1, {"[1 2; 3 4]", "1.5"}, "control:InputArguments", "Tolerances must be values between 0 and 1."},
        {1, {"[1 2; 3 4]", "-0.1"}, "control:InputArguments", "Tolerances must be values between 0 and 1."},
        {1, {"int16([1 2; 3 4])", "0.1"}, "control:InputArguments", "Input matrices must be of class double."},
        {1, {"{1}", "0.1"}, "control:InputArguments", "Input matrices must be of class double."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<host::Array> in;
        for (const auto& s : c.in) in.push_back(lit(s));
        auto r = call(*mod, c.nlhs, in);
        EXPECT_CALL_ERROR(r, c.id);
        EXPECT_EQ(r.errorText, c.text);
    }
}

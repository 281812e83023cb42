// The Fortran bindings as the host uses them: the host's xerbla_ replaces the
// library's, the SLICOT routines run with the workspace the host sizes, and
// the complex column interchanges.
#include <complex>
#include <vector>

#include "calvora_test.h"
#include "fortran/slicot.h"

using namespace calvora_test;

namespace {
std::shared_ptr<host::Module> probe() { return host::Module::load("fortranprobe", CALVORA_TEST_MODULE_DIR); }
}  // namespace

TEST(FortranBindings, LapackArgumentErrorIsRecordedSilentlyAndReachesTheModule) {
    auto m = probe();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto r = call(*m, 0, {lit("'xerbla'").get()});
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_CALL_ERROR(r, "probe:lapackArgument");
    EXPECT_EQ(r.errorText, "DGEQRF: argument 1 is illegal.");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(r.printed, "");
    auto rec = host::testing::lastCallXerbla();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].routine, "DGEQRF");
    EXPECT_EQ(rec[0].argument, 1);
}

TEST(FortranBindings, ArgumentErrorInsideTheControlLibraryEndsTheCallWithItsMessage) {
    auto m = probe();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto r = call(*m, 0, {lit("'reduce'").get()});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_CALL_ERROR(r, "control:UnexpectedFailure");
    EXPECT_EQ(r.errorText, "Reduction to Hessenberg form failed.");
    auto rec = host::testing::lastCallXerbla();
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(rec[0].routine, "DORMHR");
}

// Each routine whose LDWORK = -1 query the installed SLICOT refuses runs at
// exactly its documented minimum, and through the host's sizing; a refused
// query leaves no argument-error record behind.
TEST(FortranBindings, SlicotRoutinesRunWithTheHostWorkspace) {
    auto m = probe();
    const std::vector<std::pair<std::string, double>> cases = {
        {"SB04MD", 1e-12}, {"SB04QD", 1e-12}, {"SB03MD", 1e-12}, {"SG03AD", 1e-12},
        {"SB03OD", 1e-12}, {"SG03BD", 1e-12}, {"MB03XD", 0.0}};
    for (const auto& [name, tol] : cases) {
        for (const char* mode : {"minimum", "queried"}) {
            SCOPED_TRACE(name + " " + mode);
            auto r = call(*m, 1, {lit("'" + name + "'").get(), lit(std::string("'") + mode + "'").get()});
            ASSERT_CALL_OK(r);
            auto v = re(r.outputs[0].get());
            EXPECT_EQ(v[0], 0.0) << "INFO";
            EXPECT_GE(v[1], 1.0);
            EXPECT_LE(v[2], tol) << "residual";
            EXPECT_TRUE(host::testing::lastCallXerbla().empty());
        }
    }
}

TEST(FortranBindings, MinimumWorkspaceFormulas) {
    using host::SlicotRoutine;
    using host::slicotMinimumWorkspace;
    EXPECT_EQ(slicotMinimumWorkspace(SlicotRoutine::SB04MD, 3, 2), 2 * 9 + 24);
    EXPECT_EQ(slicotMinimumWorkspace(SlicotRoutine::SB04MD, 1, 9), 45);
    EXPECT_EQ(slicotMinimumWorkspace(SlicotRoutine::SB04QD, 3, 2), 2 * 9 + 27);
    EXPECT_EQ(slicotMinimumWorkspace(SlicotRoutine::SB03MD, 2, 0), 6);
    EXPECT_EQ(slicotMinimumWorkspace(SlicotRoutine::SB03MD, 5, 0), 25);
    EXPECT_EQ(slicotMinimumWorkspace(SlicotRoutine::SG03AD, 4, 0), 16);
    EXPECT_EQ(slicotMinimumWorkspace(SlicotRoutine::SB03OD, 4, 2), 18);
    EXPECT_EQ(slicotMinimumWorkspace(SlicotRoutine::SG03BD, 4, 2), 18);
    EXPECT_EQ(slicotMinimumWorkspace(SlicotRoutine::MB03XD, 4, 0), 44);
    EXPECT_EQ(slicotMinimumWorkspace(SlicotRoutine::SB03MD, 0, 0), 1);
    // A granted query's larger optimum is kept; a refused one falls back.
    EXPECT_EQ(host::slicotWorkspace(SlicotRoutine::SB03MD, 2, 0, 0, 100.0), 100);
    EXPECT_EQ(host::slicotWorkspace(SlicotRoutine::SB03MD, 2, 0, -19, 0.0), 6);
    EXPECT_EQ(host::slicotWorkspace(SlicotRoutine::SB03MD, 2, 0, 0, 2.0), 6);
}

// Against an explicit permutation: column k of the result is column perm[k]
// of the original, with perm built by applying the exchanges in order.
TEST(FortranBindings, ComplexColumnInterchanges) {
    const int m = 2, lda = 3, ncol = 4;
    std::vector<fcomplex> a0(lda * ncol);
    for (int j = 0; j < ncol; ++j)
        for (int i = 0; i < lda; ++i) a0[i + j * lda] = fcomplex(10.0 * j + i, -j);
    const std::vector<int> ipiv = {3, 4, 3, 4};
    struct Case { int k1, k2, incx; };
    for (Case c : {Case{1, 4, 1}, Case{1, 4, -1}, Case{2, 3, 1}, Case{3, 2, 1}, Case{1, 4, 2}}) {
        SCOPED_TRACE(std::to_string(c.k1) + ".." + std::to_string(c.k2) + " incx " + std::to_string(c.incx));
        std::vector<int> perm = {0, 1, 2, 3};
        if (c.incx == 1)
            for (int k = c.k1; k <= c.k2; ++k) std::swap(perm[k - 1], perm[ipiv[k - 1] - 1]);
        else if (c.incx == -1)
            for (int k = c.k2; k >= c.k1; --k) std::swap(perm[k - 1], perm[ipiv[k - 1] - 1]);
        auto a = a0;
        host_ma02gz_(&m, a.data(), &lda, &c.k1, &c.k2, ipiv.data(), &c.incx);
        for (int j = 0; j < ncol; ++j) {
            for (int i = 0; i < m; ++i) EXPECT_EQ(a[i + j * lda], a0[i + perm[j] * lda]);
            EXPECT_EQ(a[m + j * lda], a0[m + j * lda]) << "row beyond m touched";
        }
    }
}

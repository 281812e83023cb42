// dilatenet through the host loader, against the wavelet-network formula
// evaluated plainly (projections first, then one sum per row), the exact
// special cases (no units, empty nonlinear subspace, a wavelet unit on its
// zero ring) and the argument checks.
#include <cmath>
#include <random>

#include "calvora_test.h"
#include "host_harness.h"

using namespace calvora_test;

namespace {

using Mat = std::vector<double>;  // column-major

// Holds one wavelet network with R regressors, M nonlinear-subspace columns, L linear-subspace
// columns, Us scaling units and Uw wavelet units. All matrices are column-major, and the
// translations are unit-by-dimension (Us x M, Uw x M). Any size may be zero, which leaves the
// matching vectors empty.
struct Net {
    size_t R = 0, M = 0, L = 0, Us = 0, Uw = 0;
    Mat mean, nls, ls, linCoef, sCoef, wCoef, sDil, wDil, sTr, wTr;
    double offset = 0;

    // Draws every entry from a standard normal in a fixed field order, so the same generator state
    // always rebuilds the same network.
    static Net random(size_t R, size_t M, size_t L, size_t Us, size_t Uw, std::mt19937& g) {
        std::normal_distribution<double> n;
        auto fill = [&](size_t count) {
            Mat v(count);
            for (auto& x : v) x = n(g);
            return v;
        };
        Net w;
        w.R = R, w.M = M, w.L = L, w.Us = Us, w.Uw = Uw;
        w.mean = fill(R), w.nls = fill(R * M), w.ls = fill(R * L), w.linCoef = fill(L);
        w.sCoef = fill(Us), w.wCoef = fill(Uw), w.sDil = fill(Us), w.wDil = fill(Uw);
        w.sTr = fill(Us * M), w.wTr = fill(Uw * M);
        w.offset = n(g);
        return w;
    }

    // y_i = offset + (x_i - mean) LS LC + sum of the scaling and wavelet units.
    std::vector<double> evaluate(const Mat& X, size_t N) const {
        std::vector<double> y(N);
        for (size_t i = 0; i < N; ++i) {
            std::vector<double> r(R), p(M, 0.0);
            // X is N x R column-major, so regressor k of row i sits at i + k * N; r is that row
            // minus the mean.
            for (size_t k = 0; k < R; ++k) r[k] = X[i + k * N] - mean[k];
            double lin = 0;
            for (size_t j = 0; j < L; ++j) {
                double proj = 0;
                // ls is R x L, so column j starts at j * R; each projection is weighted by its
                // linear coefficient.
                for (size_t k = 0; k < R; ++k) proj += r[k] * ls[k + j * R];
                lin += linCoef[j] * proj;
            }
            for (size_t j = 0; j < M; ++j)
                for (size_t k = 0; k < R; ++k) p[j] += r[k] * nls[k + j * R];
            // Squared distance from p to row j of a U x M translation matrix, whose entry (j, k)
            // is at j + k * U; with M = 0 the loop is empty and the distance is 0.
            auto dist2 = [&](const Mat& T, size_t U, size_t j) {
                double d = 0;
                for (size_t k = 0; k < M; ++k) d += std::pow(p[k] - T[j + k * U], 2);
                return d;
            };
            double units = 0;
            // With distance 0 (for example M = 0) a scaling unit adds exactly its coefficient,
            // since exp(0) = 1.
            for (size_t j = 0; j < Us; ++j) units += sCoef[j] * std::exp(-0.5 * sDil[j] * sDil[j] * dist2(sTr, Us, j));
            for (size_t j = 0; j < Uw; ++j) {
                // e is the dilated squared distance; the unit (M - e) exp(-e / 2) is 0 exactly
                // when e = M, and also when M = 0, because then e = 0.
                const double e = wDil[j] * wDil[j] * dist2(wTr, Uw, j);
                units += wCoef[j] * (double(M) - e) * std::exp(-0.5 * e);
            }
            y[i] = offset + lin + units;
        }
        return y;
    }

    // The estimator object; field `replace` (by position) may be given another value.
    host::Array estimator(int replace = -1, vxArray* value = nullptr) const {
        // The field order here fixes the positions used by `replace`: 0 RegressorMean, 2
        // LinearSubspace, 7 ScalingDilation, 9 ScalingTranslation.
        const char* names[11] = {"RegressorMean",    "NonLinearSubspace", "LinearSubspace",  "OutputOffset",
                                 "LinearCoef",       "ScalingCoef",       "WaveletCoef",     "ScalingDilation",
                                 "WaveletDilation",  "ScalingTranslation", "WaveletTranslation"};
        host::Array s(vxCreateStructMatrix(1, 1, 11, names));
        auto mat = [](size_t r, size_t c, const Mat& v) {
            vxArray* a = vxCreateDoubleMatrix(r, c, vxREAL);
            for (size_t k = 0; k < r * c; ++k) vxGetPr(a)[k] = v[k];
            return a;
        };
        vxArray* f[11] = {mat(1, R, mean),   mat(R, M, nls),   mat(R, L, ls),    vxCreateDoubleScalar(offset),
                          mat(L, 1, linCoef), mat(Us, 1, sCoef), mat(Uw, 1, wCoef), mat(Us, 1, sDil),
                          mat(Uw, 1, wDil),  mat(Us, M, sTr),  mat(Uw, M, wTr)};
        for (int k = 0; k < 11; ++k) vxSetFieldByNumber(s.get(), 0, k, f[k]);
        // The replacement is written after all 11 fields are set, so it overwrites the value built
        // from the network.
        if (replace >= 0) vxSetFieldByNumber(s.get(), 0, replace, value);
        // The struct is wrapped in a wavenetEstimator object literal, so the module receives an
        // estimator object rather than a bare struct.
        return lit("object('wavenetEstimator', 'Parameters', " + host::formatLiteral(s.get()) + ")");
    }
};

struct Dilatenet : ::testing::Test {
    std::shared_ptr<host::Module> mod = loadModule("dilatenet");
    // A fixed seed makes the random networks and regressors reproducible; each test gets a fresh
    // fixture, so the draws restart from this seed.
    std::mt19937 gen{20261217};

    std::vector<double> eval(const Net& w, const host::Array& X) {
        host::Array e = w.estimator();
        auto r = call(*mod, 1, {e.get(), X.get()});
        EXPECT_CALL_OK(r);
        // On failure an empty vector is returned, so the caller's comparisons fail instead of
        // indexing missing outputs.
        if (!r.ok) return {};
        // For a cell input the expected row count comes from its first cell, the only one the
        // module reads.
        const vxArray* data = vxIsCell(X.get()) ? vxGetCell(X.get(), 0) : X.get();
        EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{vxGetM(data), 1}));
        return re(r.outputs[0].get());
    }
    Mat randomX(size_t N, size_t R) {
        std::normal_distribution<double> n;
        Mat X(N * R);
        for (auto& x : X) x = n(gen);
        return X;
    }
};

TEST_F(Dilatenet, MatchesTheNetworkFormula) {
    struct Case {
        size_t N, R, M, L, Us, Uw;
    };
    // The cases cover a single row and single dimensions, no linear subspace with no wavelet
    // units, no scaling units, and no units at all.
    for (const Case& c : {Case{7, 3, 2, 2, 3, 2}, Case{1, 1, 1, 1, 1, 1}, Case{20, 4, 3, 0, 5, 0},
                          Case{9, 2, 2, 2, 0, 4}, Case{5, 3, 3, 3, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.N << " " << c.R << " " << c.M << " " << c.L << " " << c.Us << " " << c.Uw);
        const Net w = Net::random(c.R, c.M, c.L, c.Us, c.Uw, gen);
        const Mat X = randomX(c.N, c.R);
        const auto y = eval(w, makeDouble({c.N, c.R}, X));
        const auto ref = w.evaluate(X, c.N);
        ASSERT_EQ(y.size(), ref.size());
        // The tolerance is relative: 1e-12 times (1 + |ref|).
        for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], ref[i], 1e-12 * (1 + std::fabs(ref[i])));
    }
}

TEST_F(Dilatenet, CellInputUsesItsFirstCellAndEmptyRowsGiveEmptyColumn) {
    const Net w = Net::random(2, 2, 1, 2, 2, gen);
    const Mat X = randomX(3, 2);
    host::Array cell(vxCreateCellMatrix(1, 2));
    vxSetCell(cell.get(), 0, makeDouble({3, 2}, X).release());
    // The second cell is a string that would fail the regressor check if it were read, so equal
    // results show that only cell 0 is used.
    vxSetCell(cell.get(), 1, lit("'ignored'").release());
    EXPECT_EQ(eval(w, cell), eval(w, makeDouble({3, 2}, X)));
    // A 0 x 2 regressor gives a 0 x 1 result, which eval checks through its dims expectation.
    EXPECT_TRUE(eval(w, lit("reshape([], [0 2])")).empty());
}

TEST_F(Dilatenet, ExactSpecialCases) {
    // Empty nonlinear subspace: each scaling unit adds its weight, each wavelet unit 0.
    Net w = Net::random(2, 0, 1, 2, 3, gen);
    // With M = 0, nls and both translation matrices are empty; wCoef stays random because each
    // wavelet unit adds (0 - 0) exp(0) = 0.
    w.ls = {0.5, -2.0}, w.mean = {1.0, 0.25}, w.linCoef = {4.0}, w.offset = 0.75;
    w.sCoef = {1.5, -0.25};
    const Mat X = {3.0, -1.0, 2.25, 0.25};  // rows (3, 2.25), (-1, 0.25)
    // affine: 0.75 + ((x1 - 1) 0.5 + (x2 - 0.25)(-2)) 4, then + 1.5 - 0.25
    EXPECT_EQ(eval(w, makeDouble({2, 2}, X)), (std::vector<double>{0.75 + (1.0 - 4.0) * 4 + 1.25,
                                                                    0.75 + (-1.0 + 0.0) * 4 + 1.25}));
    // One wavelet unit on its zero ring (e = M) adds exactly 0; outside the
    // ring it takes the opposite sign of its weight.
    Net r;
    // The other sizes stay 0, so there is no linear part and no scaling unit, and only the one
    // wavelet unit contributes.
    r.R = r.M = 1, r.Uw = 1;
    r.mean = {0.0}, r.nls = {1.0}, r.wCoef = {2.0}, r.wDil = {1.0}, r.offset = 3.0;
    r.wTr = {4.0};  // p = x = 5: distance 1, e = 1 = M
    EXPECT_EQ(eval(r, lit("5")), std::vector<double>{3.0});
    r.wTr = {3.0};  // e = 4
    // Here the distance is 5 - 3 = 2, so e = 4 and the unit gives 2 (1 - 4) exp(-2).
    EXPECT_EQ(eval(r, lit("5")), std::vector<double>{3.0 + std::exp(-2.0) * -3.0 * 2.0});
}

TEST_F(Dilatenet, ArgumentErrors) {
    const Net w = Net::random(2, 1, 1, 1, 1, gen);
    host::Array e = w.estimator(), X = lit("[1 2; 3 4]");
    // simNL1 covers a wrong input count, whether one or three inputs.
    EXPECT_CALL_ERROR(call(*mod, 1, {e.get()}), "Sysfit:analysis:simNL1");
    EXPECT_CALL_ERROR(call(*mod, 1, {e.get(), X.get(), X.get()}), "Sysfit:analysis:simNL1");
    EXPECT_CALL_ERROR(call(*mod, 2, {e.get(), X.get()}), "Sysfit:analysis:simNL2");
    // logical input is rejected with simNL3 before any parameter check.
    auto r = call(*mod, 1, {e.get(), lit("logical([1 0])").get()});
    ASSERT_CALL_ERROR(r, "Sysfit:analysis:simNL3");
    EXPECT_EQ(r.errorText, "The second input argument must be a regressor array");
    for (const char* bad : {"single([1 2])", "{}", "{'a', [1 2]}", "struct('a', 1)"})
        EXPECT_CALL_ERROR(call(*mod, 1, {e.get(), lit(bad).get()}), "Sysfit:analysis:simNL3") << bad;
    // Parameters that cannot describe a network for this regressor matrix.
    host::Array threeCols = lit("[1 2 3]"), notObject = lit("struct('Parameters', 1)");
    // A three-column regressor does not match R = 2, which is reported as simNL4 alongside
    // parameters that are not an estimator object.
    EXPECT_CALL_ERROR(call(*mod, 1, {e.get(), threeCols.get()}), "Sysfit:analysis:simNL4");
    EXPECT_CALL_ERROR(call(*mod, 1, {notObject.get(), X.get()}), "Sysfit:analysis:simNL4");
    // A field too short for the unit count, or a translation matrix whose
    // leading dimension is not the unit count.
    const Net two = Net::random(2, 1, 1, 2, 1, gen);
    // The unaltered estimator is accepted, so each failure below comes only from the replaced
    // field.
    EXPECT_CALL_OK(call(*mod, 1, {two.estimator().get(), X.get()}));
    // Field 7 is a scalar for two dilations, field 9 is 1 x 2 where Us x M = 2 x 1 is needed,
    // field 0 is an empty mean, and field 2 is a char subspace.
    for (auto [field, value] : {std::pair{7, "1"}, std::pair{9, "[1 2]"}, std::pair{0, "[]"}, std::pair{2, "'ab'"}}) {
        host::Array est = two.estimator(field, lit(value).release());
        EXPECT_CALL_ERROR(call(*mod, 1, {est.get(), X.get()}), "Sysfit:analysis:simNL4") << field;
    }
}

}  // namespace

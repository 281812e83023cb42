// lagstep and lagadvance through the host loader: closed-form step and ramp
// responses of first-order systems with input and output delays, a fixed-step
// reference integration of models with delayed feedback, the stop rule, the
// common end time of several channels, and the argument checks.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "calvora_test.h"
#include "delay_model.h"
#include "heap_peak.h"
#include "fortran/slicot.h"
#include "mfl_scalar.h"

using namespace calvora_test;
using namespace delay_test;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// x' = a x + b u(t - td), y = x.
Model firstOrder(double td, std::vector<double> bp, double a = -1.0, double b = 1.0) {
    Model m;
    m.nx = 1;
    m.resize();
    m.A = {a};
    m.B1 = {b};
    m.C1 = {1.0};
    m.inputDelays = {td};
    m.breakpoints = std::move(bp);
    return m;
}

// x' = -x + u, y = w = x(t - tau): an output delay as an internal delay.
Model outputDelay(double tau, std::vector<double> bp) {
    Model m;
    m.nx = 1;
    m.nz = 1;
    m.resize();
    m.A = {-1.0};
    m.B1 = {1.0};
    m.D12 = {1.0};
    m.C2 = {1.0};
    m.tau = {tau};
    m.breakpoints = std::move(bp);
    return m;
}

// x' = A x + B1 u - g x1(t - tau), y = x1, with two states.
Model delayedFeedback(double tau, double g, std::vector<double> bp) {
    Model m;
    m.nx = 2;
    m.nz = 1;
    m.resize();
    m.A = {-1.0, 1.0, 0.0, -2.0};  // x1' = -x1 + u - g w, x2' = x1 - 2 x2
    m.B1 = {1.0, 0.0};
    m.B2 = {-g, 0.0};
    m.C1 = {1.0, 0.0};
    m.C2 = {1.0, 0.0};
    m.tau = {tau};
    m.breakpoints = std::move(bp);
    return m;
}

// x1' = -x2 + u, x2' = x1, y = x1: undamped, so it never settles.
Model oscillator(std::vector<double> bp) {
    Model m;
    m.nx = 2;
    m.resize();
    m.A = {0.0, 1.0, -1.0, 0.0};
    m.B1 = {1.0, 0.0};
    m.C1 = {1.0, 0.0};
    m.breakpoints = std::move(bp);
    return m;
}

host::Array options(const std::vector<double>& finals, size_t ny, size_t nc, double sampleLimit,
                    double divThreshold) {
    host::Array c(vxCreateCellMatrix(1, 4));
    vxSetCell(c.get(), 0, matrix(ny, nc, finals).release());
    vxSetCell(c.get(), 1, vxCreateDoubleMatrix(0, 0, vxREAL));
    vxSetCell(c.get(), 2, vxCreateDoubleScalar(sampleLimit));
    vxSetCell(c.get(), 3, vxCreateDoubleScalar(divThreshold));
    return c;
}

struct Lagstep : ::testing::Test {
    std::shared_ptr<host::Module> mod = loadModule("lagstep");
    host::CallResult step(const std::vector<Model>& ch, const host::Array& opts, double absScale = 1e-8,
                          double relScale = 1e-8, int nlhs = 3) {
        host::Array s = modelStruct(ch);
        host::Array a = makeDouble({1, 1}, {absScale}), r = makeDouble({1, 1}, {relScale});
        return call(*mod, nlhs, {s.get(), opts.get(), a.get(), r.get()});
    }
};

double maxError(const std::vector<double>& t, const std::vector<double>& y, const std::function<double(double)>& ref) {
    double e = 0;
    for (size_t k = 0; k < t.size(); ++k) e = std::max(e, std::fabs(y[k] - ref(t[k])));
    return e;
}

TEST_F(Lagstep, FirstOrderStepWithAndWithoutInputDelayMatchesClosedForm) {
    for (double td : {0.0, 0.7}) {
        SCOPED_TRACE(td);
        auto r = step({firstOrder(td, {td, 6.0})}, options({0}, 1, 1, 1e6, 1e6));
        ASSERT_CALL_OK(r);
        const vxArray* s = r.outputs[0].get();
        const auto t = field(s, 0, "t"), y = field(s, 0, "y"), x = field(s, 0, "x");
        ASSERT_GT(t.size(), 10u);
        EXPECT_EQ(t.front(), 0.0);
        EXPECT_EQ(t.back(), 6.0);  // the segment ends exactly on its breakpoint
        for (size_t k = 1; k < t.size(); ++k) ASSERT_LE(t[k - 1], t[k]);
        if (td > 0) {  // rest sample and breakpoint sample at td
            EXPECT_EQ(t[1], td);
            EXPECT_EQ(t[2], td);
        }
        EXPECT_LT(maxError(t, y, [&](double tt) { return tt < td ? 0.0 : 1 - std::exp(-(tt - td)); }), 2e-6);
        EXPECT_EQ(x, y);
        EXPECT_EQ(re(r.outputs[1].get()), std::vector<double>{6.0});
        EXPECT_EQ(re(r.outputs[2].get()), std::vector<double>{0.0});
        // Node values lie on the solution at t_k + c m.
        const auto xL1 = field(s, 0, "xL1"), xL3 = field(s, 0, "xL3");
        for (size_t k = 0; k + 1 < t.size(); ++k) {
            const double m = t[k + 1] - t[k];
            if (m == 0) continue;
            for (auto [c, v] : {std::pair{0.1726731646460115, xL1[k]}, std::pair{0.8273268353539885, xL3[k]}}) {
                const double tt = t[k] + c * m;
                EXPECT_NEAR(v, tt < td ? 0.0 : 1 - std::exp(-(tt - td)), 2e-6);
            }
        }
    }
}

TEST_F(Lagstep, OutputDelayShorterAndLongerThanTheStepMatchesClosedForm) {
    // tau = 0.05 makes the steps grow past the delay, so the delayed signal is
    // iterated inside the step; tau = 1.5 never needs that.
    for (double tau : {0.05, 1.5}) {
        SCOPED_TRACE(tau);
        auto r = step({outputDelay(tau, {0.0, 8.0})}, options({0}, 1, 1, 1e6, 1e6));
        ASSERT_CALL_OK(r);
        const vxArray* s = r.outputs[0].get();
        const auto t = field(s, 0, "t"), y = field(s, 0, "y"), z = field(s, 0, "z");
        EXPECT_EQ(fieldRows(s, 0, "z"), 1u);
        EXPECT_EQ(t.back(), 8.0);
        EXPECT_LT(maxError(t, y, [&](double tt) { return tt < tau ? 0.0 : 1 - std::exp(-(tt - tau)); }), 5e-6);
        EXPECT_LT(maxError(t, z, [&](double tt) { return 1 - std::exp(-tt); }), 5e-6);
    }
}

TEST_F(Lagstep, DelayedFeedbackMatchesFixedStepReference) {
    for (double tau : {0.08, 0.9}) {
        SCOPED_TRACE(tau);
        const Model m = delayedFeedback(tau, 0.8, {0.0, 1.0, 7.0});
        auto r = step({m}, options({0}, 1, 1, 1e6, 1e6));
        ASSERT_CALL_OK(r);
        const vxArray* s = r.outputs[0].get();
        const auto t = field(s, 0, "t"), y = field(s, 0, "y"), x = field(s, 0, "x");
        Reference ref(m, [](double) { return std::vector<double>{1.0}; }, 1e-4, 7.5, true);
        EXPECT_LT(maxError(t, y, [&](double tt) { return ref.output(tt)[0]; }), 2e-5);
        for (size_t k = 0; k < t.size(); ++k) ASSERT_NEAR(x[2 * k + 1], ref.state(t[k])[1], 2e-5);
        // The inner breakpoint at 1 is stored twice: step end and breakpoint sample.
        size_t atOne = 0;
        for (double tt : t) atOne += tt == 1.0;
        EXPECT_EQ(atOne, 2u);
    }
}

// x' = -x + u + 0.5 w1 - g w2, y = x + 0.2 w1, z1 = x + 0.4 w1 with a delay
// of length 0 (so w1 = z1 = x / 0.6 at the same instant), z2 = x delayed by
// tau2 (no second delay when tau2 < 0).
Model zeroLengthLoop(double tau2, double g, std::vector<double> bp) {
    Model m;
    m.nx = 1;
    m.nz = tau2 < 0 ? 1 : 2;
    m.resize();
    m.A = {-1.0};
    m.B1 = {1.0};
    m.C1 = {1.0};
    m.B2[0] = 0.5;
    m.D12[0] = 0.2;
    m.C2[0] = 1.0;
    m.at(m.D22, m.nz, 0, 0) = 0.4;
    m.tau = {0.0};
    if (tau2 >= 0) {
        m.B2[1] = -g;
        m.C2[1] = 1.0;
        m.tau.push_back(tau2);
    }
    m.breakpoints = std::move(bp);
    return m;
}

// The same model with the zero-length loop solved by hand:
// x' = -(1/6) x + u - g w2, y = (4/3) x.
Model zeroLengthLoopSolved(double tau2, double g, std::vector<double> bp) {
    Model m;
    m.nx = 1;
    m.nz = 1;
    m.resize();
    m.A = {-1.0 / 6.0};
    m.B1 = {1.0};
    m.B2 = {-g};
    m.C1 = {4.0 / 3.0};
    m.C2 = {1.0};
    m.tau = {tau2};
    m.breakpoints = std::move(bp);
    return m;
}

TEST_F(Lagstep, ZeroLengthDelayIsAnAlgebraicLoopSolvedOnce) {
    // Alone, the loop gives x = 6 (1 - e^(-t/6)): y = 8 (1 - e^(-t/6)) and
    // the closed signal z1 = x / 0.6 = 10 (1 - e^(-t/6)).
    auto r = step({zeroLengthLoop(-1, 0, {0.0, 10.0})}, options({0}, 1, 1, 1e6, 1e6));
    ASSERT_CALL_OK(r);
    const vxArray* s = r.outputs[0].get();
    const auto t = field(s, 0, "t"), y = field(s, 0, "y"), z = field(s, 0, "z"), zL1 = field(s, 0, "zL1");
    EXPECT_EQ(fieldRows(s, 0, "y"), 1u);
    EXPECT_EQ(fieldRows(s, 0, "z"), 1u);
    EXPECT_EQ(t.back(), 10.0);
    EXPECT_LT(maxError(t, y, [](double tt) { return 8 * (1 - std::exp(-tt / 6)); }), 2e-6);
    EXPECT_LT(maxError(t, z, [](double tt) { return 10 * (1 - std::exp(-tt / 6)); }), 2e-6);
    for (size_t k = 0; k + 1 < t.size(); ++k)
        ASSERT_NEAR(zL1[k], 10 * (1 - std::exp(-(t[k] + 0.1726731646460115 * (t[k + 1] - t[k])) / 6)), 2e-6);

    // Beside a delay of positive length, on the same step (so that H and Q
    // are recomputed for the changed state matrix) and settling to its stop.
    const double tau2 = 0.3, g = 0.4;
    auto both = step({zeroLengthLoop(tau2, g, {0.0, kInf})}, options({1}, 1, 1, 1e6, 1e6));
    ASSERT_CALL_OK(both);
    const vxArray* sb = both.outputs[0].get();
    const auto tb = field(sb, 0, "t"), yb = field(sb, 0, "y"), zb = field(sb, 0, "z");
    ASSERT_EQ(fieldRows(sb, 0, "z"), 2u);
    const Model solved = zeroLengthLoopSolved(tau2, g, {0.0, tb.back()});
    Reference ref(solved, [](double) { return std::vector<double>{1.0}; }, 1e-4, tb.back() + 0.5, true);
    EXPECT_LT(maxError(tb, yb, [&](double tt) { return ref.output(tt)[0]; }), 2e-5);
    for (size_t k = 0; k < tb.size(); ++k) {
        const double x = ref.state(tb[k])[0];
        ASSERT_NEAR(zb[2 * k], x / 0.6, 3e-5) << k;  // the closed signal
        ASSERT_NEAR(zb[2 * k + 1], x, 3e-5) << k;    // the signal before its positive delay
    }
    // Steady state x = 6 / (1 + 6 g): the stop test watches y only.
    EXPECT_GT(re(both.outputs[1].get())[0], 0.0);
    EXPECT_NEAR(re(both.outputs[2].get())[0], 8.0 / (1 + 6 * g), 1e-3);

    // I - D22 on the closed delays singular: no model to run.
    Model singular = zeroLengthLoop(-1, 0, {0.0, 1.0});
    singular.D22 = {1.0};
    auto e = step({singular}, options({0}, 1, 1, 1e6, 1e6));
    EXPECT_CALL_ERROR(e, "control:SingularDelayLoop");
    EXPECT_EQ(e.errorText, "The internal delays of length 0 form a singular algebraic loop.");
}

TEST_F(Lagstep, SettledResponseStopsAndReportsFinalTimeAndValues) {
    // Expected final value 1 is kept; a NaN or a far-off value is replaced by
    // the simulated output.
    for (double expected : {1.0, std::nan(""), 50.0}) {
        SCOPED_TRACE(expected);
        auto r = step({firstOrder(0.0, {0.0, kInf})}, options({expected}, 1, 1, 1e6, 1e6));
        ASSERT_CALL_OK(r);
        const auto t = field(r.outputs[0].get(), 0, "t"), y = field(r.outputs[0].get(), 0, "y");
        const double F = re(r.outputs[1].get())[0];
        EXPECT_GT(F, 1.0);
        EXPECT_LT(F, 60.0);
        EXPECT_NEAR(y.back(), 1.0, 0.02);
        const double fv = re(r.outputs[2].get())[0];
        if (expected == 1.0) {
            EXPECT_EQ(fv, 1.0);
        } else {
            EXPECT_EQ(fv, y.back());
        }
    }
}

TEST_F(Lagstep, DivergenceAndSampleLimit) {
    {  // unstable: x' = x + u passes the divergence threshold
        auto r = step({firstOrder(0.0, {0.0, kInf}, 1.0)}, options({0}, 1, 1, 1e6, 100));
        ASSERT_CALL_OK(r);
        EXPECT_EQ(re(r.outputs[1].get())[0], -1.0);
        EXPECT_EQ(re(r.outputs[2].get())[0], kInf);
        EXPECT_GT(field(r.outputs[0].get(), 0, "y").back(), 50.0);
    }
    {  // sample limit reached before settling: final time 0, final values kept
        auto r = step({firstOrder(0.0, {0.0, kInf}, -0.01)}, options({3.0}, 1, 1, 25, 1e6));
        ASSERT_CALL_OK(r);
        EXPECT_EQ(field(r.outputs[0].get(), 0, "t").size(), 25u);
        EXPECT_EQ(re(r.outputs[1].get())[0], 0.0);
        EXPECT_EQ(re(r.outputs[2].get())[0], 3.0);
    }
}

// A NaN sample limit counts as 0, as the sample budget of the sampled
// responses does; a limit too large to stop a response that never settles
// leaves the memory limit to end the call.
TEST_F(Lagstep, NaNSampleLimitIsZeroAndRunawayResponsesEndAtTheMemoryLimit) {
    const Model m = firstOrder(0.0, {0.0, kInf}, -0.01);
    auto zero = step({m}, options({3.0}, 1, 1, 0, 1e6));
    auto nan = step({m}, options({3.0}, 1, 1, std::numeric_limits<double>::quiet_NaN(), 1e6));
    ASSERT_CALL_OK(zero);
    ASSERT_CALL_OK(nan);
    EXPECT_EQ(re(nan.outputs[1].get())[0], 0.0);
    EXPECT_EQ(field(nan.outputs[0].get(), 0, "t"), field(zero.outputs[0].get(), 0, "t"));
    EXPECT_EQ(field(nan.outputs[0].get(), 0, "y"), field(zero.outputs[0].get(), 0, "y"));

    host::testing::setCallMemoryLimit(size_t(16) << 20);
    auto r = step({oscillator({0.0, 1e6})}, options({0}, 1, 1, 1e9, 1e6));
    EXPECT_CALL_ERROR(r, "control:OutOfMemory");
    host::testing::setCallMemoryLimit(0);
}

TEST_F(Lagstep, ChannelsAreBroughtToTheCommonEndTime) {
    // A fast and a slow channel: the fast one is extended to the slow one's
    // end time and both end on or just past it.
    std::vector<Model> ch = {firstOrder(0.0, {0.0, kInf}, -5.0, 5.0), firstOrder(0.3, {0.3, kInf}, -0.5, 0.5)};
    auto r = step(ch, options({1.0, 1.0}, 1, 2, 1e6, 1e6));
    ASSERT_CALL_OK(r);
    const vxArray* s = r.outputs[0].get();
    EXPECT_EQ(dims(s), (std::vector<size_t>{2, 1}));
    const double F = re(r.outputs[1].get())[0];
    EXPECT_GT(F, 0.0);
    const auto t0 = field(s, 0, "t"), t1 = field(s, 1, "t"), y0 = field(s, 0, "y"), y1 = field(s, 1, "y");
    const double T = std::max(t0.back(), t1.back());
    EXPECT_TRUE(t0.back() == T || t1.back() == T);
    for (const auto* tv : {&t0, &t1}) {
        ASSERT_GE(tv->size(), 2u);
        EXPECT_LE((*tv)[tv->size() - 2], T);
    }
    EXPECT_LT(maxError(t0, y0, [](double tt) { return 1 - std::exp(-5 * tt); }), 5e-6);
    EXPECT_LT(maxError(t1, y1, [](double tt) { return tt < 0.3 ? 0.0 : 1 - std::exp(-0.5 * (tt - 0.3)); }), 5e-6);
    EXPECT_EQ(re(r.outputs[2].get()), (std::vector<double>{1.0, 1.0}));
}

TEST_F(Lagstep, NoChannelsGiveEmptyResults) {
    host::Array s(vxCreateStructMatrix(0, 0, 7, kModelFields));
    host::Array o = options({}, 0, 0, 100, 100), a = lit("1e-6");
    auto r = call(*mod, 3, {s.get(), o.get(), a.get(), a.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(re(r.outputs[1].get()), std::vector<double>{0.0});
    EXPECT_EQ(vxGetNumberOfElements(r.outputs[2].get()), 0u);
}

TEST_F(Lagstep, ToleranceThatCannotBeMetReachesMinimumStep) {
    auto r = step({firstOrder(0.0, {0.0, 1.0})}, options({0}, 1, 1, 1e6, 1e6), 0.0, 0.0);
    ASSERT_CALL_ERROR(r, "control:MinStepReached");
    EXPECT_EQ(r.errorText.rfind("Failure at t=", 0), 0u) << r.errorText;
    EXPECT_NE(r.errorText.find(". Unable to meet integration tolerances without reducing\nthe step size below hmin="),
              std::string::npos)
        << r.errorText;
}

// The step-size control of a delay-free first-order model written out step by
// step: the same library calls for the stage solve and the defects, and the
// Lobatto root mean squares, the error ratio and the step factors in their
// stated order. Every sample time and state must agree bit for bit.
struct ScalarStepReference {
    std::vector<double> t{0.0, 0.0}, x{0.0, 0.0};

    ScalarStepReference(const Model& m, double T, double absScale, double relScale) {
        const double eps = 2.220446049250313e-16, c1 = 0.1726731646460115, c3 = 0.8273268353539885;
        const double b = m.B1[0];
        const double Sys[4] = {m.A[0], m.C1[0], b, m.D11[0]};  // [A B1; C1 D11], ld 2
        Mat H, Q;
        m.hessenbergOfK(H, Q);
        int one = 1, two = 2, three = 3, piv[2];
        const double dOne = 1.0, dZero = 0.0, dMinusOne = -1.0;
        auto stateRate = [&](double xv) {  // a x + b u by the system-matrix row
            const double v[2] = {xv, 1.0};
            double out = 0.0;
            dgemv_("N", &one, &two, &dOne, Sys, &two, v, &one, &dZero, &out, &one, 1);
            return out;
        };
        double h = 0.001, slope = stateRate(0.0), bound = 0.0;
        while ((1.0 - 10.0 * eps) * T > t.back()) {
            const double t0 = t.back(), x0 = x.back(), f0 = slope, hmin = 16.0 * eps * t0;
            bool rejected = false;
            double err, x1, f1, tNew;
            for (;;) {
                if (t0 + 1.1 * h >= T)
                    h = T - t0;
                else if (t0 + 2.0 * h >= T)
                    h = (T - t0) / 2.0;
                tNew = t0 + h;
                // Stage values: X = -(1/h) Q (H - I/h)^-1 Q^T E.
                double E[2] = {x0, x0};
                const double c[4] = {(5.0 / 12.0) * h, 0.75 * h, -(1.0 / 12.0) * h, 0.25 * h};
                for (int k = 0; k < 4; ++k) daxpy_(&one, &c[k], &b, &one, &E[k % 2], &one);
                Mat Hs = H;
                Hs[0] -= 1.0 / h;
                Hs[3] -= 1.0 / h;
                int info = 0;
                mb02sd_(&two, Hs.data(), &two, piv, &info);
                double X[2], Y[2];
                dgemv_("T", &two, &two, &dOne, Q.data(), &two, E, &one, &dZero, X, &one, 1);
                mb02rd_("N", &two, &one, Hs.data(), &two, piv, X, &two, &info, 1);
                const double scale = -1.0 / h;
                dgemv_("N", &two, &two, &scale, Q.data(), &two, X, &one, &dZero, Y, &one, 1);
                x1 = Y[1];
                f1 = stateRate(x1);
                // Hermite values and slopes at the three nodes, then the defects.
                double V[6], D[3], xs[3];
                const double nodes[3] = {t0 + c1 * h, t0 + 0.5 * h, t0 + c3 * h};
                for (int k = 0; k < 3; ++k) {
                    const double mlen = tNew - t0, th = (nodes[k] - t0) / mlen, sk = nodes[k] - t0;
                    const double r = (x1 - x0) / mlen, th2 = th * th;
                    xs[k] = x0 + sk * (f0 * (1.0 - 2.0 * th + th2) + f1 * (th2 - th) + r * (3.0 * th - 2.0 * th2));
                    D[k] = f0 * (1.0 - 4.0 * th + 3.0 * th2) + f1 * (3.0 * th2 - 2.0 * th) + 6.0 * r * (th - th2);
                    V[2 * k] = xs[k];
                    V[2 * k + 1] = 1.0;
                }
                dgemm_("N", "N", &one, &three, &two, &dMinusOne, Sys, &two, V, &two, &dOne, D, &one, 1, 1);
                err = 0.0;
                const double Si = std::sqrt(0.1 * (x0 * x0) + 49.0 / 90.0 * (xs[0] * xs[0]) +
                                            32.0 / 45.0 * (xs[1] * xs[1]) + 49.0 / 90.0 * (xs[2] * xs[2]) +
                                            0.1 * (x1 * x1));
                if (Si > 0) {
                    const double rms = std::sqrt(49.0 / 90.0 * (D[0] * D[0]) + 32.0 / 45.0 * (D[1] * D[1]) +
                                                 49.0 / 90.0 * (D[2] * D[2]));
                    const double ei = h * rms / (relScale * Si + absScale * (std::fabs(x1) + bound));
                    if (ei > err) err = ei;
                }
                if (!(err > 1.0)) break;
                double hNew = h / 2.0;
                if (!rejected) hNew = std::max(0.25, mfl_scalar::detail::mflFdlibm_pow(0.5 / err, 0.25)) * h;
                rejected = true;
                if (hmin > hNew) throw std::runtime_error("minimum step");
                h = hNew;
            }
            double fac = mfl_scalar::detail::mflFdlibm_pow(2.0 * err, 0.25);
            fac = std::isnan(fac) ? 0.8 : std::max(0.8, fac);
            h = (rejected ? std::min(1.0 / fac, 1.0) : 1.0 / fac) * h;
            t.push_back(tNew);
            x.push_back(x1);
            slope = f1;
            bound = std::max(bound, std::fabs(x1));
        }
    }
};

TEST_F(Lagstep, StepSizeControlOfADelayFreeModelMatchesAStepByStepReference) {
    for (auto [absScale, relScale] : {std::pair{1e-6, 1e-6}, std::pair{1e-9, 1e-4}, std::pair{0.0, 1e-7}}) {
        SCOPED_TRACE(absScale);
        const Model m = firstOrder(0.0, {0.0, 4.0}, -1.7, 0.9);
        auto r = step({m}, options({0}, 1, 1, 1e6, 1e6), absScale, relScale);
        ASSERT_CALL_OK(r);
        const ScalarStepReference ref(m, 4.0, absScale, relScale);
        const vxArray* s = r.outputs[0].get();
        ASSERT_GT(ref.t.size(), 20u);
        EXPECT_EQ(field(s, 0, "t"), ref.t);
        EXPECT_EQ(field(s, 0, "x"), ref.x);
    }
}

TEST_F(Lagstep, ArgumentErrors) {
    host::Array s = modelStruct({firstOrder(0.0, {0.0, 1.0})}), o = options({0}, 1, 1, 100, 100), a = lit("1e-6");
    EXPECT_CALL_ERROR(call(*mod, 4, {s.get(), o.get(), a.get(), a.get()}), "control:OutputArguments");
    EXPECT_CALL_ERROR(call(*mod, 1, {s.get(), o.get(), a.get()}), "control:InputArguments");
    // Malformed data never reach the integrator.
    Model badDelay = outputDelay(-0.5, {0.0, 1.0});
    Model shortTau = outputDelay(1.0, {0.0, 1.0});
    shortTau.tau.clear();
    Model infInner = firstOrder(0.0, {0.0, kInf, 2.0});
    for (const Model& m : {badDelay, shortTau, infInner}) {
        host::Array bs = modelStruct({m});
        EXPECT_CALL_ERROR(call(*mod, 1, {bs.get(), o.get(), a.get(), a.get()}), "control:InputArguments");
    }
    host::Array notStruct = lit("[1 2 3]"), sixFields = lit("struct('a', 1, 'b', 2, 'c', 3, 'd', 4, 'e', 5, 'f', 6)");
    for (const auto* bad : {&notStruct, &sixFields})
        EXPECT_CALL_ERROR(call(*mod, 1, {bad->get(), o.get(), a.get(), a.get()}), "control:InputArguments");
    host::Array wrongH = modelStruct({firstOrder(0.0, {0.0, 1.0})});
    vxSetFieldByNumber(wrongH.get(), 0, 5, vxCreateDoubleMatrix(1, 1, vxREAL));
    EXPECT_CALL_ERROR(call(*mod, 1, {wrongH.get(), o.get(), a.get(), a.get()}), "control:InputArguments");
    host::Array charOpts = lit("'abc'"), shortOpts = lit("{[], [], 5}");
    for (const auto* bad : {&charOpts, &shortOpts})
        EXPECT_CALL_ERROR(call(*mod, 1, {s.get(), bad->get(), a.get(), a.get()}), "control:InputArguments");
    // Too few expected final outputs for an open final time.
    host::Array open = modelStruct({firstOrder(0.0, {0.0, kInf})}), noFinals = options({}, 0, 0, 100, 100);
    EXPECT_CALL_ERROR(call(*mod, 1, {open.get(), noFinals.get(), a.get(), a.get()}), "control:InputArguments");
}

// Any one field of a valid model replaced by a value of another shape or
// content ends in a result or a control message, never in a fault.
TEST(DelayDaeMalformed, ReplacedFieldsEndInResultOrMessage) {
    auto lagstep = loadModule("lagstep"), lagadvance = loadModule("lagadvance");
    const char* values[] = {"[]", "0", "-1", "2.7", "NaN", "Inf", "[1 2]", "[0 1]", "[1 0]", "[0 NaN]", "[0 Inf]",
                            "[0 0.5 Inf]", "zeros(3, 3)", "ones(2, 4)", "eye(2)", "'ab'", "{1}", "int8(1)", "1e9",
                            "reshape([], [0 3])", "complex(1, 1)", "[-1 2]", "[0.1; 0.2]"};
    const std::vector<Model> models = {delayedFeedback(0.3, 0.5, {0.0, 1.0}), outputDelay(0.2, {0.0, 1.0})};
    host::Array opts = options({1.0}, 1, 1, 200, 1e3), tol = lit("1e-6"), U = lit("[1; 2; 3]"), dt = lit("0.5");
    for (const Model& m : models) {
        for (int field = 0; field < 7; ++field) {
            for (const char* v : values) {
                // A well-shaped matrix that does not match the other fields is
                // a valid but inconsistent model: it runs (slowly), so it is left out.
                const std::string sv(v);
                if (field >= 4 && (sv == "[1 2]" || sv == "[0 1]" || sv == "eye(2)")) continue;
                host::Array s = modelStruct({m});
                vxSetFieldByNumber(s.get(), 0, field, lit(v == std::string("zeros(3, 3)") ? "[0 0 0; 0 0 0; 0 0 0]"
                                                          : v == std::string("ones(2, 4)") ? "[1 1 1 1; 1 1 1 1]"
                                                          : v == std::string("eye(2)")     ? "[1 0; 0 1]"
                                                                                           : v)
                                                          .release());
                for (auto* mod : {lagstep.get(), lagadvance.get()}) {
                    auto r = mod == lagstep.get() ? call(*mod, 3, {s.get(), opts.get(), tol.get(), tol.get()})
                                                  : call(*mod, 1, {s.get(), U.get(), dt.get(), tol.get(), tol.get()});
                    if (!r.ok) {
                        EXPECT_EQ(r.errorId.rfind("control:", 0), 0u) << field << " " << v << " " << r.errorId;
                    }
                }
            }
        }
    }
}

// ---- lagadvance ----

struct Lagadvance : ::testing::Test {
    std::shared_ptr<host::Module> mod = loadModule("lagadvance");
    host::CallResult sim(const Model& m, size_t N, size_t nu, const Mat& U, double dt, double tol = 1e-8) {
        host::Array s = modelStruct({m}), u = matrix(N, nu, U), d = makeDouble({1, 1}, {dt}),
                    a = makeDouble({1, 1}, {tol});
        return call(*mod, 1, {s.get(), u.get(), d.get(), a.get(), a.get()});
    }
};

TEST_F(Lagadvance, ConstantInputGivesTheDelayedStepResponse) {
    const double td = 0.4;
    const size_t N = 101;  // 0 .. 5 s
    auto r = sim(firstOrder(td, {td, 5.0}), N, 1, Mat(N, 1.0), 0.05);
    ASSERT_CALL_OK(r);
    const vxArray* s = r.outputs[0].get();
    const auto t = field(s, 0, "t"), y = field(s, 0, "y");
    EXPECT_EQ(t[1], td);  // rest sample, then breakpoint sample
    EXPECT_EQ(t[2], td);
    EXPECT_EQ(t.back(), 5.0);
    EXPECT_LT(maxError(t, y, [&](double tt) { return tt < td ? 0.0 : 1 - std::exp(-(tt - td)); }), 2e-6);
}

TEST_F(Lagadvance, TwoDelayedRampInputsMatchClosedForm) {
    // x' = -x + u1(t - 0.2) + 2 u2(t - 0.5), u1 = t, u2 = 1 - t/10, both
    // sampled exactly (linear between samples). For an input delayed by d,
    // x' = -x + (p + q (t - d)) from rest at d gives
    // x = (p - q)(1 - e^-(t-d)) + q (t - d).
    Model m;
    m.nx = 1;
    m.nu = 2;
    m.resize();
    m.A = {-1.0};
    m.B1 = {1.0, 2.0};
    m.C1 = {1.0};
    m.inputDelays = {0.2, 0.5};
    m.breakpoints = {0.2, 0.5, 4.0};
    const size_t N = 41;
    Mat U(2 * N);
    for (size_t i = 0; i < N; ++i) U[i] = 0.1 * double(i), U[N + i] = 1.0 - 0.01 * double(i);
    auto r = sim(m, N, 2, U, 0.1);
    ASSERT_CALL_OK(r);
    const auto t = field(r.outputs[0].get(), 0, "t"), y = field(r.outputs[0].get(), 0, "y");
    auto part = [](double tt, double d, double p, double q) {
        return tt < d ? 0.0 : (p - q) * (1 - std::exp(-(tt - d))) + q * (tt - d);
    };
    EXPECT_LT(maxError(t, y, [&](double tt) { return part(tt, 0.2, 0.0, 1.0) + 2 * part(tt, 0.5, 1.0, -0.1); }),
              5e-6);
}

TEST_F(Lagadvance, SampledInputWithDelayedFeedbackMatchesReference) {
    Model m = delayedFeedback(0.15, 0.6, {0.0, 3.0});
    const size_t N = 31;
    const double dt = 0.1;
    Mat U(N);
    for (size_t i = 0; i < N; ++i) U[i] = std::sin(0.7 * double(i));
    auto uAt = [&](double tt) {
        const double q = tt / dt;
        const size_t k = std::min(size_t(q), N - 2);
        return std::vector<double>{tt < 0 ? 0.0 : (1 - (q - k)) * U[k] + (q - k) * U[k + 1]};
    };
    auto r = sim(m, N, 1, U, dt);
    ASSERT_CALL_OK(r);
    const auto t = field(r.outputs[0].get(), 0, "t"), y = field(r.outputs[0].get(), 0, "y");
    Reference ref(m, uAt, 1e-4, 3.0, false);
    EXPECT_LT(maxError(t, y, [&](double tt) { return ref.output(tt)[0]; }), 2e-5);
}

TEST_F(Lagadvance, ZeroLengthDelayIsAnAlgebraicLoopSolvedOnce) {
    const size_t N = 51;
    auto r = sim(zeroLengthLoop(-1, 0, {0.0, 5.0}), N, 1, Mat(N, 1.0), 0.1);
    ASSERT_CALL_OK(r);
    const vxArray* s = r.outputs[0].get();
    const auto t = field(s, 0, "t"), y = field(s, 0, "y"), z = field(s, 0, "z");
    EXPECT_LT(maxError(t, y, [](double tt) { return 8 * (1 - std::exp(-tt / 6)); }), 2e-6);
    EXPECT_LT(maxError(t, z, [](double tt) { return 10 * (1 - std::exp(-tt / 6)); }), 2e-6);
    Model singular = zeroLengthLoop(-1, 0, {0.0, 1.0});
    singular.D22 = {1.0};
    EXPECT_CALL_ERROR(sim(singular, N, 1, Mat(N, 1.0), 0.1), "control:SingularDelayLoop");
}

TEST_F(Lagadvance, LongRunGrowsTheStoreAndHoldsTheLastSample) {
    // 300 input samples give room for 600; a tight tolerance over many
    // breakpoints needs more, and the input beyond the last sample holds it.
    std::vector<double> bp;
    for (int k = 0; k <= 400; ++k) bp.push_back(0.05 * k);
    Model m = firstOrder(0.0, bp, -2.0, 2.0);
    const size_t N = 300;
    auto r = sim(m, N, 1, Mat(N, 1.0), 0.01);
    ASSERT_CALL_OK(r);
    const auto t = field(r.outputs[0].get(), 0, "t"), y = field(r.outputs[0].get(), 0, "y");
    EXPECT_GT(t.size(), 600u);
    EXPECT_EQ(t.back(), 20.0);
    EXPECT_LT(maxError(t, y, [](double tt) { return 1 - std::exp(-2 * tt); }), 2e-6);
}

// Integrations that would run for very long: the store grows with the steps
// taken, and the call ends with control:OutOfMemory once it holds the host's
// limit for one call. An input does not size the store beyond its first
// 65536 samples.
TEST_F(Lagadvance, StoresGrowWithTheStepsAndEndAtTheMemoryLimit) {
    host::testing::setCallMemoryLimit(size_t(16) << 20);
    struct Case {
        const char* what;
        Model m;
    } cases[] = {
        {"an undamped oscillator over [0 1e6]", oscillator({0.0, 1e6})},
        {"an internal delay of 1e-300", outputDelay(1e-300, {0.0, 1.0})},
    };
    for (const auto& c : cases) {
        auto r = sim(c.m, 2, 1, {1.0, 1.0}, 1.0);
        EXPECT_CALL_ERROR(r, "control:OutOfMemory") << c.what;
    }
    // A million input samples over one second of simulation.
    const size_t N = 1000000;
    auto r = sim(firstOrder(0.0, {0.0, 1.0}), N, 1, Mat(N, 1.0), 1e-6);
    ASSERT_CALL_OK(r);
    const auto t = field(r.outputs[0].get(), 0, "t"), y = field(r.outputs[0].get(), 0, "y");
    EXPECT_EQ(t.back(), 1.0);
    EXPECT_LT(maxError(t, y, [](double tt) { return 1 - std::exp(-tt); }), 2e-6);
    host::testing::setCallMemoryLimit(0);
}

// A simulation whose steps would not reach the end of its breakpoints for
// a long time ends at its sample limit, a thousand times the store's first
// room: the undamped oscillator over [0 1e6] with two input samples stops
// after 500005 samples (about 40 MB), far below the call's memory limit.
TEST_F(Lagadvance, RunawaySimulationEndsAtItsSampleLimit) {
    host::testing::setCallMemoryLimit(size_t(256) << 20);
    {
        HeapPeak heap;
        auto r = sim(oscillator({0.0, 1e6}), 2, 1, {1.0, 1.0}, 1.0);
        EXPECT_CALL_ERROR(r, "control:OutOfMemory");
        EXPECT_NE(r.errorText.find("more than 500005 samples"), std::string::npos) << r.errorText;
        if (HeapPeak::available()) {
            EXPECT_LT(heap.peak(), size_t(96) << 20);
        }
    }
    host::testing::setCallMemoryLimit(0);
}

TEST_F(Lagadvance, ArgumentErrors) {
    host::Array s = modelStruct({firstOrder(0.0, {0.0, 1.0})}), u = lit("[1; 1]"), d = lit("0.1"), a = lit("1e-6");
    EXPECT_CALL_ERROR(call(*mod, 2, {s.get(), u.get(), d.get(), a.get(), a.get()}), "control:OutputArguments");
    EXPECT_CALL_ERROR(call(*mod, 1, {s.get(), u.get(), d.get(), a.get()}), "control:InputArguments");
    host::Array twoCols = lit("[1 2; 1 2]");
    EXPECT_CALL_ERROR(call(*mod, 1, {s.get(), twoCols.get(), d.get(), a.get(), a.get()}), "control:SizeMismatch");
    host::Array single = lit("single([1; 1])"), zeroDt = lit("0");
    EXPECT_CALL_ERROR(call(*mod, 1, {s.get(), single.get(), d.get(), a.get(), a.get()}), "control:InputArguments");
    EXPECT_CALL_ERROR(call(*mod, 1, {s.get(), u.get(), zeroDt.get(), a.get(), a.get()}), "control:InputArguments");
    host::Array openEnd = modelStruct({firstOrder(0.0, {0.0, kInf})}), cellModel = lit("{1}");
    for (const auto* bad : {&openEnd, &cellModel})
        EXPECT_CALL_ERROR(call(*mod, 1, {bad->get(), u.get(), d.get(), a.get(), a.get()}), "control:InputArguments");
}

}  // namespace

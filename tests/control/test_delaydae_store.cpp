// The trajectory store and its interpolation routines, which the integrator
// reaches only indirectly: cubic signals are reproduced exactly by the
// four-point Lobatto cubic and by cubic Hermite interpolation, breakpoints
// give their stored left and right limits, and growth keeps what was stored.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "delay_dae.h"
#include "xtn_api.h"

using namespace delaydae;

namespace {

double f(double t) { return 1 + t - 0.5 * t * t + 0.1 * t * t * t; }
double fp(double t) { return 1 - t + 0.3 * t * t; }
double g(double t) { return 10 + f(t); }  // the signal after its jump at 0.3

// A store of nz = 1 signal laid out as the integrator lays it: rest sample,
// breakpoint samples at 0 and 0.3 (left limit f, right limit g), ordinary
// steps in between, and a step in progress from 1.2 to 1.6.
struct Store {
    DelayDaeModel m{};
    DelayDaeTrajectory tr{};
    double bp[3] = {0.0, 0.3, 2.0};
    double tau[1] = {0.2};
    int32_t hints[2] = {0, 0};

    Store() {
        m.stateCount = 0;
        m.inputCount = 1;
        m.outputCount = 0;
        m.delayCount = 1;
        m.breakpointCount = 3;
        m.delays = tau;
        m.breakpoints = bp;
        createTrajectory(m, 8, tr);
        const double ts[7] = {0.0, 0.0, 0.3, 0.3, 0.7, 1.2, 1.6};
        for (int k = 0; k < 7; ++k) tr.t[k] = ts[k];
        const std::function<double(double)> sig[7] = {f, f, f, g, g, g, g};
        tr.z[0] = 0.0;
        for (int k = 1; k < 7; ++k) tr.z[k] = sig[k](ts[k]);
        for (int k = 0; k < 6; ++k) {
            const double mlen = ts[k + 1] - ts[k];
            if (mlen == 0) {
                tr.zL1[k] = tr.zL3[k] = tr.z[k];
                continue;
            }
            tr.zL1[k] = sig[k + 1](ts[k] + kC1 * mlen);
            tr.zL3[k] = sig[k + 1](ts[k] + kC3 * mlen);
        }
        tr.last = 5;  // sample 6 is the provisional end of the step in progress
    }
    ~Store() { freeTrajectory(tr); }

    double lookup(double d, bool right, double inputDelay = 0.0) {
        double out = -1;
        lookupDelayedState(tr.last, 1, tr.t, tr.z, tr.zL1, tr.zL3, d + tau[0], &out, hints, hints + 1, inputDelay,
                           m, right);
        return out;
    }
};

TEST(DelayDaeStore, LookupInterpolatesAndGivesBreakpointLimits) {
    Store s;
    EXPECT_EQ(s.lookup(0.3, false), f(0.3));  // left limit: the step end
    EXPECT_EQ(s.lookup(0.3, true), g(0.3));   // right limit: the breakpoint sample
    EXPECT_EQ(s.lookup(0.3 * (1 + 4e-16), false), f(0.3));  // within the breakpoint tolerance
    EXPECT_NEAR(s.lookup(0.15, false), f(0.15), 1e-13);
    EXPECT_NEAR(s.lookup(0.5, false), g(0.5), 1e-13);
    EXPECT_NEAR(s.lookup(1.0, true), g(1.0), 1e-13);
    EXPECT_NEAR(s.lookup(1.45, false), g(1.45), 1e-13);  // inside the step in progress
    EXPECT_EQ(s.lookup(0.05, false, 0.1), 0.0);          // before the input: rest value
}

TEST(DelayDaeStore, LobattoPredictorExtrapolatesACubicExactly) {
    Store s;
    double o1, o3, oe;
    const double h = 0.35;
    interpolateLobattoNodes(0.7, 1.2, 1, s.tr.z + 5, s.tr.zL1 + 4, s.tr.zL3 + 4, &o1, &o3, &oe, h);
    EXPECT_NEAR(o1, g(1.2 + kC1 * h), 1e-12);
    EXPECT_NEAR(o3, g(1.2 + kC3 * h), 1e-12);
    EXPECT_NEAR(oe, g(1.2 + h), 1e-12);
    // Over a zero-length step the value is held.
    interpolateLobattoNodes(0.3, 0.3, 1, s.tr.z + 3, s.tr.zL1 + 2, s.tr.zL3 + 2, &o1, &o3, &oe, h);
    EXPECT_EQ(o1, g(0.3));
    EXPECT_EQ(oe, g(0.3));
}

TEST(DelayDaeStore, HermiteReproducesACubicAndItsSlope) {
    const double a = 0.4, b = 1.1;
    const double xa = f(a), xb = f(b), fa = fp(a), fb = fp(b);
    for (double t : {0.4, 0.55, 0.8, 1.1}) {
        double x, d;
        EXPECT_EQ(hermiteInterpolate(a, b, 1, &xa, &xb, &fa, &fb, t, &x, &d), 1);
        EXPECT_NEAR(x, f(t), 1e-14);
        EXPECT_NEAR(d, fp(t), 1e-13);
    }
}

TEST(DelayDaeStore, SampledInputsAreDelayedLinearAndHeld) {
    const double U[8] = {1, 3, 2, 5, /* second input */ 0, 4, 8, 12};
    const double delays[2] = {0.0, 0.25};
    SampledInput in{4, 2, 0.5, U, 0.0, delays};
    double out[2];
    interpolateInput(in, 0.6, out);  // q = 1.2 and 0.7
    EXPECT_DOUBLE_EQ(out[0], 0.8 * 3 + 0.2 * 2);
    EXPECT_DOUBLE_EQ(out[1], 0.3 * 0 + 0.7 * 4);
    interpolateInput(in, 0.1, out);  // the second input has not arrived
    EXPECT_DOUBLE_EQ(out[0], 0.8 * 1 + 0.2 * 3);
    EXPECT_EQ(out[1], 0.0);
    interpolateInput(in, 1.5, out);  // on the last sample of the first input
    EXPECT_EQ(out[0], 5.0);
    EXPECT_DOUBLE_EQ(out[1], 0.5 * 8 + 0.5 * 12);
    interpolateInput(in, 9.0, out);  // beyond the data: the last samples hold
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(out[1], 12.0);
    in.minInputDelay = 0.2;
    interpolateInput(in, 0.1, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
}

TEST(DelayDaeStore, GrowthKeepsStoredColumnsAndZeroFillsTheRest) {
    DelayDaeModel m{};
    m.stateCount = 2;
    m.inputCount = 1;
    m.outputCount = 3;
    m.delayCount = 1;
    m.minDelay = 0.5;
    DelayDaeTrajectory tr{};
    createTrajectory(m, 4, tr);
    EXPECT_EQ(tr.stepSize, 0.5);
    double* arrays[10] = {tr.t, tr.x, tr.y, tr.z, tr.xL1, tr.xL3, tr.yL1, tr.yL3, tr.zL1, tr.zL3};
    const int rows[10] = {1, 2, 3, 1, 2, 2, 3, 3, 1, 1};
    for (int a = 0; a < 10; ++a)
        for (int k = 0; k < rows[a] * 4; ++k) arrays[a][k] = 100 * a + k + 1;
    growTrajectoryStorage(2, 3, 1, tr);
    EXPECT_EQ(tr.capacity, 8);
    double* grown[10] = {tr.t, tr.x, tr.y, tr.z, tr.xL1, tr.xL3, tr.yL1, tr.yL3, tr.zL1, tr.zL3};
    for (int a = 0; a < 10; ++a) {
        for (int k = 0; k < rows[a] * 4; ++k) EXPECT_EQ(grown[a][k], 100 * a + k + 1);
        for (int k = rows[a] * 4; k < rows[a] * 8; ++k) EXPECT_EQ(grown[a][k], 0.0);
    }
    freeTrajectory(tr);
}

// x' = -x + u, y = x over the breakpoints 0, 1, 2, driven by a constant
// sampled input. With one state the Radau matrix K is 2 x 2 and so already
// upper Hessenberg: H = K, Q = I.
struct FirstOrderRun {
    const double system[4] = {-1.0, 1.0, 1.0, 0.0};  // [A B1; C1 D11]
    const double H[4] = {-5.0 / 12, -0.75, 1.0 / 12, -0.25};
    const double Q[4] = {1.0, 0.0, 0.0, 1.0};
    const double breakpoints[3] = {0.0, 1.0, 2.0};
    const double inputDelay[1] = {0.0};
    const double U[3] = {1.0, 1.0, 1.0};
    DelayDaeModel m{};
    SampledInput in{3, 1, 1.0, U, 0.0, inputDelay};
    std::vector<double> workspace;

    FirstOrderRun() {
        m.stateCount = 1;
        m.inputCount = 1;
        m.outputCount = 1;
        m.inputDelays = inputDelay;
        m.minDelay = INFINITY;
        m.breakpointCount = 3;
        m.breakpoints = breakpoints;
        m.systemMatrix = system;
        m.hessenberg = H;
        m.hessenbergBasis = Q;
        workspace.assign(static_cast<size_t>(workspaceSize(1, 1, 0, 0)), 0.0);
    }
    // The error's identifier, or empty when the simulation ran to its end.
    std::string simulate(int32_t sampleLimit, DelayDaeTrajectory& tr) {
        createTrajectory(m, 8, tr);
        try {
            simulateDelayDae(m, tr, in, 1e-6, 1e-6, sampleLimit, workspace.data());
        } catch (const host::HostError& e) {
            return e.id();
        }
        return std::string();
    }
};

// A simulation that needs exactly its sample limit runs to its end; one
// sample less ends it with control:OutOfMemory, and so does a limit that
// the end of a segment other than the last reaches.
TEST(DelayDaeStore, SimulationEndsWithAnErrorAtItsSampleLimit) {
    FirstOrderRun run;
    DelayDaeTrajectory full{};
    ASSERT_EQ(run.simulate(std::numeric_limits<int32_t>::max(), full), "");
    const int32_t needed = full.last + 1;
    int32_t firstSegment = 0;  // samples up to the step that ends on breakpoint 1
    while (full.t[firstSegment] != 1.0) ++firstSegment;
    ++firstSegment;
    ASSERT_LT(firstSegment, needed - 1);

    DelayDaeTrajectory exact{};
    EXPECT_EQ(run.simulate(needed, exact), "");
    EXPECT_EQ(exact.last, full.last);
    EXPECT_TRUE(std::equal(full.t, full.t + needed, exact.t));
    EXPECT_TRUE(std::equal(full.y, full.y + needed, exact.y));
    for (int32_t limit : {needed - 1, firstSegment}) {
        SCOPED_TRACE(limit);
        DelayDaeTrajectory cut{};
        EXPECT_EQ(run.simulate(limit, cut), "control:OutOfMemory");
        EXPECT_LE(cut.last + 1, limit);
        freeTrajectory(cut);
    }
    freeTrajectory(exact);
    freeTrajectory(full);
}

}  // namespace

// directtwo / directtwo_s through the host, against the direct form II
// reference, plus the frame's shape, complexity and tap-index rules.
#include <tuple>

#include "filter_harness.h"

using namespace filter_test;
using calvora_test::lit;
using calvora_test::re;
using calvora_test::loadModule;

namespace {

struct Build {
    const char* module;
    vxClassID cls;
};
// Every test loops over both builds, so each assertion runs once with double operands and once
// with single operands.
const Build kBuilds[] = {{"directtwo", vxDOUBLE_CLASS}, {"directtwo_s", vxSINGLE_CLASS}};

// One operand combination; each selects a different filterloop instance
// or a different path of the kernel.
struct Case {
    const char* name;
    size_t N, M, L, R, K, t0;
    bool cb, ca, cx, cz;  // complex b, a, X, Zi
    Cd a0;
};
// In every case L is at least N and at least M − 1, and 0 ≤ t0 < L; the rejection test below shows
// calls outside tap range or with L < N fail. Row "L larger than needed" (N = M = 2, L = 6) checks
// that extra state rows are accepted and returned.
const Case kCases[] = {
    {"all real", 3, 3, 3, 40, 5, 1, false, false, false, false, {1, 0}},
    {"complex b", 4, 3, 4, 40, 2, 3, true, false, false, false, {1, 0}},
    {"complex a, real X", 3, 4, 3, 40, 2, 0, false, true, false, false, {1, 0}},
    {"complex X, real coefficients", 3, 3, 5, 40, 2, 4, false, false, true, false, {2, 0}},
    {"all complex", 5, 3, 5, 40, 2, 2, true, true, true, true, {0.5, 0.25}},
    {"complex states only", 3, 3, 3, 40, 3, 2, false, false, false, true, {1, 0}},
    {"a0 = 2, M-1 = L > N-1", 2, 5, 4, 40, 2, 1, false, false, false, false, {2, 0}},
    {"L larger than needed", 2, 2, 6, 40, 2, 5, false, false, false, false, {1, 0}},
    {"N = M = 1, L = 1", 1, 1, 1, 20, 2, 0, false, false, false, false, {4, 0}},
    {"complex a0 = 1 + 0i", 3, 3, 3, 40, 1, 1, false, true, false, false, {1, 0}},
};

// The generated values are kept next to the host arrays so that the reference filter gets exactly
// the numbers the module saw.
struct Operands {
    std::vector<Cd> b, a, x, zi;
    std::vector<host::Array> in;
};

// The inputs are built in the module's argument order (b, a, X, Zi, tap), with shapes 1 x N, 1 x
// M, R x K and L x K. The fixed seed makes every run reproducible.
Operands makeOperands(const Case& c, vxClassID cls, unsigned seed) {
    Rng rng(seed);
    Operands o;
    o.b = rng.values(c.N, c.cb, 1.0, cls);
    o.a = rng.stableDenominator(c.M, c.a0, c.ca, cls);
    o.x = rng.values(c.R * c.K, c.cx, 1.0, cls);
    o.zi = rng.values(c.L * c.K, c.cz, 1.0, cls);
    o.in.push_back(makeArray(cls, {1, c.N}, o.b, c.cb));
    o.in.push_back(makeArray(cls, {1, c.M}, o.a, c.ca || c.a0.imag() != 0));
    o.in.push_back(makeArray(cls, {c.R, c.K}, o.x, c.cx));
    o.in.push_back(makeArray(cls, {c.L, c.K}, o.zi, c.cz));
    // The tap goes in as a literal, so it reaches the module as a double scalar in both builds.
    o.in.push_back(lit(std::to_string(c.t0)));
    return o;
}

TEST(DirectTwo, MatchesReferenceForEveryInstance) {
    for (const Build& bld : kBuilds) {
        auto m = loadModule(bld.module);
        // The seed advances per case, so cases get different operands while both builds see the
        // same sequence of seeds.
        unsigned seed = 1;
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(bld.module) + ": " + c.name);
            Operands o = makeOperands(c, bld.cls, seed++);
            // Three outputs are requested: Y, the final states Zf and the final tap.
            auto r = calvora_test::call(*m, 3, o.in);
            ASSERT_CALL_OK(r);
            RefOut ref = refDirectTwo(o.b, o.a, o.x, c.R, c.K, o.zi, c.L, c.t0);
            // The output is complex if any operand is complex. A complex a0 also makes it complex,
            // because that flags a as complex.
            const bool complexOut = c.cb || c.ca || c.cx || c.cz || c.a0.imag() != 0;
            expectClose(r.outputs[0].get(), ref.y, tolFor(bld.cls), bld.cls, complexOut, "Y");
            expectClose(r.outputs[1].get(), ref.z1, tolFor(bld.cls), bld.cls, complexOut, "Zf");
            // Zf keeps Zi's L x K shape, including the rows beyond N that case "L larger than
            // needed" passes.
            EXPECT_EQ(calvora_test::dims(r.outputs[1].get()), (std::vector<size_t>{c.L, c.K}));
            // The tap comes back as a double in the single build too, so it is compared exactly
            // against the reference.
            ASSERT_EQ(r.outputs[2]->classID, vxDOUBLE_CLASS);
            EXPECT_EQ(scalar(r.outputs[2].get()), ref.tap1);
        }
    }
}

// Every case of both builds uses the same seed 7, so the stream check covers each operand
// combination.
TEST(DirectTwo, TwoCallsEqualOneCall) {
    const StreamLayout lay{2, {{3, 1}}, {{4, 2}}, 3};
    for (const Build& bld : kBuilds) {
        auto m = loadModule(bld.module);
        for (const Case& c : kCases) {
            Operands o = makeOperands(c, bld.cls, 7);
            expectTwoCallsEqualOne(*m, o.in, lay, 13, std::string(bld.module) + ": " + c.name);
        }
    }
}

// Worked trace of y[n] = 0.5 x[n] + 0.5 x[n−1] + 0.5 y[n−1] on channel 1 (impulse at n = 0): 0.5,
// then 0 + 0.5 + 0.25 = 0.75, then 0.375, then 0.1875. Channel 2 is the same sequence delayed one
// row.
TEST(DirectTwo, KeepsTheCallersStatesAndComputesTheKnownFilter) {
    // y = filter([1 1]/2, [1 -0.5], x) over two channels.
    auto m = loadModule("directtwo");
    auto zi = lit("[0 0; 0 0]");
    auto r = calvora_test::call(*m, 3, {lit("[0.5 0.5]").get(), lit("[1 -0.5]").get(),
                                         lit("[1 0; 0 1; 0 0; 0 0]").get(), zi.get(), lit("0").get()});
    ASSERT_CALL_OK(r);
    expectSameArray(r.outputs[0].get(), lit("[0.5 0; 0.75 0.5; 0.375 0.75; 0.1875 0.375]").get(), "Y");
    expectSameArray(zi.get(), lit("[0 0; 0 0]").get(), "the caller's Zi");
    // Four samples move the tap from 0 down to slot 0 again (L = 2).
    EXPECT_EQ(scalar(r.outputs[2].get()), 0.0);
}

TEST(DirectTwo, ShapesComplexFlagAndTapTruncation) {
    for (const Build& bld : kBuilds) {
        SCOPED_TRACE(bld.module);
        auto m = loadModule(bld.module);
        Rng rng(3);
        const size_t R = 9;
        auto b = makeArray(bld.cls, {1, 3}, rng.values(3, false, 1, bld.cls), false);
        // A single pole at 0.25 keeps the filter stable over R = 9 rows.
        auto a = makeArray(bld.cls, {1, 2}, {Cd(1), Cd(-0.25)}, false);
        auto xv = rng.values(R * 6, false, 1, bld.cls);
        auto zv = rng.values(3 * 6, false, 1, bld.cls);

        // R x 2 x 3 is six channels and comes back R x 2 x 3.
        auto x3 = makeArray(bld.cls, {R, 2, 3}, xv, false);
        auto z3 = makeArray(bld.cls, {3, 2, 3}, zv, false);
        // Zi has 3 rows, equal to N, the smallest L the kernel accepts for this b.
        auto r3 = calvora_test::call(*m, 3, {b.get(), a.get(), x3.get(), z3.get(), lit("1").get()});
        ASSERT_CALL_OK(r3);
        EXPECT_EQ(calvora_test::dims(r3.outputs[0].get()), (std::vector<size_t>{R, 2, 3}));
        EXPECT_EQ(calvora_test::dims(r3.outputs[1].get()), (std::vector<size_t>{3, 2, 3}));
        auto x2 = makeArray(bld.cls, {R, 6}, xv, false);
        auto z2 = makeArray(bld.cls, {3, 6}, zv, false);
        auto r2 = calvora_test::call(*m, 3, {b.get(), a.get(), x2.get(), z2.get(), lit("1").get()});
        ASSERT_CALL_OK(r2);
        // The R x 2 x 3 and R x 6 inputs hold the same column-major data. Equal results show the
        // trailing dimensions are treated as 6 channels, not as separate pages.
        EXPECT_EQ(re(r3.outputs[0].get()), re(r2.outputs[0].get()));
        EXPECT_EQ(re(r3.outputs[1].get()), re(r2.outputs[1].get()));

        // X flagged complex without imaginary data is real.
        auto xf = makeArray(bld.cls, {R, 6}, xv, false);
        // The flag is set but no imaginary data is attached. Y must match the plain real call r2
        // element for element.
        xf->complexFlag = true;
        auto rf = calvora_test::call(*m, 3, {b.get(), a.get(), xf.get(), z2.get(), lit("1").get()});
        ASSERT_CALL_OK(rf);
        expectSameArray(rf.outputs[0].get(), r2.outputs[0].get(), "Y of X flagged complex without imaginary data");

        // Tap inputs are truncated toward zero: 2.9 is 2, -0.5 is 0.
        for (auto [given, taken] : {std::pair<const char*, const char*>{"2.9", "2"}, {"[-0.5]", "0"}}) {
            auto rg = calvora_test::call(*m, 3, {b.get(), a.get(), x2.get(), z2.get(), lit(given).get()});
            auto rt = calvora_test::call(*m, 3, {b.get(), a.get(), x2.get(), z2.get(), lit(taken).get()});
            ASSERT_CALL_OK(rg);
            ASSERT_CALL_OK(rt);
            // All three outputs must match, so the truncated tap must drive Y and Zf exactly as
            // the whole-number tap does, not only the returned tap.
            for (int k = 0; k < 3; ++k) expectSameArray(rg.outputs[k].get(), rt.outputs[k].get(), given);
            // The tap is double whatever the build, while Y stays in the build's class.
            EXPECT_EQ(rg.outputs[2]->classID, vxDOUBLE_CLASS);
            EXPECT_EQ(rg.outputs[0]->classID, bld.cls);
        }
    }
}

TEST(DirectTwo, EmptyInputs) {
    for (const Build& bld : kBuilds) {
        SCOPED_TRACE(bld.module);
        auto m = loadModule(bld.module);
        auto b = makeArray(bld.cls, {1, 2}, {Cd(1), Cd(2)}, false);
        auto a = makeArray(bld.cls, {1, 2}, {Cd(1), Cd(0.5)}, false);
        // No rows: Y is 0 x 3, Zf equals Zi, the tap comes back as passed.
        auto x = makeArray(bld.cls, {0, 3}, {}, false);
        // The last argument flags Zi as complex, which is why the empty Y is still complex.
        auto zi = makeArray(bld.cls, {2, 3}, {Cd(1), Cd(2), Cd(3), Cd(4), Cd(5), Cd(6)}, true);
        // Tap 1.5 with no rows comes back as 1.0: it is truncated even when no sample moves it.
        auto r = calvora_test::call(*m, 3, {b.get(), a.get(), x.get(), zi.get(), lit("1.5").get()});
        ASSERT_CALL_OK(r);
        EXPECT_EQ(calvora_test::dims(r.outputs[0].get()), (std::vector<size_t>{0, 3}));
        EXPECT_TRUE(vxIsComplex(r.outputs[0].get()));  // complex because Zi is
        expectSameArray(r.outputs[1].get(), zi.get(), "Zf of an empty X");
        EXPECT_EQ(scalar(r.outputs[2].get()), 1.0);
        // No channels: Y and Zf empty, tap 0.
        auto x0 = makeArray(bld.cls, {5, 0}, {}, false);
        auto z0 = makeArray(bld.cls, {2, 0}, {}, false);
        auto r0 = calvora_test::call(*m, 3, {b.get(), a.get(), x0.get(), z0.get(), lit("1").get()});
        ASSERT_CALL_OK(r0);
        EXPECT_EQ(calvora_test::dims(r0.outputs[0].get()), (std::vector<size_t>{5, 0}));
        EXPECT_EQ(calvora_test::dims(r0.outputs[1].get()), (std::vector<size_t>{2, 0}));
        EXPECT_EQ(scalar(r0.outputs[2].get()), 0.0);
    }
}

// a0 = 0 is not rejected. The call succeeds, and dividing by a0 makes y[0] infinite and y[1]
// non-finite.
TEST(DirectTwo, ZeroLeadingCoefficientGivesNonFiniteOutput) {
    auto m = loadModule("directtwo");
    auto r = calvora_test::call(*m, 3, {lit("1").get(), lit("[0 0.5]").get(), lit("[1; 0]").get(),
                                         lit("0").get(), lit("0").get()});
    ASSERT_CALL_OK(r);
    auto y = re(r.outputs[0].get());
    EXPECT_TRUE(std::isinf(y[0]));
    EXPECT_FALSE(std::isfinite(y[1]));
}

TEST(DirectTwo, RejectsCallsThatWouldLeaveTheBuffers) {
    auto m = loadModule("directtwo");
    // b has N = 3 and X has one channel. Each bad row breaks one rule and keeps the others valid
    // (3 x 1 Zi, double tap 0).
    auto b = lit("[1 2 3]"), a = lit("[1 0.5]"), x = lit("[1; 2]");
    struct Bad {
        const char* what;
        host::Array zi, tap;
    };
    Bad bad[] = {
        {"tap = L", lit("[0; 0; 0]"), lit("3")},
        {"tap = -1", lit("[0; 0; 0]"), lit("[-1]")},
        {"L < N", lit("[0; 0]"), lit("0")},
        {"Zi columns != channels", lit("[0 0; 0 0; 0 0]"), lit("0")},
        {"single Zi in the double build", lit("single([0; 0; 0])"), lit("0")},
        {"tap not double", lit("[0; 0; 0]"), lit("int8(0)")},
    };
    for (auto& c : bad) {
        auto r = calvora_test::call(*m, 3, {b.get(), a.get(), x.get(), c.zi.get(), c.tap.get()});
        EXPECT_CALL_ERROR(r, "signal:filterkernel:invalidArgument");
        (void)c.what;
    }
    // Passing only three of the five inputs also gives the argument error.
    auto few = calvora_test::call(*m, 3, {b.get(), a.get(), x.get()});
    EXPECT_CALL_ERROR(few, "signal:filterkernel:invalidArgument");
}

}  // namespace

namespace {

// Real channels run side by side in the all-real kernel; with complex states
// of zero imaginary part they run one by one. Real parts and the final tap
// must agree bit for bit.
TEST(DirectTwo, SideBySideChannelsEqualTheOneByOneKernel) {
    for (const Build& bld : kBuilds) {
        auto m = loadModule(bld.module);
        // Each (N, M, L) triple keeps L ≥ N and L ≥ M − 1. (1, 1, 1) covers the one-coefficient
        // case.
        for (auto [N, M, L] : {std::tuple<size_t, size_t, size_t>{9, 9, 9}, {3, 6, 5}, {6, 2, 7}, {1, 1, 1}}) {
            SCOPED_TRACE(std::string(bld.module) + " N = " + std::to_string(N) + ", M = " + std::to_string(M));
            // R = 37, K = 6 and a0 = 2 so scaling is applied. t0 = L / 2 gives taps 4, 2, 3 and 0.
            Case c{"", N, M, L, 37, 6, L / 2, false, false, false, false, {2, 0}};
            Operands o = makeOperands(c, bld.cls, 99);
            auto real = calvora_test::call(*m, 3, o.in);
            // Zi keeps the same real values but is now flagged complex. Its imaginary parts are
            // zero, which moves the call onto the one-by-one kernel.
            o.in[3] = makeArray(bld.cls, {L, c.K}, o.zi, true);
            auto cplxState = calvora_test::call(*m, 3, o.in);
            ASSERT_CALL_OK(real);
            ASSERT_CALL_OK(cplxState);
            // The vectors are compared with exact equality, so both kernels must produce the same
            // bits, not just close values.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(re(real.outputs[k].get()), re(cplxState.outputs[k].get()));
        }
    }
}

}  // namespace

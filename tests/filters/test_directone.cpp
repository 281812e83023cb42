// directone, directonetr and their _s twins through the host, against
// difference-equation references over linear histories.
#include "filter_harness.h"

using namespace filter_test;
using calvora_test::lit;
using calvora_test::loadModule;
using calvora_test::re;

namespace {

// Pairs the direct and transposed module of one precision with the class their arrays use.
struct Build {
    const char* one;
    const char* onetr;
    vxClassID cls;
};
const Build kBuilds[] = {{"directone", "directonetr", vxDOUBLE_CLASS},
                         {"directone_s", "directonetr_s", vxSINGLE_CLASS}};

// N and M are the lengths of b and a, extraB and extraA extra state rows, R rows and K channels of
// X; D0 and E0 are the starting taps passed to directone only; the flags mark b, a, X and the
// states complex; a0 is a's leading coefficient.
struct Case {
    const char* name;
    size_t N, M, extraB, extraA, R, K, D0, E0;
    bool cb, ca, cx, cz;
    Cd a0;
};
const Case kCases[] = {
    {"all real, a0 = 1", 4, 3, 0, 0, 40, 5, 1, 1, false, false, false, false, {1, 0}},
    {"a0 = 2, extra state rows", 3, 4, 2, 3, 40, 2, 2, 0, false, false, false, false, {2, 0}},
    {"complex a0", 3, 3, 0, 0, 40, 2, 0, 1, false, true, false, false, {0.75, 0.5}},
    {"complex b, real X", 5, 2, 1, 1, 40, 2, 4, 0, true, false, false, false, {1, 0}},
    {"complex X, real coefficients", 3, 3, 0, 0, 40, 2, 2, 1, false, false, true, false, {1, 0}},
    {"all complex", 4, 4, 1, 0, 40, 2, 3, 2, true, true, true, true, {1, 0}},
    {"complex states only", 3, 3, 0, 2, 40, 2, 1, 0, false, false, false, true, {2, 0}},
    {"nb = na = 1", 1, 1, 2, 1, 20, 2, 0, 0, false, false, false, false, {2, 0}},
    {"N = 1, M = 3", 1, 3, 0, 0, 30, 2, 0, 1, false, false, false, false, {1, 0}},
    {"N = 3, M = 1", 3, 1, 0, 0, 30, 2, 2, 0, false, false, false, false, {1, 0}},
};

// Keeps the generated values next to the host arrays so the references see the same numbers the
// module gets.
struct Operands {
    std::vector<Cd> b, a, x, zib, zia;
    size_t rowsB, rowsA;
    std::vector<host::Array> in;
};

// directone needs N input slots, directonetr nb-1 partial sums.
Operands makeOperands(const Case& c, vxClassID cls, unsigned seed, bool transposed) {
    Rng rng(seed);
    Operands o;
    o.rowsB = (transposed ? c.N - 1 : c.N) + c.extraB;
    o.rowsA = c.M - 1 + c.extraA;
    o.b = rng.values(c.N, c.cb, 1.0, cls);
    o.a = rng.stableDenominator(c.M, c.a0, c.ca, cls);
    o.x = rng.values(c.R * c.K, c.cx, 1.0, cls);
    o.zib = rng.values(o.rowsB * c.K, c.cz, 1.0, cls);
    o.zia = rng.values(o.rowsA * c.K, c.cz, 1.0, cls);
    o.in.push_back(makeArray(cls, {1, c.N}, o.b, c.cb));
    // a is made complex also when only a0 has an imaginary part, as in "complex a0".
    o.in.push_back(makeArray(cls, {1, c.M}, o.a, c.ca || c.a0.imag() != 0));
    o.in.push_back(makeArray(cls, {c.R, c.K}, o.x, c.cx));
    o.in.push_back(makeArray(cls, {o.rowsB, c.K}, o.zib, c.cz));
    o.in.push_back(makeArray(cls, {o.rowsA, c.K}, o.zia, c.cz));
    // Only directone takes the two tap scalars, D0 for the b state and E0 for the a state.
    if (!transposed) {
        o.in.push_back(lit(std::to_string(c.D0)));
        o.in.push_back(lit(std::to_string(c.E0)));
    }
    return o;
}

// The output is complex when any operand is complex, a0 included.
bool complexOut(const Case& c) { return c.cb || c.ca || c.cx || c.cz || c.a0.imag() != 0; }

// Each build starts at seed 21, so both precisions see the same sequence of seeds.
TEST(DirectOne, MatchesReferenceForEveryInstance) {
    for (const Build& bld : kBuilds) {
        auto m = loadModule(bld.one);
        unsigned seed = 21;
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(bld.one) + ": " + c.name);
            Operands o = makeOperands(c, bld.cls, seed++, false);
            auto r = calvora_test::call(*m, 5, o.in);
            ASSERT_CALL_OK(r);
            RefOut ref = refDirectOne(o.b, o.a, o.x, c.R, c.K, o.zib, o.rowsB, o.zia, o.rowsA, c.D0, c.E0);
            const double tol = tolFor(bld.cls);
            expectClose(r.outputs[0].get(), ref.y, tol, bld.cls, complexOut(c), "Y");
            expectClose(r.outputs[1].get(), ref.z1, tol, bld.cls, complexOut(c), "Zfb");
            expectClose(r.outputs[2].get(), ref.z2, tol, bld.cls, complexOut(c), "Zfa");
            // Taps are compared exactly, and the first tap must come back as double in the single
            // build too.
            EXPECT_EQ(scalar(r.outputs[3].get()), ref.tap1);
            EXPECT_EQ(scalar(r.outputs[4].get()), ref.tap2);
            EXPECT_EQ(r.outputs[3]->classID, vxDOUBLE_CLASS);
        }
    }
}

TEST(DirectOneTr, MatchesReferenceForEveryInstance) {
    for (const Build& bld : kBuilds) {
        auto m = loadModule(bld.onetr);
        unsigned seed = 31;
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(bld.onetr) + ": " + c.name);
            Operands o = makeOperands(c, bld.cls, seed++, true);
            auto r = calvora_test::call(*m, 3, o.in);
            ASSERT_CALL_OK(r);
            RefOut ref = refDirectOneTr(o.b, o.a, o.x, c.R, c.K, o.zib, o.rowsB, o.zia, o.rowsA);
            const double tol = tolFor(bld.cls);
            expectClose(r.outputs[0].get(), ref.y, tol, bld.cls, complexOut(c), "Y");
            expectClose(r.outputs[1].get(), ref.z1, tol, bld.cls, complexOut(c), "Zfb");
            expectClose(r.outputs[2].get(), ref.z2, tol, bld.cls, complexOut(c), "Zfa");
        }
    }
}

// kCases[1] has extra rows in both state buffers; rows past the N or N - 1 and M - 1 in use must
// come back as given; that case is all real, so real parts suffice.
TEST(DirectOne, ExtraStateRowsComeBackUnchanged) {
    for (const Build& bld : kBuilds) {
        const Case& c = kCases[1];
        for (bool transposed : {false, true}) {
            auto m = loadModule(transposed ? bld.onetr : bld.one);
            Operands o = makeOperands(c, bld.cls, 3, transposed);
            auto r = calvora_test::call(*m, transposed ? 3 : 5, o.in);
            ASSERT_CALL_OK(r);
            auto zfb = re(r.outputs[1].get()), zfa = re(r.outputs[2].get());
            const size_t usedB = o.rowsB - c.extraB, usedA = o.rowsA - c.extraA;
            for (size_t ch = 0; ch < c.K; ++ch) {
                for (size_t i = usedB; i < o.rowsB; ++i) EXPECT_EQ(zfb[ch * o.rowsB + i], o.zib[ch * o.rowsB + i].real());
                for (size_t i = usedA; i < o.rowsA; ++i) EXPECT_EQ(zfa[ch * o.rowsA + i], o.zia[ch * o.rowsA + i].real());
            }
        }
    }
}

TEST(DirectOne, TwoCallsEqualOneCall) {
    // The last field of each layout matches the output count asked of that module, five or three;
    // the transposed layout has an empty second list.
    const StreamLayout one{2, {{3, 1}, {4, 2}}, {{5, 3}, {6, 4}}, 5};
    const StreamLayout onetr{2, {{3, 1}, {4, 2}}, {}, 3};
    for (const Build& bld : kBuilds) {
        auto m1 = loadModule(bld.one), m2 = loadModule(bld.onetr);
        for (const Case& c : kCases) {
            expectTwoCallsEqualOne(*m1, makeOperands(c, bld.cls, 9, false).in, one, 11,
                                   std::string(bld.one) + ": " + c.name);
            expectTwoCallsEqualOne(*m2, makeOperands(c, bld.cls, 9, true).in, onetr, 11,
                                   std::string(bld.onetr) + ": " + c.name);
        }
    }
}

// b = a = 2 gives unit gain; with N = M = 1 directone takes one b state row per channel and an
// empty a state.
TEST(DirectOne, UnitGainCasesAreExact) {
    // b = [2], a = [2]: the output equals the input in both structures.
    auto x = lit("[1.5 -3; 0.25 7]");
    auto empty = lit("[]");
    auto r1 = calvora_test::call(*loadModule("directone"), 5,
                                 {lit("2").get(), lit("2").get(), x.get(), lit("[0 0]").get(), empty.get(),
                                  lit("0").get(), lit("5").get()});
    ASSERT_CALL_OK(r1);
    expectSameArray(r1.outputs[0].get(), x.get(), "directone Y");
    // The a state is empty, yet the tap value 5 is neither rejected nor changed.
    EXPECT_EQ(scalar(r1.outputs[4].get()), 5.0);  // M = 1: tapa comes back as passed
    auto r2 = calvora_test::call(*loadModule("directonetr"), 3,
                                 {lit("2").get(), lit("2").get(), x.get(), empty.get(), empty.get()});
    ASSERT_CALL_OK(r2);
    expectSameArray(r2.outputs[0].get(), x.get(), "directonetr Y");
    expectSameArray(r2.outputs[1].get(), empty.get(), "directonetr Zfb");
}

// A zero or NaN leading a neither errors nor warns; every output is non-finite, and NaN when a0 is
// NaN.
TEST(DirectOne, ZeroOrNaNLeadingCoefficientIsNotReported) {
    auto x = lit("[1; 2; 3]");
    for (const char* a : {"[0 0.5]", "[NaN 0.5]"}) {
        SCOPED_TRACE(a);
        auto r1 = calvora_test::call(*loadModule("directone"), 5,
                                     {lit("[1 1]").get(), lit(a).get(), x.get(), lit("[0; 0]").get(),
                                      lit("0").get(), lit("0").get(), lit("0").get()});
        auto r2 = calvora_test::call(*loadModule("directonetr"), 3,
                                     {lit("[1 1]").get(), lit(a).get(), x.get(), lit("0").get(), lit("0").get()});
        for (auto* r : {&r1, &r2}) {
            ASSERT_CALL_OK(*r);
            for (double y : re(r->outputs[0].get())) EXPECT_FALSE(std::isfinite(y));
        }
        // Character 1 is 'N' only for "[NaN 0.5]".
        if (std::string(a)[1] == 'N') {
            for (auto* r : {&r1, &r2})
                for (double y : re(r->outputs[0].get())) EXPECT_TRUE(std::isnan(y));
        }
    }
}

TEST(DirectOne, EmptyInputs) {
    auto m = loadModule("directone");
    auto zib = lit("[1 2; 3 4]"), zia = lit("[5 6]");
    auto r = calvora_test::call(*m, 5, {lit("[1 2]").get(), lit("[1 0.5]").get(), lit("reshape([], [0 2])").get(),
                                         zib.get(), zia.get(), lit("1.7").get(), lit("0").get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(calvora_test::dims(r.outputs[0].get()), (std::vector<size_t>{0, 2}));
    expectSameArray(r.outputs[1].get(), zib.get(), "Zfb");
    expectSameArray(r.outputs[2].get(), zia.get(), "Zfa");
    EXPECT_EQ(scalar(r.outputs[3].get()), 1.0);
    // Zero channels: both taps come back as 0, though 1 was passed.
    auto r0 = calvora_test::call(*m, 5, {lit("[1 2]").get(), lit("[1 0.5]").get(), lit("reshape([], [3 0])").get(),
                                          lit("reshape([], [2 0])").get(), lit("reshape([], [1 0])").get(),
                                          lit("1").get(), lit("0").get()});
    ASSERT_CALL_OK(r0);
    EXPECT_EQ(scalar(r0.outputs[3].get()), 0.0);
    EXPECT_EQ(scalar(r0.outputs[4].get()), 0.0);
}

// zib has 2 rows and zia 1 row, so tap 2, a tap of 1 and -1 all point outside the buffers.
TEST(DirectOne, RejectsTapsOutsideTheBuffers) {
    auto m = loadModule("directone");
    for (auto [tb, ta] : {std::pair<const char*, const char*>{"2", "0"}, {"0", "1"}, {"[-1]", "0"}}) {
        auto r = calvora_test::call(*m, 5, {lit("[1 2]").get(), lit("[1 0.5]").get(), lit("[1; 2]").get(),
                                             lit("[0; 0]").get(), lit("0").get(), lit(tb).get(), lit(ta).get()});
        EXPECT_CALL_ERROR(r, "signal:filterkernel:invalidArgument");
    }
}

}  // namespace

namespace {

// Real channels run side by side in the all-real kernels; with complex
// states of zero imaginary part they run one by one. Real parts must agree
// bit for bit, final taps too.
TEST(DirectOne, SideBySideChannelsEqualTheOneByOneKernel) {
    for (const Build& bld : kBuilds)
        for (bool transposed : {false, true}) {
            auto m = loadModule(transposed ? bld.onetr : bld.one);
            const int nout = transposed ? 3 : 5;
            for (auto [N, M] : {std::pair<size_t, size_t>{9, 9}, {3, 6}, {6, 2}, {2, 1}}) {
                SCOPED_TRACE(std::string(transposed ? bld.onetr : bld.one) + " N = " + std::to_string(N) +
                             ", M = " + std::to_string(M));
                // Starting taps sit mid buffer: N = 9, M = 9 gives D0 = E0 = 4; N = 2, M = 1 gives
                // D0 = 1, E0 = 0.
                Case c{"", N, M, 1, 1, 37, 6, N / 2, M > 1 ? (M - 1) / 2 : 0, false, false, false, false, {2, 0}};
                Operands o = makeOperands(c, bld.cls, 99, transposed);
                auto real = calvora_test::call(*m, nout, o.in);
                // Same state values marked complex, which sends the call through the one-by-one
                // channel kernel; Y, Zf and the taps must keep the same real parts.
                o.in[3] = makeArray(bld.cls, {o.rowsB, c.K}, o.zib, true);
                o.in[4] = makeArray(bld.cls, {o.rowsA, c.K}, o.zia, true);
                auto cplxState = calvora_test::call(*m, nout, o.in);
                ASSERT_CALL_OK(real);
                ASSERT_CALL_OK(cplxState);
                for (int k = 0; k < nout; ++k)
                    EXPECT_EQ(re(real.outputs[k].get()), re(cplxState.outputs[k].get())) << "output " << k;
            }
        }
}

}  // namespace

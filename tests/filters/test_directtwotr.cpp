// directtwotr / directtwotr_s through the host, against the closed form of
// the transposed direct form II.
#include "filter_harness.h"

using namespace filter_test;
using calvora_test::lit;
using calvora_test::loadModule;
using calvora_test::re;

namespace {

struct Build {
    const char* module;
    vxClassID cls;
};
const Build kBuilds[] = {{"directtwotr", vxDOUBLE_CLASS}, {"directtwotr_s", vxSINGLE_CLASS}};

struct Case {
    const char* name;
    size_t N, M, R, K;
    bool cb, ca, cx, cz;
    Cd a0;
};
const Case kCases[] = {
    {"order 8, all real", 9, 9, 60, 3, false, false, false, false, {1, 0}},
    {"N < M, a0 = 2", 3, 5, 40, 2, false, false, false, false, {2, 0}},
    {"N > M", 5, 3, 40, 2, false, false, false, false, {1, 0}},
    {"N = 1, M = 3", 1, 3, 40, 2, false, false, false, false, {1, 0}},
    {"N = 3, M = 1", 3, 1, 40, 2, false, false, false, false, {1, 0}},
    {"N = M = 2", 2, 2, 40, 2, false, false, false, false, {0.5, 0}},
    {"N = M = 1, a0 = 4", 1, 1, 20, 2, false, false, false, false, {4, 0}},
    {"complex b, real X", 4, 4, 40, 2, true, false, false, false, {1, 0}},
    {"complex X, real coefficients", 4, 3, 40, 2, false, false, true, false, {2, 0}},
    {"all complex", 3, 4, 40, 2, true, true, true, true, {0.5, -0.5}},
    {"complex states only", 4, 4, 40, 2, false, false, false, true, {1, 0}},
    {"complex a0 = 1 + 0i", 3, 3, 40, 1, false, true, false, false, {1, 0}},
};

struct Operands {
    std::vector<Cd> b, a, x, zi;
    std::vector<host::Array> in;
};

Operands makeOperands(const Case& c, vxClassID cls, unsigned seed) {
    Rng rng(seed);
    Operands o;
    const size_t L = std::max(c.N, c.M) - 1;
    o.b = rng.values(c.N, c.cb, 1.0, cls);
    o.a = rng.stableDenominator(c.M, c.a0, c.ca, cls);
    o.x = rng.values(c.R * c.K, c.cx, 1.0, cls);
    o.zi = rng.values(L * c.K, c.cz, 1.0, cls);
    o.in.push_back(makeArray(cls, {1, c.N}, o.b, c.cb));
    o.in.push_back(makeArray(cls, {1, c.M}, o.a, c.ca || c.a0.imag() != 0));
    o.in.push_back(makeArray(cls, {c.R, c.K}, o.x, c.cx));
    o.in.push_back(makeArray(cls, {L, c.K}, o.zi, c.cz));
    return o;
}

TEST(DirectTwoTr, MatchesReferenceForEveryInstance) {
    for (const Build& bld : kBuilds) {
        auto m = loadModule(bld.module);
        unsigned seed = 11;
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(bld.module) + ": " + c.name);
            Operands o = makeOperands(c, bld.cls, seed++);
            auto r = calvora_test::call(*m, 2, o.in);
            ASSERT_CALL_OK(r);
            const size_t L = std::max(c.N, c.M) - 1;
            RefOut ref = refTransposed(o.b, o.a, o.x, c.R, c.K, o.zi, L);
            const bool complexOut = c.cb || c.ca || c.cx || c.cz || c.a0.imag() != 0;
            expectClose(r.outputs[0].get(), ref.y, tolFor(bld.cls), bld.cls, complexOut, "Y");
            expectClose(r.outputs[1].get(), ref.z1, tolFor(bld.cls), bld.cls, complexOut, "Zf");
        }
    }
}

TEST(DirectTwoTr, TwoCallsEqualOneCall) {
    const StreamLayout lay{2, {{3, 1}}, {}, 2};
    for (const Build& bld : kBuilds) {
        auto m = loadModule(bld.module);
        for (const Case& c : kCases) {
            Operands o = makeOperands(c, bld.cls, 5);
            expectTwoCallsEqualOne(*m, o.in, lay, 17, std::string(bld.module) + ": " + c.name);
        }
    }
}

TEST(DirectTwoTr, SmallOrdersFollowTheirRecurrences) {
    auto m = loadModule("directtwotr");
    // N = M = 2: y = (b0 x + z0) / a0, then z0 = b1 x - a1 y.
    auto r = calvora_test::call(*m, 2, {lit("[2 1]").get(), lit("[2 1]").get(), lit("[4; 2]").get(),
                                         lit("2").get()});
    ASSERT_CALL_OK(r);
    // y0 = (8 + 2)/2 = 5, z = 4 - 5 = -1; y1 = (4 - 1)/2 = 1.5, z = 2 - 1.5 = 0.5.
    expectSameArray(r.outputs[0].get(), lit("[5; 1.5]").get(), "Y");
    expectSameArray(r.outputs[1].get(), lit("0.5").get(), "Zf");
    // b = [2], a = [2]: the output equals the input; Zf is empty.
    auto r1 = calvora_test::call(*m, 2, {lit("2").get(), lit("2").get(), lit("[1.5 -3]").get(),
                                          lit("reshape([], [0 2])").get()});
    ASSERT_CALL_OK(r1);
    expectSameArray(r1.outputs[0].get(), lit("[1.5 -3]").get(), "Y of b = a = [2]");
    EXPECT_EQ(calvora_test::dims(r1.outputs[1].get()), (std::vector<size_t>{0, 2}));
}

TEST(DirectTwoTr, EmptyInputsAndCallersStates) {
    for (const Build& bld : kBuilds) {
        SCOPED_TRACE(bld.module);
        auto m = loadModule(bld.module);
        auto b = makeArray(bld.cls, {1, 3}, {Cd(1), Cd(2), Cd(3)}, false);
        auto a = makeArray(bld.cls, {1, 2}, {Cd(1), Cd(0.5)}, false);
        auto x = makeArray(bld.cls, {0, 2}, {}, false);
        auto zi = makeArray(bld.cls, {2, 2}, {Cd(1), Cd(2), Cd(3), Cd(4)}, false);
        auto r = calvora_test::call(*m, 2, {b.get(), a.get(), x.get(), zi.get()});
        ASSERT_CALL_OK(r);
        EXPECT_EQ(calvora_test::dims(r.outputs[0].get()), (std::vector<size_t>{0, 2}));
        expectSameArray(r.outputs[1].get(), zi.get(), "Zf of an empty X");
        // After a real call with samples the caller's Zi is untouched.
        auto x2 = makeArray(bld.cls, {3, 2}, {Cd(1), Cd(2), Cd(3), Cd(4), Cd(5), Cd(6)}, false);
        auto r2 = calvora_test::call(*m, 2, {b.get(), a.get(), x2.get(), zi.get()});
        ASSERT_CALL_OK(r2);
        EXPECT_EQ(re(zi.get()), (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(r2.outputs[0]->classID, bld.cls);
    }
}

TEST(DirectTwoTr, RejectsStatesOfTheWrongSize) {
    auto m = loadModule("directtwotr");
    for (const char* zi : {"[0; 0]", "[0 0 0; 0 0 0; 0 0 0]", "single([0; 0; 0])"}) {
        auto r = calvora_test::call(*m, 2, {lit("[1 2 3 4]").get(), lit("[1 0.5]").get(), lit("[1; 2]").get(),
                                             lit(zi).get()});
        EXPECT_CALL_ERROR(r, "signal:filterkernel:invalidArgument");
    }
}

}  // namespace

namespace {

// Real channels run side by side in the all-real kernel; the call with
// complex states of zero imaginary part runs them one by one. Their real
// parts must agree bit for bit. Eleven channels fill one block of eight and
// leave three to the one-by-one loop.
TEST(DirectTwoTr, SideBySideChannelsEqualTheOneByOneKernel) {
    for (const Build& bld : kBuilds) {
        auto m = loadModule(bld.module);
        for (auto [N, M] : {std::pair<size_t, size_t>{9, 9}, {3, 6}, {6, 3}, {2, 2}})
        for (size_t K : {size_t(5), size_t(11)}) {
            SCOPED_TRACE(std::string(bld.module) + " N = " + std::to_string(N) + ", M = " + std::to_string(M) +
                         ", K = " + std::to_string(K));
            Case c{"", N, M, 37, K, false, false, false, false, {2, 0}};
            Operands o = makeOperands(c, bld.cls, 99);
            auto real = calvora_test::call(*m, 2, o.in);
            o.in[3] = makeArray(bld.cls, {std::max(N, M) - 1, c.K}, o.zi, true);
            auto cplxState = calvora_test::call(*m, 2, o.in);
            ASSERT_CALL_OK(real);
            ASSERT_CALL_OK(cplxState);
            for (int k = 0; k < 2; ++k) EXPECT_EQ(re(real.outputs[k].get()), re(cplxState.outputs[k].get()));
        }
    }
}

}  // namespace

namespace {

// The real recurrence written slot by slot from which coefficients exist,
// in the element type of the build: y = b0 x + z0, scaled by c = 1/a0 unless
// c is exactly 1; then each slot j - 1 takes (b_j x + z_j) - a_j y, z_j -
// a_j y or b_j x + z_j, and the last slot b_L x - a_L y, 0 - a_L y or b_L x.
template <class T>
void referenceRecurrence(const std::vector<T>& b, const std::vector<T>& a, const std::vector<T>& x,
                         std::vector<T>& z, std::vector<T>& y, size_t R, size_t K) {
    const size_t N = b.size(), M = a.size(), L = std::max(N, M) - 1;
    const T c = T(1) / a[0];
    const bool scaling = !(c == T(1));
    y.assign(R * K, T(0));
    for (size_t k = 0; k < K; ++k) {
        T* zk = z.data() + k * L;
        for (size_t n = 0; n < R; ++n) {
            const T xn = x[k * R + n];
            T out = L == 0 ? b[0] * xn : b[0] * xn + zk[0];
            if (scaling) out = c * out;
            y[k * R + n] = out;
            for (size_t j = 1; j <= L; ++j) {
                const bool hasB = j < N, hasA = j < M;
                const T above = j < L ? zk[j] : T(0);
                T v;
                if (hasB && hasA)
                    v = j < L ? (b[j] * xn + above) - a[j] * out : b[j] * xn - a[j] * out;
                else if (hasA)
                    v = j < L ? above - a[j] * out : T(0) - a[j] * out;
                else
                    v = j < L ? b[j] * xn + above : b[j] * xn;
                zk[j - 1] = v;
            }
        }
    }
}

template <class T>
std::vector<T> randomValues(std::mt19937& g, size_t n, double scale) {
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<T> v(n);
    for (auto& e : v) {
        // Some exact zeros of either sign among the values.
        const unsigned pick = g() % 16;
        e = pick == 0 ? T(0) : pick == 1 ? T(-0.0) : T(u(g));
    }
    return v;
}

template <class T>
host::Array realArray(vxClassID cls, size_t m, size_t n, const std::vector<T>& v) {
    host::Array arr(vxCreateNumericMatrix(m, n, cls, vxREAL));
    if (!v.empty()) std::memcpy(arr->pr, v.data(), v.size() * sizeof(T));
    return arr;
}

template <class T>
std::vector<T> dataOf(const vxArray* arr) {
    const T* p = static_cast<const T*>(arr->pr);
    return std::vector<T>(p, p + vxGetNumberOfElements(arr));
}

// Equal sizes and equal bits (signed zeros told apart).
template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Every order up to 13 partial sums (in registers up to 12, in memory beyond),
// numerators shorter, longer and as long as the denominators, with a0 = 1 (no
// scaling) and a0 = 2, for one channel, a block of eight and blocks with
// channels left over: outputs and final states bit for bit.
template <class T>
void checkAgainstRecurrence(const char* module, vxClassID cls) {
    auto m = loadModule(module);
    std::mt19937 g(41);
    for (size_t N = 1; N <= 14; ++N)
        for (size_t M = 1; M <= 14; ++M)
            for (double a0 : {1.0, 2.0})
                for (size_t K : {size_t(1), size_t(3), size_t(9)}) {
                    const size_t R = 1 + g() % 60, L = std::max(N, M) - 1;
                    SCOPED_TRACE(std::string(module) + " N = " + std::to_string(N) + ", M = " + std::to_string(M) +
                                 ", a0 = " + std::to_string(a0) + ", K = " + std::to_string(K) +
                                 ", R = " + std::to_string(R));
                    std::vector<T> b = randomValues<T>(g, N, 1.0);
                    std::vector<T> a = randomValues<T>(g, M, 0.5 / double(M));
                    a[0] = T(a0);
                    std::vector<T> x = randomValues<T>(g, R * K, 1.0);
                    std::vector<T> z = randomValues<T>(g, L * K, 1.0);
                    std::vector<host::Array> in;
                    in.push_back(realArray(cls, 1, N, b));
                    in.push_back(realArray(cls, 1, M, a));
                    in.push_back(realArray(cls, R, K, x));
                    in.push_back(realArray(cls, L, K, z));
                    auto r = calvora_test::call(*m, 2, in);
                    ASSERT_CALL_OK(r);
                    std::vector<T> y;
                    referenceRecurrence(b, a, x, z, y, R, K);
                    const std::vector<T> gotY = dataOf<T>(r.outputs[0].get()), gotZ = dataOf<T>(r.outputs[1].get());
                    ASSERT_TRUE(sameBits(gotY, y)) << "Y";
                    ASSERT_TRUE(sameBits(gotZ, z)) << "Zf";
                }
}

TEST(DirectTwoTr, RealKernelsFollowTheRecurrenceBitForBit) {
    checkAgainstRecurrence<double>("directtwotr", vxDOUBLE_CLASS);
    checkAgainstRecurrence<float>("directtwotr_s", vxSINGLE_CLASS);
}

}  // namespace

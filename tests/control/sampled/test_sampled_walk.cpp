// statewalk, pzgwalk and ratiowalk through the host loader: forced responses
// computed by scipy.signal (golden_responses.inc), a plain reference of the
// delay lines written over whole sequences, closed forms of first-order
// channels, and continuation: two calls on the halves of an input give the
// same outputs and conditions as one call on the whole.
#include <cmath>
#include <cstring>
#include <random>

#include "calvora_test.h"
#include "sampled_helpers.h"

using namespace calvora_test;
using namespace sampled_test;

namespace {

#include "golden_responses.inc"

void expectClose(const std::vector<double>& expected, const std::vector<double>& actual, double rel,
                 const std::string& what) {
    // The size check is an ASSERT, so a length mismatch returns from this helper before any
    // element is indexed; the bound mixes absolute and relative error, e.g. rel 1e-12 at expected
    // 1000 allows about 1.001e-9, and at expected 0 allows 1e-12.
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(expected[k], actual[k], rel * (1.0 + std::fabs(expected[k]))) << what << " at " << k;
}

// Each line becomes an n x 1 column inside an N x 1 cell array, so an empty line still has its own
// cell (a 0 x 1 column) and keeps its position.
host::Array cellColumn(const std::vector<Mat>& lines) {
    std::vector<host::Array> v;
    for (auto& l : lines) v.push_back(mat(l.size(), 1, l));
    return cells(lines.size(), 1, std::move(v));
}

// ---------------------------------------------------------------------------
// statewalk

struct SsCase {
    // nd counts the fed-back internal signals, so B has nu + nd columns and C and D have ny + nd
    // rows.
    size_t nx, nu, ny, nd;
    Mat A, B, C, D;  // B: nx x (nu + nd) inputs first; C: (ny + nd) x nx outputs first
    Mat x0;
    // One line per input, output and internal signal, in that order; the length of each line is
    // that signal's delay in samples, and zero length means no delay.
    std::vector<Mat> inLines, outLines, intLines;
};

// The fields State, Input, Output and Internal are the conditions struct statewalk reads, and the
// same struct comes back as its second output.
host::Array ssConditions(const Mat& x, const std::vector<Mat>& in, const std::vector<Mat>& out,
                         const std::vector<Mat>& internal) {
    std::vector<Field> f;
    f.emplace_back("State", mat(x.size(), 1, x));
    f.emplace_back("Input", cellColumn(in));
    f.emplace_back("Output", cellColumn(out));
    f.emplace_back("Internal", cellColumn(internal));
    return structOf(std::move(f));
}

// U is laid out nu x Nt column-major, sample k of input i at U[i + nu * k], and E is always 0 x 0
// here; the arguments go in the order A, B, C, D, E, u, conditions.
host::CallResult walkSs(host::Module& m, int nlhs, const SsCase& s, const Mat& U, size_t Nt,
                        const vxArray* conditions) {
    auto A = mat(s.nx, s.nx, s.A), B = mat(s.nx, s.nu + s.nd, s.B), C = mat(s.ny + s.nd, s.nx, s.C),
         D = mat(s.ny + s.nd, s.nu + s.nd, s.D), E = mat(0, 0, {}), u = mat(s.nu, Nt, U);
    return call(m, nlhs, {A.get(), B.get(), C.get(), D.get(), E.get(), u.get(), conditions});
}

// Delays as whole sequences: the model sees [line; U] for each input, its
// internal signals read [line; z] and each output shows [line; y]; the
// outgoing lines are the last entries of those sequences.
struct SsReference {
    Mat Y, X, state;
    std::vector<Mat> in, out, internal;
};

SsReference referenceWalk(const SsCase& s, const Mat& U, size_t Nt) {
    SsReference r;
    std::vector<Mat> useq(s.nu), zseq(s.nd), yseq(s.ny);
    for (size_t i = 0; i < s.nu; ++i) {
        useq[i] = s.inLines[i];
        for (size_t k = 0; k < Nt; ++k) useq[i].push_back(U[i + s.nu * k]);
    }
    for (size_t i = 0; i < s.nd; ++i) zseq[i] = s.intLines[i];
    for (size_t i = 0; i < s.ny; ++i) yseq[i] = s.outLines[i];
    Mat x = s.x0;
    const size_t nz = s.ny + s.nd, nv = s.nu + s.nd;
    for (size_t k = 0; k < Nt; ++k) {
        Mat v(nv);
        for (size_t i = 0; i < s.nu; ++i) v[i] = useq[i][k];
        for (size_t i = 0; i < s.nd; ++i) v[s.nu + i] = zseq[i][k];
        // X takes the state before its update, so its columns are x(0)..x(Nt-1) and x(Nt) goes
        // only to the outgoing State.
        for (double xi : x) r.X.push_back(xi);
        Mat xn(s.nx), z(nz);
        for (size_t i = 0; i < s.nx; ++i) {
            double acc = 0;
            // B is nx x nv column-major, entry (i, j) at i + nx * j; D and C below use nz as their
            // row stride.
            for (size_t j = 0; j < nv; ++j) acc += s.B[i + s.nx * j] * v[j];
            for (size_t j = 0; j < s.nx; ++j) acc += s.A[i + s.nx * j] * x[j];
            xn[i] = acc;
        }
        for (size_t i = 0; i < nz; ++i) {
            double acc = 0;
            for (size_t j = 0; j < nv; ++j) acc += s.D[i + nz * j] * v[j];
            for (size_t j = 0; j < s.nx; ++j) acc += s.C[i + nz * j] * x[j];
            z[i] = acc;
        }
        // The first ny entries of z are outputs and the rest feed the internal lines, which step k
        // + L reads back through zseq.
        for (size_t i = 0; i < s.ny; ++i) yseq[i].push_back(z[i]);
        for (size_t i = 0; i < s.nd; ++i) zseq[i].push_back(z[s.ny + i]);
        // Outputs were already computed from the old x above, so replacing x only now keeps y(k) =
        // C x(k) + D v(k).
        x = xn;
    }
    r.state = x;
    // Y keeps only the first Nt entries of each yseq, which begin with the incoming out-line, so
    // outputs appear L samples late.
    for (size_t k = 0; k < Nt; ++k)
        for (size_t i = 0; i < s.ny; ++i) r.Y.push_back(yseq[i][k]);
    // Each sequence begins with its incoming line, so it holds at least L entries and the tail
    // never starts before begin(); the cast to long is for iterator arithmetic.
    auto tail = [](const Mat& seq, size_t L) { return Mat(seq.end() - static_cast<long>(L), seq.end()); };
    for (size_t i = 0; i < s.nu; ++i) r.in.push_back(tail(useq[i], s.inLines[i].size()));
    for (size_t i = 0; i < s.ny; ++i) r.out.push_back(tail(yseq[i], s.outLines[i].size()));
    for (size_t i = 0; i < s.nd; ++i) r.internal.push_back(tail(zseq[i], s.intLines[i].size()));
    return r;
}

// Only vxGetM cells are read, which fits the N x 1 columns built by cellColumn.
std::vector<Mat> cellValues(const vxArray* cellsArr) {
    std::vector<Mat> v;
    for (size_t i = 0; i < vxGetM(cellsArr); ++i) v.push_back(re(vxGetCell(cellsArr, i)));
    return v;
}

// All four condition fields are compared at relative tolerance 1e-12.
void expectConditions(const SsReference& ref, const vxArray* cond) {
    expectClose(ref.state, re(vxGetField(cond, 0, "State")), 1e-12, "State");
    auto check = [](const std::vector<Mat>& e, const vxArray* c, const char* what) {
        auto a = cellValues(c);
        ASSERT_EQ(e.size(), a.size()) << what;
        for (size_t i = 0; i < e.size(); ++i) expectClose(e[i], a[i], 1e-12, what);
    };
    check(ref.in, vxGetField(cond, 0, "Input"), "Input");
    check(ref.out, vxGetField(cond, 0, "Output"), "Output");
    check(ref.internal, vxGetField(cond, 0, "Internal"), "Internal");
}

// Draws are uniform on [-scale, scale), taken in order from the shared generator, so a fixed seed
// fixes every matrix.
Mat randomMat(size_t n, std::mt19937& g, double scale = 1.0) {
    std::uniform_real_distribution<double> d(-scale, scale);
    Mat v(n);
    for (auto& x : v) x = d(g);
    return v;
}

TEST(Statewalk, ForcedResponseAndStatesMatchScipy) {
    auto m = loadModule("statewalk");
    // Two zero-length in-lines and out-lines and nd = 0 leave a plain state-space model with no
    // delays.
    SsCase s{3, 2, 2, 0, kSsWalkA, kSsWalkB, kSsWalkC, kSsWalkD, kSsWalkX0, {{}, {}}, {{}, {}}, {}};
    Mat U(2 * 40);
    for (size_t k = 0; k < 40; ++k)
        for (size_t i = 0; i < 2; ++i) U[i + 2 * k] = kWalkInput[k + 40 * i];
    auto cond = ssConditions(s.x0, s.inLines, s.outLines, s.intLines);
    // Asking for three outputs also returns the state trajectory X.
    auto r = walkSs(*m, 3, s, U, 40, cond.get());
    ASSERT_CALL_OK(r);
    expectClose(kSsWalkY, re(r.outputs[0].get()), 1e-12, "Y");
    expectClose(kSsWalkX, re(r.outputs[2].get()), 1e-12, "X");
    // X comes back nx x Nt, one column per sample.
    EXPECT_EQ(dims(r.outputs[2].get()), (std::vector<size_t>{3, 40}));
}

TEST(Statewalk, DelayLinesFollowTheWholeSequenceReferenceAndTwoCallsEqualOne) {
    auto m = loadModule("statewalk");
    // A fixed seed makes the random model and inputs the same on every run.
    std::mt19937 g(11);
    // Two inputs (delays 2 and 0), two outputs (delays 1 and 4), internal
    // delays 3 and 1; incoming lines hold values of an earlier call.
    SsCase s{3, 2, 2, 2, {}, {}, {}, {}, {}, {}, {}, {}};
    // Entries of A in [-0.3, 0.3) keep each row's absolute sum below 0.9, so the state stays
    // bounded over the 23 steps.
    s.A = randomMat(9, g, 0.3);
    // B is 3 x 4 because its columns cover the two inputs and the two internal signals.
    s.B = randomMat(3 * 4, g);
    s.C = randomMat(4 * 3, g);
    s.D = randomMat(4 * 4, g, 0.3);
    s.x0 = randomMat(3, g);
    // The second input has an empty line, which is delay 0.
    s.inLines = {randomMat(2, g), {}};
    s.outLines = {randomMat(1, g), randomMat(4, g)};
    s.intLines = {randomMat(3, g), randomMat(1, g)};
    // The split gives a first call of 9 samples and a second of 14.
    const size_t Nt = 23, cut = 9;
    Mat U = randomMat(2 * Nt, g);
    SsReference ref = referenceWalk(s, U, Nt);

    auto cond = ssConditions(s.x0, s.inLines, s.outLines, s.intLines);
    auto whole = walkSs(*m, 3, s, U, Nt, cond.get());
    ASSERT_CALL_OK(whole);
    expectClose(ref.Y, re(whole.outputs[0].get()), 1e-12, "Y");
    expectClose(ref.X, re(whole.outputs[2].get()), 1e-12, "X");
    expectConditions(ref, whole.outputs[1].get());

    // U is interleaved, so its first 2 * cut entries are exactly the first cut samples of both
    // inputs.
    Mat U1(U.begin(), U.begin() + 2 * cut), U2(U.begin() + 2 * cut, U.end());
    auto first = walkSs(*m, 2, s, U1, cut, cond.get());
    ASSERT_CALL_OK(first);
    // The second half starts from the conditions the first call returned, not from the original
    // ones.
    auto second = walkSs(*m, 2, s, U2, Nt - cut, first.outputs[1].get());
    ASSERT_CALL_OK(second);
    Mat joined = re(first.outputs[0].get());
    for (double v : re(second.outputs[0].get())) joined.push_back(v);
    // The joined output is compared with exact equality, not within a tolerance, so the split must
    // not change any rounding.
    EXPECT_EQ(joined, re(whole.outputs[0].get()));
    // The final conditions of the split run must also match those of the single call.
    EXPECT_TRUE(host::arraysEqual(second.outputs[1].get(), whole.outputs[1].get()));
}

TEST(Statewalk, InputAndOutputLinesLongerOrShorterThanTheCall) {
    auto m = loadModule("statewalk");
    // y = u: no states, D = 1.
    struct Case {
        // inOut and outOut are the expected outgoing in-line and out-line.
        Mat inLine, outLine, U, Y, inOut, outOut;
    } cases[] = {
        // Input delay 2: the model sees a, b, u0, u1; the line keeps u2, u3.
        {{10, 20}, {}, {1, 2, 3, 4}, {10, 20, 1, 2}, {3, 4}, {}},
        // Input delay 5 with three samples.
        {{10, 20, 30, 40, 50}, {}, {1, 2, 3}, {10, 20, 30}, {40, 50, 1, 2, 3}, {}},
        // Output delay 1: shifted one sample later, the line keeps the last output.
        {{}, {7}, {1, 2, 3}, {7, 1, 2}, {}, {3}},
        // No samples: the lines pass unchanged.
        {{10, 20}, {7}, {}, {}, {10, 20}, {7}},
    };
    for (const Case& c : cases) {
        // nx = 0 and D = {1} make y = u, so only the delay lines shape the output.
        SsCase s{0, 1, 1, 0, {}, {}, {}, {1.0}, {}, {c.inLine}, {c.outLine}, {}};
        // With no states the State field is an empty column.
        auto cond = ssConditions({}, s.inLines, s.outLines, {});
        auto r = walkSs(*m, 2, s, c.U, c.U.size(), cond.get());
        ASSERT_CALL_OK(r);
        EXPECT_EQ(re(r.outputs[0].get()), c.Y);
        const vxArray* out = r.outputs[1].get();
        EXPECT_EQ(re(vxGetCell(vxGetField(out, 0, "Input"), 0)), c.inOut);
        EXPECT_EQ(re(vxGetCell(vxGetField(out, 0, "Output"), 0)), c.outOut);
        // With nx = 0 the outgoing State must have no elements.
        EXPECT_EQ(vxGetNumberOfElements(vxGetField(out, 0, "State")), 0u);
    }
}

TEST(Statewalk, InternalDelayReadsTheSignalOfThreeSamplesBefore) {
    auto m = loadModule("statewalk");
    // No states; z = [u + 0.5 w; u]: w(k) = u(k - 3), y(k) = u(k) + 0.5 u(k - 3).
    SsCase s{0, 1, 1, 1, {}, {}, {}, {1.0, 1.0, 0.5, 0.0}, {}, {{}}, {{}}, {{0, 0, 0}}};
    // D is column-major {1, 1, 0.5, 0}, so z0 = u + 0.5 w goes out and z1 = u feeds the line of
    // three zeros.
    auto cond = ssConditions({}, s.inLines, s.outLines, s.intLines);
    Mat U = {1, 2, 3, 4, 5, 6};
    auto r = walkSs(*m, 2, s, U, 6, cond.get());
    ASSERT_CALL_OK(r);
    // Trace: w is 0 for the first three samples, then u(0..2) = 1, 2, 3, so y(3..5) = 4 + 0.5, 5 +
    // 1, 6 + 1.5.
    EXPECT_EQ(re(r.outputs[0].get()), (Mat{1, 2, 3, 4.5, 6, 7.5}));
    // The outgoing internal line holds the last three fed-back values, u(3..5).
    EXPECT_EQ(re(vxGetCell(vxGetField(r.outputs[1].get(), 0, "Internal"), 0)), (Mat{4, 5, 6}));
}

// A line of length 0 is no delay: the model equals the one with its loop
// solved by hand, w = z = x + 0.4 w, that is w = x / 0.6.
TEST(Statewalk, ZeroLengthInternalLinesAreSolvedAsAlgebraicLoops) {
    auto m = loadModule("statewalk");
    // From w = x / 0.6: x' = 0.3 x + u + 0.5 w gives a = 0.3 + 0.5 / 0.6, and y = x + 0.2 w gives
    // c = 1 + 0.2 / 0.6, that is 4/3.
    const double a = 0.3 + 0.5 / 0.6, c = 1.0 + 0.2 / 0.6;
    const size_t Nt = 12;
    // A constant input of ones over 12 samples.
    Mat U(Nt, 1.0);
    // The example model: a = 0.3, b = [1 0.5], c = [1; 1], d = [0 0.2; 0 0.4].
    SsCase example{1, 1, 1, 1, {0.3}, {1.0, 0.5}, {1.0, 1.0}, {0.0, 0.0, 0.2, 0.4}, {0.0}, {{}}, {{}}, {{}}};
    // The same dynamics with the loop folded into a and c, and no internal signal.
    SsCase solved{1, 1, 1, 0, {a}, {1.0}, {c}, {0.0}, {0.0}, {{}}, {{}}, {}};
    // Beside a line of 2 samples on a second fed-back signal z2 = x, with
    // contents from an earlier call.
    SsCase mixed{1, 1, 1, 2, {0.3}, {1.0, 0.5, -0.3}, {1.0, 1.0, 1.0}, {0, 0, 0, 0.2, 0.4, 0, 0, 0, 0},
                 {0.5}, {{}}, {{}}, {{}, {7.0, -2.0}}};
    // After the loop is removed, the kept 2-sample line becomes the only internal signal: C = {c,
    // 1} gives y = c x and z = x, with B's -0.3 still on it.
    SsCase solvedMixed{1, 1, 1, 1, {a}, {1.0, -0.3}, {c, 1.0}, {0, 0, 0, 0}, {0.5}, {{}}, {{}}, {{7.0, -2.0}}};
    // The hand-solved model is walked by referenceWalk, and the given model goes through the
    // module; a zero-length line is never given to referenceWalk.
    for (auto [given, reference] : {std::pair{&example, &solved}, std::pair{&mixed, &solvedMixed}}) {
        SsReference ref = referenceWalk(*reference, U, Nt);
        auto cond = ssConditions(given->x0, given->inLines, given->outLines, given->intLines);
        auto r = walkSs(*m, 3, *given, U, Nt, cond.get());
        ASSERT_CALL_OK(r);
        expectClose(ref.Y, re(r.outputs[0].get()), 1e-13, "Y");
        expectClose(ref.X, re(r.outputs[2].get()), 1e-13, "X");
        // The closed line stays an empty line of the outgoing conditions.
        std::vector<Mat> lines = cellValues(vxGetField(r.outputs[1].get(), 0, "Internal"));
        ASSERT_EQ(lines.size(), given->nd);
        EXPECT_TRUE(lines[0].empty());
        // Only the mixed case has a second line with contents to compare.
        if (given->nd == 2) expectClose(ref.internal[0], lines[1], 1e-13, "line");
        expectClose(ref.state, re(vxGetField(r.outputs[1].get(), 0, "State")), 1e-13, "State");
    }
    // 0, 4/3, 2.844..., as the model without the delay.
    auto r = walkSs(*m, 1, example, U, Nt, ssConditions({0.0}, {{}}, {{}}, {{}}).get());
    ASSERT_CALL_OK(r);
    // x(0) = 0 and u does not reach y directly, so y(0) is exactly zero.
    EXPECT_EQ(re(r.outputs[0].get())[0], 0.0);
    EXPECT_NEAR(re(r.outputs[0].get())[1], 4.0 / 3.0, 1e-15);
    // x(1) = 1 and x(2) = a + 1, so y(2) = c (a + 1).
    EXPECT_NEAR(re(r.outputs[0].get())[2], c * (a + 1.0), 1e-14);

    // w = z = x + w: I - D22 is singular on the closed line.
    SsCase singular = example;
    // D22 = 1 turns the loop into w = x + w, which has no solution for w.
    singular.D = {0.0, 0.0, 0.2, 1.0};
    auto e = walkSs(*m, 1, singular, U, Nt, ssConditions({0.0}, {{}}, {{}}, {{}}).get());
    EXPECT_CALL_ERROR(e, "control:SingularDelayLoop");
    EXPECT_EQ(e.errorText, "The internal delays of length 0 form a singular algebraic loop.");
}

// Each case breaks one rule while the earlier rules hold, so the returned id shows the order of
// the checks: arguments count, then square A, then A/B/D, A/C/D and B/C/D sizes, then the
// descriptor E, then the columns of U.
TEST(Statewalk, ArgumentErrorsInCheckOrder) {
    auto m = loadModule("statewalk");
    auto cond = ssConditions({0, 0}, {{}}, {{}}, {});
    auto A = mat(2, 2, {0.5, 0, 0, 0.5}), B = mat(2, 1, {1, 1}), C = mat(1, 2, {1, 1}), D = mat(1, 1, {0});
    auto E0 = mat(0, 0, {}), U = mat(1, 3, {1, 2, 3});
    // E1 is 0 x 2, a nonempty descriptor; with bad2x3 as B it still fails on sizes, so the size
    // checks come before the descriptor check.
    auto bad2x3 = mat(2, 3, {0, 0, 0, 0, 0, 0}), E1 = mat(0, 2, {}), U2 = mat(2, 3, {1, 2, 3, 4, 5, 6});
    // A single-precision A is refused with InputArguments; only the id is checked.
    auto single = makeSingle({2, 2}, {0.5, 0, 0, 0.5});
    // A State of one entry for two states is a size mismatch.
    auto shortState = ssConditions({1}, {{}}, {{}}, {});
    auto notStruct = scalar(1);
    using V = std::vector<const vxArray*>;
    // A null text means only the error id is checked.
    struct Case {
        int nlhs;
        V in;
        const char* id;
        const char* text;
    } cases[] = {
        {1, V{A.get(), B.get(), C.get(), D.get(), E0.get(), U.get()}, "control:InputArguments", "Not enough input arguments."},
        {4, V{A.get(), B.get(), C.get(), D.get(), E0.get(), U.get(), cond.get()}, "control:OutputArguments",
         "Too many output arguments."},
        {1, V{bad2x3.get(), B.get(), C.get(), D.get(), E0.get(), U.get(), cond.get()}, "control:SizeMismatch",
         "A matrix must be square."},
        {1, V{A.get(), bad2x3.get(), C.get(), D.get(), E1.get(), U.get(), cond.get()}, "control:SizeMismatch",
         "A, B, D have incompatible dimensions."},
        {1, V{A.get(), B.get(), B.get(), D.get(), E0.get(), U.get(), cond.get()}, "control:SizeMismatch",
         "A, C, D have incompatible dimensions."},
        {1, V{A.get(), B.get(), C.get(), B.get(), E0.get(), U.get(), cond.get()}, "control:SizeMismatch",
         "B, C, D have incompatible dimensions."},
        {1, V{A.get(), B.get(), C.get(), D.get(), E1.get(), U2.get(), cond.get()}, "control:InputArguments",
         "Not supported for descriptor models."},
        {1, V{A.get(), B.get(), C.get(), D.get(), E0.get(), U2.get(), cond.get()}, "control:SizeMismatch",
         "U must have as many columns as B."},
        {1, V{single.get(), B.get(), C.get(), D.get(), E0.get(), U.get(), cond.get()}, "control:InputArguments", nullptr},
        {1, V{A.get(), B.get(), C.get(), D.get(), E0.get(), U.get(), shortState.get()}, "control:SizeMismatch", nullptr},
        {1, V{A.get(), B.get(), C.get(), D.get(), E0.get(), U.get(), notStruct.get()}, "control:InputArguments", nullptr},
    };
    // The cases go through the module directly, one call each, and each must fail.
    for (const Case& c : cases) {
        auto r = m->call(c.nlhs, c.in);
        EXPECT_CALL_ERROR(r, c.id);
        if (c.text) {
            EXPECT_EQ(r.errorText, c.text);
        }
    }
    // One output: only Y comes back.
    auto r = call(*m, 1, {A.get(), B.get(), C.get(), D.get(), E0.get(), U.get(), cond.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (Mat{0, 2, 5}));
}

// ---------------------------------------------------------------------------
// pzgwalk and ratiowalk

host::Array walkConditions(size_t NI, size_t m, const Mat& in, size_t NO, size_t cols, const Mat& out) {
    // Input is NI x m and Output NO x cols; empty data fills them with zeros, so callers give
    // sizes alone for a zero history.
    std::vector<Field> f;
    f.emplace_back("Input", mat(NI, m, in.empty() ? Mat(NI * m, 0.0) : in));
    f.emplace_back("Output", mat(NO, cols, out.empty() ? Mat(NO * cols, 0.0) : out));
    return structOf(std::move(f));
}

// With no roots the result is a 0 x 1 column; imaginary parts, when given, make a complex column.
host::Array rootColumn(const Mat& r, const Mat& i = {}) {
    if (r.empty()) return mat(0, 1, {});
    return i.empty() ? makeDouble({r.size(), 1}, r) : makeDouble({r.size(), 1}, r, i);
}

TEST(Pzgwalk, ForcedResponseMatchesScipy) {
    auto m = loadModule("pzgwalk");
    // Zero 0.3, poles 0.6 ± 0.3i and -0.2, gain 1.5 and delay 0, with three-sample zero histories.
    std::vector<host::Array> z, p;
    z.push_back(rootColumn({0.3}));
    p.push_back(rootColumn({0.6, 0.6, -0.2}, {0.3, -0.3, 0.0}));
    auto Z = cells(1, 1, std::move(z)), P = cells(1, 1, std::move(p));
    // For pzgwalk, U is Nt x inputs, with samples in rows, unlike statewalk's nu x Nt.
    auto K = scalar(1.5), dl = scalar(0), U = mat(40, 1, Mat(kWalkInput.begin(), kWalkInput.begin() + 40));
    auto cond = walkConditions(3, 1, {}, 3, 1, {});
    auto r = call(*m, 1, {Z.get(), P.get(), K.get(), dl.get(), U.get(), cond.get()});
    ASSERT_CALL_OK(r);
    expectClose(kZpkWalkY, re(r.outputs[0].get()), 1e-12, "Y");
}

TEST(Pzgwalk, RealPoleChannelIsADelayedFirstOrderRecurrence) {
    auto m = loadModule("pzgwalk");
    std::vector<host::Array> z, p;
    z.push_back(rootColumn({}));
    p.push_back(rootColumn({0.5}));
    auto Z = cells(1, 1, std::move(z)), P = cells(1, 1, std::move(p));
    auto K = scalar(2), dl = scalar(0);
    Mat u = {1, -2, 3, 0.5, 4};
    auto U = mat(5, 1, u);
    // The last entry of each history is the newest sample, so u(-1) = 8 and v(-1) = 1.5.
    auto cond = walkConditions(2, 1, {0, 8}, 2, 1, {0, 1.5});
    auto r = call(*m, 2, {Z.get(), P.get(), K.get(), dl.get(), U.get(), cond.get()});
    ASSERT_CALL_OK(r);
    // v(s) = u(s - 1) + 0.5 v(s - 1) with u(-1) = 8 and v(-1) = 1.5.
    double v = 1.5, prevU = 8;
    Mat expected;
    for (double x : u) {
        v = prevU + 0.5 * v;
        prevU = x;
        expected.push_back(2 * v);
    }
    EXPECT_EQ(re(r.outputs[0].get()), expected);
    const vxArray* out = r.outputs[1].get();
    // The Output history holds v, before the gain, so its newest entry is half of the last output.
    EXPECT_EQ(re(vxGetField(out, 0, "Output")), (Mat{0, expected.back() / 2}));
    // The input history keeps the two newest inputs, 0.5 and 4.
    EXPECT_EQ(re(vxGetField(out, 0, "Input")), (Mat{0.5, 4}));
}

// A two-input, one-output model: channel 0 complex poles and a real zero,
// channel 1 a complex zero pair over real and complex poles with delay 2.
struct TwoChannels {
    host::Array Z, P, K, dl;
    // The default gain0 of 1.5 matches the single-channel golden case, so channel 0 alone must
    // give kZpkWalkY.
    explicit TwoChannels(double gain1, double gain0 = 1.5) {
        std::vector<host::Array> z, p;
        z.push_back(rootColumn({0.3}));
        z.push_back(rootColumn({0.1, 0.1}, {0.4, -0.4}));
        p.push_back(rootColumn({0.6, 0.6, -0.2}, {0.3, -0.3, 0}));
        p.push_back(rootColumn({-0.5, -0.5, 0.4, 0.2}, {0.2, -0.2, 0, 0}));
        Z = cells(1, 2, std::move(z));
        P = cells(1, 2, std::move(p));
        K = mat(1, 2, {gain0, gain1});
        // Channel 1 is delayed by 2 samples.
        dl = mat(1, 2, {0, 2});
    }
};

TEST(Pzgwalk, ChannelsAddUpAndTwoCallsEqualOne) {
    auto m = loadModule("pzgwalk");
    TwoChannels t(-0.7);
    const size_t Nt = 40, cut = 13;
    // mat(Nt, 2, u) is column-major, so u[0..39] is input 0 and u[40..79] is input 1.
    Mat u(kWalkInput.begin(), kWalkInput.begin() + 2 * Nt);
    auto U = mat(Nt, 2, u);
    // The Input history is 6 x 2 and the Output history 4 x 2, both zero.
    auto cond = walkConditions(6, 2, {}, 4, 2, {});
    auto whole = call(*m, 2, {t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), U.get(), cond.get()});
    ASSERT_CALL_OK(whole);
    // Each channel alone, by its own single-channel call, adds up to the whole.
    TwoChannels only0(0.0);
    // Gain 0 on channel 1 leaves channel 0 alone.
    auto r0 = call(*m, 1, {only0.Z.get(), only0.P.get(), only0.K.get(), only0.dl.get(), U.get(), cond.get()});
    ASSERT_CALL_OK(r0);
    expectClose(kZpkWalkY, re(r0.outputs[0].get()), 1e-12, "channel 0");
    TwoChannels only1(-0.7, 0.0);
    // Gain 0 on channel 0 leaves channel 1 alone.
    auto r1 = call(*m, 1, {only1.Z.get(), only1.P.get(), only1.K.get(), only1.dl.get(), U.get(), cond.get()});
    ASSERT_CALL_OK(r1);
    Mat scaled;
    // The golden channel-1 values are multiplied by the gain -0.7 before comparing.
    for (double v : kZpkWalkY2) scaled.push_back(-0.7 * v);
    expectClose(scaled, re(r1.outputs[0].get()), 1e-12, "channel 1");
    Mat sum = re(r0.outputs[0].get()), y1 = re(r1.outputs[0].get());
    for (size_t k = 0; k < Nt; ++k) sum[k] += y1[k];
    // The sum of the two single-channel outputs must equal the two-channel output exactly.
    EXPECT_EQ(sum, re(whole.outputs[0].get()));

    Mat U1, U2;
    // Each column is split separately: its first cut rows go to U1 and the rest to U2, keeping the
    // column-major layout.
    for (size_t j = 0; j < 2; ++j) {
        U1.insert(U1.end(), u.begin() + j * Nt, u.begin() + j * Nt + cut);
        U2.insert(U2.end(), u.begin() + j * Nt + cut, u.begin() + (j + 1) * Nt);
    }
    auto u1 = mat(cut, 2, U1), u2 = mat(Nt - cut, 2, U2);
    auto first = call(*m, 2, {t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), u1.get(), cond.get()});
    ASSERT_CALL_OK(first);
    auto second = call(*m, 2, {t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), u2.get(), first.outputs[1].get()});
    ASSERT_CALL_OK(second);
    Mat joined = re(first.outputs[0].get());
    for (double v : re(second.outputs[0].get())) joined.push_back(v);
    EXPECT_EQ(joined, re(whole.outputs[0].get()));
    EXPECT_TRUE(host::arraysEqual(second.outputs[1].get(), whole.outputs[1].get()));

    // No samples: the conditions come back as they went in.
    auto u0 = mat(0, 2, {});
    // A 0 x 2 input runs no samples, and its conditions come from the end of the whole run.
    auto none = call(*m, 2, {t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), u0.get(), whole.outputs[1].get()});
    ASSERT_CALL_OK(none);
    // The empty output is still 0 x 1, one column for the single output.
    EXPECT_EQ(dims(none.outputs[0].get()), (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(host::arraysEqual(none.outputs[1].get(), whole.outputs[1].get()));
}

TEST(Pzgwalk, GainZeroChannelAddsNothingAndWritesNoConditions) {
    auto m = loadModule("pzgwalk");
    TwoChannels t(0.0);
    auto U = mat(10, 2, Mat(kWalkInput.begin(), kWalkInput.begin() + 20));
    // The Input history starts as ones and the Output history as threes, so any entry written by
    // the call shows up.
    auto cond = walkConditions(6, 2, Mat(12, 1.0), 4, 2, Mat(8, 3.0));
    auto r = call(*m, 2, {t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), U.get(), cond.get()});
    ASSERT_CALL_OK(r);
    Mat out = re(vxGetField(r.outputs[1].get(), 0, "Output"));
    // Output is 4 x 2 column-major, so entries 4..7 are channel 1's column; it comes back zero
    // though it went in as threes.
    EXPECT_EQ(Mat(out.begin() + 4, out.end()), Mat(4, 0.0));
    // Fewer samples than the history: old values, then the new samples.
    auto U3 = mat(2, 2, {5, 6, 7, 8});
    // The call starts again from the same incoming conditions, not from the last result.
    r = call(*m, 2, {t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), U3.get(), cond.get()});
    ASSERT_CALL_OK(r);
    // Input is 6 x 2 column-major: each column keeps its four newest old values, then the two new
    // samples (5, 6 and 7, 8), and the gain-0 channel keeps its history too.
    EXPECT_EQ(re(vxGetField(r.outputs[1].get(), 0, "Input")), (Mat{1, 1, 1, 1, 5, 6, 1, 1, 1, 1, 7, 8}));
}

std::vector<host::Array> rows(const std::vector<Mat>& v) {
    std::vector<host::Array> a;
    // Each coefficient vector becomes a 1 x n row, the shape of one numerator or denominator cell.
    for (auto& r : v) a.push_back(mat(1, r.size(), r));
    return a;
}

TEST(Ratiowalk, LeadingZerosOfTheNumeratorBecomeDelay) {
    auto m = loadModule("ratiowalk");
    // The two leading zeros of [0 0 1] act as a delay of 2 samples over the denominator [1 -0.5].
    auto num = cells(1, 1, rows({{0, 0, 1}})), den = cells(1, 1, rows({{1, -0.5}}));
    auto dl = scalar(0);
    Mat u = {1, 2, 3, 4, 5};
    auto U = mat(5, 1, u);
    auto cond = walkConditions(2, 1, {}, 1, 1, {});
    auto r = call(*m, 2, {num.get(), den.get(), dl.get(), U.get(), cond.get()});
    ASSERT_CALL_OK(r);
    Mat expected;
    double y = 0;
    for (size_t s = 0; s < u.size(); ++s) {
        // Trace: 0, 0, 1, 2 + 0.5 = 2.5, 3 + 1.25 = 4.25.
        y = (s >= 2 ? u[s - 2] : 0.0) + 0.5 * y;
        expected.push_back(y);
    }
    EXPECT_EQ(re(r.outputs[0].get()), expected);
    // Output keeps one entry, the last y.
    EXPECT_EQ(re(vxGetField(r.outputs[1].get(), 0, "Output")), (Mat{expected.back()}));
}

TEST(Ratiowalk, ForcedResponseMatchesScipyAndTwoCallsEqualOne) {
    auto m = loadModule("ratiowalk");
    // Output 0 = channel (0, 0) + channel (0, 1); channel (0, 1) has delay 3
    // and a denominator with a0 = 2.
    auto num = cells(1, 2, rows({{0, 0.5, 0.2}, {1, -0.3}})), den = cells(1, 2, rows({{1, -1.2, 0.5}, {2, 0.4, -0.3}}));
    // Channel (0, 0) has delay 0; channel (0, 1) has delay 3.
    auto dl = mat(1, 2, {0, 3});
    const size_t Nt = 40, cut = 17;
    // All 80 values of kWalkInput fill the two columns of 40 samples.
    Mat u(kWalkInput.begin(), kWalkInput.end());
    auto U = mat(Nt, 2, u);
    // The Input history is 5 x 2 and the Output history 2 x 2, all zeros.
    auto cond = walkConditions(5, 2, {}, 2, 2, {});
    auto whole = call(*m, 2, {num.get(), den.get(), dl.get(), U.get(), cond.get()});
    ASSERT_CALL_OK(whole);
    // Reference of channel (0, 1): y = (u(s-3) - 0.3 u(s-4) - 0.4 y(s-1) + 0.3 y(s-2)) / 2.
    Mat expected;
    // y1 collects channel (0, 1) as its samples are computed, and yy reads earlier ones from it.
    Mat y1;
    for (size_t s = 0; s < Nt; ++s) {
        // Column 1 of U starts at u[Nt]; samples before time 0 count as zero, like the zero
        // histories.
        auto uu = [&](long t) { return t >= 0 ? u[Nt + t] : 0.0; };
        auto yy = [&](long t) { return t >= 0 ? y1[t] : 0.0; };
        const long si = static_cast<long>(s);
        // Dividing by the a0 of 2 normalises the recurrence.
        y1.push_back((uu(si - 3) - 0.3 * uu(si - 4) - 0.4 * yy(si - 1) + 0.3 * yy(si - 2)) / 2);
        // kTfWalkY is the golden channel (0, 0) response, and the output adds the two channels.
        expected.push_back(kTfWalkY[s] + y1.back());
    }
    // A tolerance is used here because the hand recurrence need not round like the module.
    expectClose(expected, re(whole.outputs[0].get()), 1e-12, "Y");

    Mat U1, U2;
    // As for pzgwalk, each column is split at cut separately.
    for (size_t j = 0; j < 2; ++j) {
        U1.insert(U1.end(), u.begin() + j * Nt, u.begin() + j * Nt + cut);
        U2.insert(U2.end(), u.begin() + j * Nt + cut, u.begin() + (j + 1) * Nt);
    }
    auto u1 = mat(cut, 2, U1), u2 = mat(Nt - cut, 2, U2);
    auto first = call(*m, 2, {num.get(), den.get(), dl.get(), u1.get(), cond.get()});
    ASSERT_CALL_OK(first);
    auto second = call(*m, 2, {num.get(), den.get(), dl.get(), u2.get(), first.outputs[1].get()});
    ASSERT_CALL_OK(second);
    Mat joined = re(first.outputs[0].get());
    for (double v : re(second.outputs[0].get())) joined.push_back(v);
    EXPECT_EQ(joined, re(whole.outputs[0].get()));
    EXPECT_TRUE(host::arraysEqual(second.outputs[1].get(), whole.outputs[1].get()));
}

TEST(SimulationErrors, ZeroPoleGainAndTransferFunctionChecksInOrder) {
    auto pz = loadModule("pzgwalk");
    auto rw = loadModule("ratiowalk");
    TwoChannels t(1.0);
    auto U = mat(3, 2, {1, 2, 3, 4, 5, 6}), U1 = mat(3, 1, {1, 2, 3});
    auto cond = walkConditions(6, 2, {}, 4, 2, {});
    // k3 and d3 have three columns for a two-input model, and P3 three pole cells.
    auto k3 = mat(1, 3, {1, 1, 1}), d3 = mat(1, 3, {0, 0, 0});
    auto P3 = cells(1, 3, rows({{0.5}, {0.5}, {0.5}}));
    // den1 has one cell against num's two.
    auto num = cells(1, 2, rows({{1}, {1}})), den1 = cells(1, 1, rows({{1}}));
    // numbers is a plain numeric row where a cell array is expected.
    auto notStruct = scalar(2), numbers = mat(1, 2, {1, 2});
    using V = std::vector<const vxArray*>;
    struct Case {
        host::Module* m;
        int nlhs;
        V in;
        const char* id;
        const char* text;
    } cases[] = {
        {pz.get(), 1, V{t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), U.get()}, "control:InputArguments",
         "Not enough input arguments."},
        {pz.get(), 3, V{t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), U.get(), cond.get()}, "control:OutputArguments",
         "Too many output arguments."},
        {pz.get(), 1, V{t.Z.get(), P3.get(), t.K.get(), t.dl.get(), U.get(), cond.get()}, "control:SizeMismatch",
         "Pole and Zero arrays have incompatible dimensions."},
        {pz.get(), 1, V{t.Z.get(), t.P.get(), k3.get(), t.dl.get(), U.get(), cond.get()}, "control:SizeMismatch",
         "Gain and Zero arrays have incompatible dimensions."},
        {pz.get(), 1, V{t.Z.get(), t.P.get(), t.K.get(), d3.get(), U.get(), cond.get()}, "control:SizeMismatch",
         "Numerator cell array and I/O delay matrix have incompatible dimensions."},
        {pz.get(), 1, V{t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), U1.get(), cond.get()}, "control:SizeMismatch",
         "U must have as many columns as system inputs."},
        {pz.get(), 1, V{numbers.get(), numbers.get(), t.K.get(), t.dl.get(), U.get(), cond.get()},
         "control:InputArguments", nullptr},
        {pz.get(), 1, V{t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), U.get(), notStruct.get()}, "control:InputArguments",
         nullptr},
        {rw.get(), 1, V{num.get(), num.get(), t.dl.get(), U.get()}, "control:InputArguments", "Not enough input arguments."},
        {rw.get(), 3, V{num.get(), num.get(), t.dl.get(), U.get(), cond.get()}, "control:OutputArguments",
         "Too many output arguments."},
        {rw.get(), 1, V{num.get(), den1.get(), t.dl.get(), U.get(), cond.get()}, "control:SizeMismatch",
         "Num and Den cell arrays have incompatible dimensions."},
        {rw.get(), 1, V{num.get(), num.get(), d3.get(), U.get(), cond.get()}, "control:SizeMismatch",
         "Numerator cell array and I/O delay matrix have incompatible dimensions."},
        {rw.get(), 1, V{num.get(), num.get(), t.dl.get(), U1.get(), cond.get()}, "control:SizeMismatch",
         "U must have as many columns as system inputs."},
    };
    // Each case must fail with its id, and the module name goes into the failure message.
    for (const Case& c : cases) {
        auto r = c.m->call(c.nlhs, c.in);
        EXPECT_CALL_ERROR(r, c.id) << c.m->name();
        if (c.text) {
            EXPECT_EQ(r.errorText, c.text);
        }
    }
}

TEST(SimulationErrors, ShortHistoriesAndNegativeDelaysStayInsideTheArrays) {
    // Histories shorter than the channels need count as zeros before them;
    // a negative delay counts as none.
    auto pz = loadModule("pzgwalk");
    // Histories of 0 x 2 and 1 x 1 are far shorter than the two channels' orders and delays.
    auto rw = loadModule("ratiowalk");
    TwoChannels t(1.0);
    // Channel 0 gets delay -5.
    auto negative = mat(1, 2, {-5, 2});
    auto U = mat(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    auto tiny = walkConditions(0, 2, {}, 1, 1, {});
    auto r = call(*pz, 2, {t.Z.get(), t.P.get(), t.K.get(), negative.get(), U.get(), tiny.get()});
    EXPECT_CALL_OK(r);
    // Channel 1 of ratiowalk has an empty denominator.
    auto num = cells(1, 2, rows({{0, 0, 0, 1}, {1, 2, 3}})), den = cells(1, 2, rows({{1, -0.5, 0.1, 0.2}, {}}));
    r = call(*rw, 2, {num.get(), den.get(), negative.get(), U.get(), tiny.get()});
    // Only success is required; the values are not checked.
    EXPECT_CALL_OK(r);
}

TEST(SimulationErrors, ArgumentsOfOtherClassesAndShapesEndInAResultOrAnError) {
    auto sw = loadModule("statewalk");
    // Two states, one input, one output, one internal signal, with nonempty lines on every signal.
    SsCase s{2, 1, 1, 1, {0.5, 0, 0, 0.5}, {1, 1, 0.5, 0}, {1, 1, 0, 1}, {0, 0.5, 1, 0}, {1, 2},
             {{3}}, {{4, 5}}, {{6, 7}}};
    auto cond = ssConditions(s.x0, s.inLines, s.outLines, s.intLines);
    auto A = mat(2, 2, s.A), B = mat(2, 2, s.B), C = mat(2, 2, s.C), D = mat(2, 2, s.D), E = mat(0, 0, {}),
         U = mat(1, 4, {1, 2, 3, 4});
    sweepOtherArguments(*sw, 3, {A.get(), B.get(), C.get(), D.get(), E.get(), U.get(), cond.get()});
    for (const char* field : {"State", "Input", "Output", "Internal"}) {
        // Each value replaces one conditions field with another class or shape on a copy of the
        // good struct.
        for (const char* t : {"{1, 'a'}", "'abc'", "[]", "{[1 2], {3}}", "{int8(3)}"}) {
            host::Array c(vxDuplicateArray(cond.get()));
            vxSetField(c.get(), 0, field, lit(t).release());
            auto r = call(*sw, 2, {A.get(), B.get(), C.get(), D.get(), E.get(), U.get(), c.get()});
            // Success is allowed; a failure must be a reported error, not the host's
            // unhandled-exception id.
            if (!r.ok) {
                EXPECT_NE(r.errorId, "Calvora:host:unhandledException");
            }
        }
    }

    auto pz = loadModule("pzgwalk");
    TwoChannels t(1.0);
    auto U2 = mat(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    auto wc = walkConditions(6, 2, {}, 4, 2, {});
    sweepOtherArguments(*pz, 2, {t.Z.get(), t.P.get(), t.K.get(), t.dl.get(), U2.get(), wc.get()});
    auto rw = loadModule("ratiowalk");
    auto num = cells(1, 2, rows({{0, 0.5, 0.2}, {1, -0.3}})), den = cells(1, 2, rows({{1, -1.2, 0.5}, {2, 0.4}}));
    sweepOtherArguments(*rw, 2, {num.get(), den.get(), t.dl.get(), U2.get(), wc.get()});
}

// ---------------------------------------------------------------------------
// Operation order: outputs equal, bit for bit, the section and feedback
// formulas evaluated in their fixed order.

// ratiowalk, one channel with random orders (feedback dot products shorter
// and longer than the five-term groups of the reference BLAS), delays and
// histories: outputs and outgoing conditions bit for bit as the plain
// sequence of the algorithm, with the feedback dot product summed from +0.0
// in increasing order as DDOT sums it.
TEST(SimulationOperationOrder, RatiowalkFeedbackForEveryOrder) {
    // A fixed seed makes the 36 order combinations and their data the same on every run.
    auto m = loadModule("ratiowalk");
    std::mt19937 g(29);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    // na runs from 0 to 11, and nb takes 0, 2 and 6.
    for (size_t na = 0; na <= 11; ++na)
        for (size_t nb : {size_t(0), size_t(2), size_t(6)}) {
            // Delays 0 to 2 and lengths of 20 to 59 samples.
            const size_t delay = g() % 3, Nt = 20 + g() % 40;
            // NO is at least na and NI at least nb + delay, each sometimes one longer, so the
            // histories always cover the oldest terms read.
            const size_t NO = std::max<size_t>(na, 1) + g() % 2, NI = nb + delay + g() % 2;
            SCOPED_TRACE("na = " + std::to_string(na) + ", nb = " + std::to_string(nb) + ", delay = " +
                         std::to_string(delay) + ", Nt = " + std::to_string(Nt));
            Mat num(nb + 1), den(na + 1);
            for (auto& v : num) v = d(g);
            num[0] = num[0] >= 0 ? num[0] + 0.5 : num[0] - 0.5;  // no leading zero to drop
            // den[0] lies in [0.5, 1.5), away from zero, since every coefficient is divided by it.
            den[0] = 0.5 + std::fabs(d(g));
            // Each feedback coefficient is at most 0.6 / na in magnitude.
            for (size_t r = 1; r <= na; ++r) den[r] = 0.6 * d(g) / double(na);
            Mat u(Nt), in(NI), out(NO);
            for (auto& v : u) v = d(g);
            for (auto& v : in) v = d(g);
            for (auto& v : out) v = d(g);
            auto r = call(*m, 2, {cells(1, 1, rows({num})).get(), cells(1, 1, rows({den})).get(),
                                  scalar(double(delay)).get(), mat(Nt, 1, u).get(),
                                  walkConditions(NI, 1, in, NO, 1, out).get()});
            ASSERT_CALL_OK(r);

            // w(s) at w[NO + s]; u(t) for t from -NI, 0 before the history.
            Mat w(NO + Nt, 0.0);
            std::copy(out.begin(), out.end(), w.begin());
            auto input = [&](long t) {
                if (t >= 0) return u[static_cast<size_t>(t)];
                // t from -NI to -1 maps to in[t + NI], so the last history entry is u(-1); older
                // times read zero.
                return t >= -static_cast<long>(NI) ? in[static_cast<size_t>(t + static_cast<long>(NI))] : 0.0;
            };
            // The feed-forward part is added one coefficient at a time over all samples, in
            // increasing q, with each coefficient first divided by den[0].
            for (size_t q = 0; q <= nb; ++q) {
                const double bq = num[q] / den[0];
                if (bq == 0.0) continue;
                for (size_t s = 0; s < Nt; ++s)
                    w[NO + s] = w[NO + s] + bq * input(static_cast<long>(s) - static_cast<long>(delay + q));
            }
            for (size_t s = 0; s < Nt; ++s) {
                double dot = 0.0;
                // q = 0 multiplies the oldest output w(s - na) by -den[na] / den[0], and the terms
                // run up to w(s - 1), summed from +0.0.
                for (size_t q = 0; q < na; ++q) dot = dot + (-den[na - q] / den[0]) * w[NO + s - na + q];
                // The feedback sum comes first in this addition, with the feed-forward part added
                // to it.
                w[NO + s] = dot + w[NO + s];
            }
            Mat Y(Nt);
            // Adding 0.0 turns a -0.0 into +0.0, which the byte comparison below would otherwise
            // see as a difference.
            for (size_t s = 0; s < Nt; ++s) Y[s] = 0.0 + w[NO + s];
            const Mat gotY = re(r.outputs[0].get()), gotOut = re(vxGetField(r.outputs[1].get(), 0, "Output"));
            // The outgoing Output history is the last NO entries of w.
            const Mat wantOut(w.end() - static_cast<long>(NO), w.end());
            ASSERT_EQ(gotY.size(), Nt);
            ASSERT_EQ(gotOut.size(), NO);
            // memcmp compares the bytes, so even a one-ulp difference or a zero of the other sign
            // fails.
            EXPECT_EQ(std::memcmp(gotY.data(), Y.data(), Nt * sizeof(double)), 0) << "Y";
            EXPECT_EQ(std::memcmp(gotOut.data(), wantOut.data(), NO * sizeof(double)), 0) << "Output";
        }
}

TEST(SimulationOperationOrder, SectionsAndFeedbackInTheirFixedOrder) {
    const size_t Nt = 40;
    Mat u(kWalkInput.begin(), kWalkInput.begin() + Nt);
    auto U = mat(Nt, 1, u);
    // Samples before time 0 read zero, matching the zero histories.
    auto at = [&](long s) { return s >= 0 ? u[s] : 0.0; };

    auto pz = loadModule("pzgwalk");
    std::vector<host::Array> z, p;
    z.push_back(rootColumn({0.3}));
    p.push_back(rootColumn({0.6, 0.6, -0.2}, {0.3, -0.3, 0.0}));
    auto Z = cells(1, 1, std::move(z)), P = cells(1, 1, std::move(p));
    auto K = scalar(1.5), dl = scalar(0);
    auto cond = walkConditions(3, 1, {}, 3, 1, {});
    auto r = call(*pz, 1, {Z.get(), P.get(), K.get(), dl.get(), U.get(), cond.get()});
    ASSERT_CALL_OK(r);
    {
        // The pair 0.6 ± 0.3i gives a1 = -1.2 and a2 = 0.45; the zero 0.3 gives b1 = -0.3; the
        // real pole -0.2 gives c1 = 0.2.
        const double b1 = -0.3, b2 = 0.0, a1 = -2.0 * 0.6, a2 = 0.6 * 0.6 + 0.3 * 0.3, c1 = 0.2;
        Mat w(Nt), v(Nt);
        double x1 = 0, x2 = 0;
        for (size_t s = 0; s < Nt; ++s) {
            // Three poles over one zero leave a relative degree of 2, so the section reads the
            // input two samples late.
            const double x = at(static_cast<long>(s) - 2);
            const double w1 = s >= 1 ? w[s - 1] : 0.0, w2 = s >= 2 ? w[s - 2] : 0.0;
            // The numerator terms are added first, the feedback terms subtracted, and the current
            // input added last; changing this grouping can change the rounding.
            w[s] = ((b1 * x1 + x2 * b2) - (w1 * a1 + w2 * a2)) + x;
            x2 = x1, x1 = x;
        }
        double fx = 0;
        for (size_t s = 0; s < Nt; ++s) {
            const double v1 = s >= 1 ? v[s - 1] : 0.0;
            // The second section's zero numerator coefficient is still multiplied in, and the sum
            // then takes the feedback and w(s).
            v[s] = (fx * 0.0 - v1 * c1) + w[s];
            fx = w[s];
        }
        Mat expected;
        // The gain 1.5 is applied to each sample after both sections.
        for (double x : v) expected.push_back(1.5 * x);
        EXPECT_EQ(re(r.outputs[0].get()), expected);
    }

    auto rw = loadModule("ratiowalk");
    // The leading zero of [0 0.5 0.2] makes a one-sample delay.
    auto num = cells(1, 1, rows({{0, 0.5, 0.2}})), den = cells(1, 1, rows({{1, -1.2, 0.5}}));
    auto cond2 = walkConditions(2, 1, {}, 2, 1, {});
    r = call(*rw, 1, {num.get(), den.get(), dl.get(), U.get(), cond2.get()});
    ASSERT_CALL_OK(r);
    {
        // One leading zero dropped: b = [0.5 0.2] one sample later; the
        // feedback dot product runs oldest first, then adds the input part.
        Mat w(Nt);
        for (size_t s = 0; s < Nt; ++s) {
            const long si = static_cast<long>(s);
            double in = 0.0;
            in += 0.5 * at(si - 1);
            in += 0.2 * at(si - 2);
            // w2 and w1 are the two previous outputs, read oldest first.
            const double w2 = s >= 2 ? w[s - 2] : 0.0, w1 = s >= 1 ? w[s - 1] : 0.0;
            double dot = 0.0;
            dot += (-0.5 / 1.0) * w2;
            dot += (1.2 / 1.0) * w1;
            // The feedback sum is added before the input part.
            w[s] = dot + in;
        }
        EXPECT_EQ(re(r.outputs[0].get()), w);
    }
}

}  // namespace

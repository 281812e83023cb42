// abcdrecur through the host: argument checks, every instance against a
// plain state-space recurrence, streaming through the returned states.
#include <complex>
#include <random>

#include "calvora_test.h"
#include "statespace_test.h"

using namespace calvora_test;
using statespace_test::emptyDouble;
using statespace_test::randomArray;
using cd = std::complex<double>;

namespace {

// A function-local static loads the module once, so every test in this file shares one loaded
// instance.
std::shared_ptr<host::Module> mod() {
    static auto m = loadModule("abcdrecur");
    return m;
}

// y[k] = C z + D x[k]; z <- A z + B x[k], in complex arithmetic, matrices
// indexed as (row, column).
void reference(const vxArray* A, const vxArray* B, const vxArray* C, const vxArray* D, const vxArray* X,
               const vxArray* Zi, std::vector<cd>& y, std::vector<cd>& zf) {
    // Each input is widened to complex, so one loop serves real and complex arguments; n comes
    // from Zi's rows and the channel count from X's columns.
    auto a = cplx(A), b = cplx(B), c = cplx(C), d = cplx(D), x = cplx(X), zi = cplx(Zi);
    size_t n = vxGetM(Zi), ns = vxGetM(X), nc = vxGetN(X);
    y.assign(ns * nc, 0.0);
    zf = zi;
    for (size_t ch = 0; ch < nc; ++ch) {
        // z points straight into zf, so the states left after a channel's last sample are that
        // channel's final states, stored in column ch of the n-by-channels result.
        cd* z = &zf[ch * n];
        for (size_t k = 0; k < ns; ++k) {
            cd xv = x[ch * ns + k];
            cd out = 0.0;
            for (size_t i = 0; i < n; ++i) out += c[i] * z[i];
            // The output reads the state before this sample's update, and only the first element
            // of D is used.
            y[ch * ns + k] = out + d[0] * xv;
            // The new state goes to a separate buffer because every entry of next reads all old
            // entries of z; updating z in place would mix old and new values.
            std::vector<cd> next(n);
            for (size_t r = 0; r < n; ++r) {
                cd s = 0.0;
                // A is stored column-major, so A(r, col) sits at r + col * n.
                for (size_t col = 0; col < n; ++col) s += a[r + col * n] * z[col];
                next[r] = s + b[r] * xv;
            }
            for (size_t r = 0; r < n; ++r) z[r] = next[r];
        }
    }
}

// With tol 0 this demands exact equality; ASSERT_EQ stops before indexing if the sizes differ.
void expectNear(const std::vector<cd>& got, const std::vector<cd>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].real(), want[k].real(), tol) << "element " << k;
        EXPECT_NEAR(got[k].imag(), want[k].imag(), tol) << "element " << k;
    }
}

// Two outputs by default: Y and the final states.
host::CallResult run(const std::vector<const vxArray*>& in, int nlhs = 2) {
    return mod()->call(nlhs, in);
}

}  // namespace

// With X 1x3 and Zi 1x2 the channel counts are three and two, which gives the third message; all
// three cases share the identifier.
TEST(Abcdrecur, EntryChecks) {
    auto A = lit("[0.5]"), B = lit("[1]"), C = lit("[1]"), D = lit("[0]"), X = lit("[1 2 3]"), Zi = lit("[0 0]");
    struct Case {
        std::vector<const vxArray*> in;
        int nlhs;
        const char* text;
    } cases[] = {
        {{A.get(), B.get(), C.get(), D.get(), X.get()}, 2, "Incorrect number of inputs."},
        {{A.get(), B.get(), C.get(), D.get(), X.get(), Zi.get()}, 3, "Too many outputs."},
        {{A.get(), B.get(), C.get(), D.get(), X.get(), Zi.get()}, 2, "Dimensions of X and ZI must match."},
    };
    for (const auto& c : cases) {
        auto r = run(c.in, c.nlhs);
        EXPECT_CALL_ERROR(r, "tapcraft:abcdrecur:XtnErr");
        EXPECT_EQ(r.errorText, c.text);
    }
}

TEST(Abcdrecur, RefusesArraysThatAreNotDouble) {
    // The kernel reads every input as doubles; other classes must not reach it.
    const char* others[] = {"single([0.5])", "int8(1)", "'a'", "logical(1)", "{1}"};
    // Every replacement is 1x1 like the values it displaces, so every shape check still passes and
    // only the class check can fail, in each of the six slots.
    for (int slot = 0; slot < 6; ++slot)
        for (const char* o : others) {
            std::vector<host::Array> in;
            in.push_back(lit("[0.5]"));
            in.push_back(lit("[1]"));
            in.push_back(lit("[1]"));
            in.push_back(lit("[0]"));
            in.push_back(lit("[1; 2]"));
            in.push_back(lit("[0]"));
            in[slot] = lit(o);
            auto r = call(*mod(), 2, in);
            EXPECT_CALL_ERROR(r, "tapcraft:abcdrecur:XtnErr");
            EXPECT_EQ(r.errorText, "Inputs must be double arrays.") << "slot " << slot << " " << o;
        }
}

// The cases follow the check order: each breaks one rule while those checked before it hold, and
// the identifier differs from the entry checks' one.
TEST(Abcdrecur, ModelChecksInOrder) {
    struct Case {
        const char *A, *B, *C, *D, *Zi, *text;
    } cases[] = {
        {"zeros23", "[1; 1]", "[1 1]", "[1]", "[0; 0]",
         "statespace: length(zi) must be equal to the number of columns of A."},
        {"zeros23", "[1; 1]", "[1 1 1]", "[1]", "[0; 0; 0]", "statespace: A must be square."},
        {"[1 0; 0 1]", "[1 2 3]", "[]", "[1 2]", "[0; 0]", "statespace: D must be one-dimensional."},
        {"[1 0; 0 1]", "[1; 1; 1]", "[1 1]", "[1]", "[0; 0]",
         "statespace: A and B must have the same number of rows."},
        {"[1 0; 0 1]", "[1 1; 1 1]", "[1 1]", "[1]", "[0; 0]", "statespace: B must be a column vector."},
        {"[1 0; 0 1]", "reshape([], [2 0])", "[1 1]", "[1]", "[0; 0]", "statespace: B must be a column vector."},
        {"[1 0; 0 1]", "[1; 1]", "[1 1; 1 1]", "[1]", "[0; 0]", "statespace: C must be a row vector."},
        {"[1 0; 0 1]", "[1; 1]", "reshape([], [0 2])", "[1]", "[0; 0]", "statespace: C must be a row vector."},
        {"[1 0; 0 1]", "[1; 1]", "[1 1 1]", "[1]", "[0; 0]",
         "statespace: C must have the same number of columns as A."},
    };
    for (const auto& c : cases) {
        std::string a = c.A;
        // The token zeros23 builds a 2x3 zero A; any other string is a literal.
        host::Array A = a == "zeros23" ? makeDouble({2, 3}, std::vector<double>(6, 0.0)) : lit(a);
        // The message must not depend on whether X is complex.
        for (bool complexX : {false, true}) {
            host::Array X = complexX ? lit("complex([1; 2], [0; 1])") : lit("[1; 2]");
            auto r = run({A.get(), lit(c.B).get(), lit(c.C).get(), lit(c.D).get(), X.get(), lit(c.Zi).get()});
            EXPECT_CALL_ERROR(r, "signal:abcdrecur:XtnErr");
            EXPECT_EQ(r.errorText, c.text);
        }
        // Without channels no model check runs.
        auto empty = run({A.get(), lit(c.B).get(), lit(c.C).get(), lit(c.D).get(), lit("reshape([], [3 0])").get(),
                          emptyDouble(vxGetM(lit(c.Zi).get()), 0).get()});
        // X with three rows and no columns plus a Zi with the case's row count and no columns
        // gives zero channels, and the call must succeed despite the broken model.
        EXPECT_CALL_OK(empty);
    }
}

TEST(Abcdrecur, EveryInstanceFollowsTheRecurrence) {
    std::mt19937 g(7);
    // (model complex, X complex, Zi complex) covering the five instances.
    const bool combos[][3] = {{true, true, false}, {true, false, true}, {false, true, false},
                              {false, false, true}, {false, false, false}, {true, true, true}};
    // B and D stay real in every combination; only A, C, X and Zi vary.
    for (const auto& cb : combos) {
        const size_t n = 3;
        auto A = randomArray({n, n}, cb[0], g);
        auto B = randomArray({n, 1}, false, g);
        auto C = randomArray({1, n}, cb[0], g);
        auto D = randomArray({1, 1}, false, g);
        // X is 9x2x2 and Zi has four columns: the trailing 2x2 gives four channels of nine
        // samples.
        auto X = randomArray({9, 2, 2}, cb[1], g);  // trailing dimensions count as channels
        auto Zi = randomArray({n, 4}, cb[2], g);
        auto r = run({A.get(), B.get(), C.get(), D.get(), X.get(), Zi.get()});
        ASSERT_CALL_OK(r);
        bool anyComplex = cb[0] || cb[1] || cb[2];
        EXPECT_EQ(vxIsComplex(r.outputs[0].get()), anyComplex);
        EXPECT_EQ(vxIsComplex(r.outputs[1].get()), anyComplex);
        EXPECT_EQ(dims(r.outputs[0].get()), dims(X.get()));
        EXPECT_EQ(dims(r.outputs[1].get()), (std::vector<size_t>{n, 4}));
        std::vector<cd> y, zf;
        reference(A.get(), B.get(), C.get(), D.get(), X.get(), Zi.get(), y, zf);
        // Zero tolerance means the kernel must produce the reference's sums exactly, accumulating
        // C z over increasing i and A z over increasing column before adding D x or B x.
        expectNear(cplx(r.outputs[0].get()), y, 0.0);
        expectNear(cplx(r.outputs[1].get()), zf, 0.0);
    }
}

TEST(Abcdrecur, StreamContinuesThroughReturnedStates) {
    std::mt19937 g(11);
    for (bool complexModel : {false, true}) {
        auto A = randomArray({2, 2}, complexModel, g), B = randomArray({2, 1}, false, g);
        auto C = randomArray({1, 2}, false, g), D = randomArray({1, 1}, complexModel, g);
        auto X = randomArray({10, 3}, false, g), Zi = randomArray({2, 3}, false, g);
        auto whole = run({A.get(), B.get(), C.get(), D.get(), X.get(), Zi.get()});
        ASSERT_CALL_OK(whole);
        auto xv = re(X.get());
        std::vector<double> first, second;
        for (size_t c = 0; c < 3; ++c)
            for (size_t k = 0; k < 10; ++k) (k < 4 ? first : second).push_back(xv[c * 10 + k]);
        auto part1 = run({A.get(), B.get(), C.get(), D.get(), makeDouble({4, 3}, first).get(), Zi.get()});
        ASSERT_CALL_OK(part1);
        auto part2 = run({A.get(), B.get(), C.get(), D.get(), makeDouble({6, 3}, second).get(),
                          part1.outputs[1].get()});
        ASSERT_CALL_OK(part2);
        auto yw = cplx(whole.outputs[0].get()), y1 = cplx(part1.outputs[0].get()), y2 = cplx(part2.outputs[0].get());
        for (size_t c = 0; c < 3; ++c)
            for (size_t k = 0; k < 10; ++k)
                EXPECT_EQ(yw[c * 10 + k], k < 4 ? y1[c * 4 + k] : y2[c * 6 + k - 4]);
        EXPECT_EQ(cplx(whole.outputs[1].get()), cplx(part2.outputs[1].get()));
    }
}

TEST(Abcdrecur, EdgeCases) {
    // No states: y = D x, Zf without rows.
    auto r = run({lit("[]").get(), lit("[]").get(), lit("[]").get(), lit("[2]").get(), lit("[1 2; 3 4]").get(),
                  emptyDouble(0, 2).get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{2, 6, 4, 8}));
    EXPECT_EQ(dims(r.outputs[1].get()), (std::vector<size_t>{0, 2}));

    // X without rows: Y empty like X, Zf equal to Zi, complex when any input is.
    r = run({lit("[0.5]").get(), lit("[1]").get(), lit("[1]").get(), lit("[0]").get(), emptyDouble(0, 2).get(),
             lit("complex([1 2], [3 4])").get()});
    // X 0x2 and Zi 1x2 agree on two channels; with no samples the states pass through unchanged.
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(cplx(r.outputs[1].get()), (std::vector<cd>{{1, 3}, {2, 4}}));

    // Complex Zi with a real model and real X: complex results.
    r = run({lit("[0.5]").get(), lit("[1]").get(), lit("[1]").get(), lit("[0]").get(), lit("[1; 0]").get(),
             lit("complex(0, 1)").get()});
    ASSERT_CALL_OK(r);
    // Trace with z = i: k = 0 gives y = i and z = 0.5 i + 1; k = 1 gives y = 1 + 0.5i and z = 0.5
    // + 0.25i.
    EXPECT_EQ(cplx(r.outputs[0].get()), (std::vector<cd>{{0, 1}, {1, 0.5}}));
    EXPECT_EQ(cplx(r.outputs[1].get()), (std::vector<cd>{{0.5, 0.25}}));

    // A, B, C zero and D = 1 pass X through and clear the states; a seventh
    // input is ignored.
    r = run({lit("[0 0; 0 0]").get(), lit("[0; 0]").get(), lit("[0 0]").get(),
             lit("[1]").get(), lit("[1 4; 2 5; 3 6]").get(), lit("[7 8; 9 10]").get(), lit("'extra'").get()});
    // The count check accepts seven inputs, and the seventh, a char array, never reaches the class
    // check.
    ASSERT_CALL_OK(r);
    EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(re(r.outputs[1].get()), (std::vector<double>{0, 0, 0, 0}));
}

TEST(Abcdrecur, ShapeChecksComeBeforeTheClassCheck) {
    // The channel and model checks read only shapes, so they answer first
    // also when an array is of another class.
    auto r = run({lit("[0.5]").get(), lit("[1]").get(), lit("[1]").get(), lit("[0]").get(), lit("int16([1 2])").get(),
                  lit("[0]").get()});
    // int16([1 2]) has two channels against Zi's one, and that mismatch is reported instead of the
    // class error.
    EXPECT_CALL_ERROR(r, "tapcraft:abcdrecur:XtnErr");
    EXPECT_EQ(r.errorText, "Dimensions of X and ZI must match.");
    r = run({lit("single([1 2 3; 4 5 6])").get(), lit("[1; 1]").get(), lit("[1 1]").get(), lit("[1]").get(),
             lit("[1; 2]").get(), lit("[0; 0]").get()});
    // A single 2x3 A fails the zi length rule first, under the model checks' identifier.
    EXPECT_CALL_ERROR(r, "signal:abcdrecur:XtnErr");
    EXPECT_EQ(r.errorText, "statespace: length(zi) must be equal to the number of columns of A.");
}

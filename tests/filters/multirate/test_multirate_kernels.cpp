// decimtaps, decimtranstaps, ratechange and expandtaps (and their single
// twins) through the host: the kernels update the caller's arrays, so each
// test keeps those arrays between calls the way the caller does and checks
// them after every call.
#include "multirate_test_util.h"

using namespace calvora_test;
using namespace mrtest;

namespace {

// The rows [from, from + n) of every channel of x (rows x nChan values).
std::vector<double> rowsOf(const std::vector<double>& x, size_t rows, size_t nChan, size_t from, size_t n) {
    // Rows are gathered column-major, channel after channel, so the result fills an n by nChan
    // array in the same layout. For rows 37, nChan 2, from 5 and n 2 it is x[5], x[6], x[42],
    // x[43]. With n 0 the result is empty, which data turns into a zero-row array.
    std::vector<double> v;
    for (size_t c = 0; c < nChan; ++c)
        for (size_t k = from; k < from + n; ++k) v.push_back(x[c * rows + k]);
    return v;
}

// A filtered stream: outputs per channel and the caller's state arrays.
struct Stream {
    // Holds one vector per channel, with each call's outputs appended in call order, so a run made
    // in one call and a run made in pieces can be compared directly.
    std::vector<std::vector<double>> y;
    std::vector<host::Array> state;  // the arrays the kernel updates, in input order
};

// Compares the state arrays pairwise through host::arraysEqual and prints both literals on a
// mismatch. The size check is an ASSERT, so the loop never indexes past the shorter list.
void expectSameState(const Stream& a, const Stream& b) {
    ASSERT_EQ(a.state.size(), b.state.size());
    for (size_t k = 0; k < a.state.size(); ++k)
        EXPECT_TRUE(host::arraysEqual(a.state[k].get(), b.state[k].get()))
            << "state array " << k << ": " << host::formatLiteral(a.state[k].get()) << " vs "
            << host::formatLiteral(b.state[k].get());
}

// The sizes are checked with ASSERT_EQ, which leaves the function on a mismatch, so the element
// loop never reads past either vector. The tolerance comes from the build.
void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " output " << k;
}

// Calls the kernel with inputs whose arrays must come back unchanged.
void expectNothingWritten(host::Module& m, const std::vector<host::Array>& in) {
    // Copies are taken before the call because the kernels write into the caller's arrays in
    // place. Afterwards each input must equal its copy, and the message counts inputs from 1.
    std::vector<host::Array> before;
    for (const auto& a : in) before.emplace_back(vxDuplicateArray(a.get()));
    ASSERT_CALL_OK(call(m, 0, in));
    for (size_t k = 0; k < in.size(); ++k)
        EXPECT_TRUE(host::arraysEqual(in[k].get(), before[k].get())) << "input " << k + 1 << " changed";
}

// ---- decimtaps ---------------------------------------------------------------

struct Decim {
    // M is the decimation factor, P the taps per phase, nChan the channel count and phase0 the
    // starting phase. Every case keeps phase0 in 0 .. M - 1.
    size_t M, P, nChan;
    int32_t phase0;
};

// Polyphase order: the P taps of phase p are h[p + t*M], t = 0..P-1.
std::vector<double> polyphase(const std::vector<double>& h, size_t M, size_t P) {
    // h needs M * P taps. For M 2 and P 3, phase 0 gets h[0], h[2], h[4] and phase 1 gets h[1],
    // h[3], h[5], stored one phase after another.
    std::vector<double> c(M * P);
    for (size_t p = 0; p < M; ++p)
        for (size_t t = 0; t < P; ++t) c[p * P + t] = h[t * M + p];
    return c;
}

Stream runDecimtaps(const Build& b, host::Module& m, const Decim& d, const std::vector<double>& h,
                    const std::vector<double>& x, size_t rows, const std::vector<size_t>& chunks,
                    const std::vector<uint32_t>& wpos0) {
    Stream s;
    s.y.resize(d.nChan);
    // The inputs follow the kernel's order: polyphase coefficients, the factor M, X, an M*P by
    // nChan state buffer, one accumulator per channel, the phase, M write positions and Y. The
    // four state arrays outlive every chunk.
    auto coef = data(b, d.M * d.P, 1, polyphase(h, d.M, d.P));
    auto M = u32({static_cast<uint32_t>(d.M)});
    s.state.push_back(data(b, d.M * d.P, d.nChan, {}));
    s.state.push_back(data(b, 1, d.nChan, {}));
    s.state.push_back(i32(d.phase0));
    s.state.push_back(u32(wpos0));
    size_t at = 0;
    for (size_t r : chunks) {
        // The phase is read back before each chunk because the kernel leaves the updated phase in
        // state[2], and the output count depends on it.
        int32_t phase = *static_cast<int32_t*>(s.state[2]->pr);
        // An output falls where the phase passes 0: the first after phase + 1 samples, then one
        // every M. So r samples give floor((r + M - 1 - phase) / M). For M 4, phase 3 and r 37
        // that is 9, and r 0 gives 0 because phase is at most M - 1.
        size_t nOut = (r + d.M - 1 - phase) / d.M;
        // A zero-length chunk gives an empty row list, which data turns into a 0 by nChan array.
        auto X = data(b, r, d.nChan, rowsOf(x, rows, d.nChan, at, r));
        auto Y = data(b, nOut, d.nChan, {});
        // Every call gets the same state arrays, so each call continues where the previous one
        // stopped.
        auto res = call(m, 0, {coef.get(), M.get(), X.get(), s.state[0].get(), s.state[1].get(), s.state[2].get(),
                               s.state[3].get(), Y.get()});
        EXPECT_CALL_OK(res);
        // re returns Y column-major, so output k of channel c sits at c * nOut + k.
        auto yv = re(Y.get());
        for (size_t c = 0; c < d.nChan; ++c)
            for (size_t k = 0; k < nOut; ++k) s.y[c].push_back(yv[c * nOut + k]);
        // at is the first row of x not yet fed.
        at += r;
    }
    return s;
}

// Each case is {M, P, nChan, phase0}. The cases cover M 1 (no decimation), P 1 (one tap per
// phase), phase0 0 and phase0 M - 1.
TEST(Decimtaps, FilterThenKeepEveryMth) {
    const Decim cases[] = {{4, 6, 5, 3}, {4, 6, 5, 0}, {3, 5, 2, 1}, {1, 7, 3, 0}, {5, 1, 4, 4}};
    std::mt19937 g(1);
    for (const Build& b : kBuilds) {
        auto m = loadModule(std::string("decimtaps") + b.suffix);
        for (const Decim& d : cases) {
            const size_t rows = 37;
            // Rounding to the build's element type lets the double reference use exactly the
            // coefficients and samples the kernel reads.
            auto h = rounded(b, uniform(d.M * d.P, g));
            auto x = rounded(b, uniform(rows * d.nChan, g));
            std::vector<uint32_t> wpos0(d.M);
            // Each start position differs by phase but stays below P, the range the kernel
            // accepts.
            for (size_t p = 0; p < d.M; ++p) wpos0[p] = static_cast<uint32_t>((p * 5 + 2) % d.P);
            // All 37 rows go in a single chunk.
            auto s = runDecimtaps(b, *m, d, h, x, rows, {rows}, wpos0);
            for (size_t c = 0; c < d.nChan; ++c) {
                // From zero states the outputs are the full-rate filter's
                // samples phase0, phase0 + M, ...
                auto full = upfirdnRef(h, column(x, rows, c), 1, 1);
                std::vector<double> want;
                // For M 4 and phase0 3 the kept samples are 3, 7, ..., 35, nine in all, the same
                // count runDecimtaps computes.
                for (size_t n = d.phase0; n < rows; n += d.M) want.push_back(full[n]);
                expectNear(s.y[c], want, b.tol, "decimtaps");
            }
        }
    }
}

TEST(Decimtaps, SplitCallsEqualOneCall) {
    std::mt19937 g(2);
    for (const Build& b : kBuilds) {
        auto m = loadModule(std::string("decimtaps") + b.suffix);
        // M 4, P 3, six channels, starting phase 2.
        const Decim d{4, 3, 6, 2};
        const size_t rows = 41;
        // Unrounded values are enough here, since both runs go through the same kernel and are
        // compared exactly.
        auto h = uniform(d.M * d.P, g), x = uniform(rows * d.nChan, g);
        // One position per phase, each below P 3.
        std::vector<uint32_t> wpos0{1, 0, 2, 1};
        auto whole = runDecimtaps(b, *m, d, h, x, rows, {rows}, wpos0);
        // Pieces that end in the middle of a block carry the partial sum in
        // the accumulators.
        auto split = runDecimtaps(b, *m, d, h, x, rows, {5, 0, 1, 2, 7, 26}, wpos0);
        // The pieces 5, 0, 1, 2, 7 and 26 add up to 41 and include an empty call. The first piece,
        // starting at phase 2, yields (5 + 3 - 2) / 4 = 1 output and leaves phase 1. The
        // comparison is exact, so splitting must not change the order of any sum.
        EXPECT_EQ(whole.y, split.y);
        // Accumulators, phase and write positions must also end identical.
        expectSameState(whole, split);
    }
}

// ---- decimtranstaps ----------------------------------------------------------

Stream runDecimtranstaps(const Build& b, host::Module& m, size_t M, size_t R, size_t nChan, int32_t phase0,
                         const std::vector<double>& h, const std::vector<double>& x, size_t rows,
                         const std::vector<size_t>& chunks) {
    Stream s;
    s.y.resize(nChan);
    // The coefficients go in unreordered, (R + 1) * M of them. The plain recurrence below reads
    // tap e of block i at h[i * M + e].
    auto coef = data(b, (R + 1) * M, 1, h);
    auto Mv = u32({static_cast<uint32_t>(M)});
    // R delay states per channel; with R 0 this is a zero-row array.
    s.state.push_back(data(b, R, nChan, {}));
    // R + 1 block accumulators per channel.
    s.state.push_back(data(b, R + 1, nChan, {}));
    s.state.push_back(i32(phase0));
    size_t at = 0;
    for (size_t r : chunks) {
        int32_t phase = *static_cast<int32_t*>(s.state[2]->pr);
        // Uses the same output-count rule as decimtaps: an output each time the phase passes 0.
        size_t nOut = (r + M - 1 - phase) / M;
        auto X = data(b, r, nChan, rowsOf(x, rows, nChan, at, r));
        auto Y = data(b, nOut, nChan, {});
        // Seven inputs: unlike decimtaps there are no write positions.
        auto res = call(m, 0, {coef.get(), Mv.get(), X.get(), s.state[0].get(), s.state[1].get(), s.state[2].get(),
                               Y.get()});
        EXPECT_CALL_OK(res);
        auto yv = re(Y.get());
        for (size_t c = 0; c < nChan; ++c)
            for (size_t k = 0; k < nOut; ++k) s.y[c].push_back(yv[c * nOut + k]);
        at += r;
    }
    return s;
}

// Each case is {M, R, nChan, phase0}. R 0 gives a filter of only M taps, and M 1 gives no
// decimation.
TEST(Decimtranstaps, FilterThenKeepEveryMth) {
    struct Case {
        size_t M, R, nChan;
        int32_t phase0;
    } cases[] = {{4, 5, 3, 3}, {3, 2, 2, 0}, {2, 0, 2, 1}, {1, 6, 1, 0}, {5, 1, 2, 2}};
    std::mt19937 g(3);
    for (const Build& b : kBuilds) {
        auto m = loadModule(std::string("decimtranstaps") + b.suffix);
        for (const auto& d : cases) {
            const size_t rows = 33;
            // (R + 1) * M taps; for M 4 and R 5 that is 24.
            auto h = rounded(b, uniform((d.R + 1) * d.M, g));
            auto x = rounded(b, uniform(rows * d.nChan, g));
            auto s = runDecimtranstaps(b, *m, d.M, d.R, d.nChan, d.phase0, h, x, rows, {rows});
            for (size_t c = 0; c < d.nChan; ++c) {
                auto full = upfirdnRef(h, column(x, rows, c), 1, 1);
                std::vector<double> want;
                for (size_t n = d.phase0; n < rows; n += d.M) want.push_back(full[n]);
                expectNear(s.y[c], want, b.tol, "decimtranstaps");
            }
        }
    }
}

TEST(Decimtranstaps, SplitCallsEqualOneCall) {
    std::mt19937 g(4);
    for (const Build& b : kBuilds) {
        auto m = loadModule(std::string("decimtranstaps") + b.suffix);
        // R 0 takes the path with no delay states; R 3 takes the chained one.
        for (size_t R : {size_t(0), size_t(3)}) {
            const size_t M = 3, nChan = 3, rows = 29;
            auto h = uniform((R + 1) * M, g), x = uniform(rows * nChan, g);
            auto whole = runDecimtranstaps(b, *m, M, R, nChan, 1, h, x, rows, {rows});
            // The pieces 4, 0, 1, 10 and 14 add up to 29 and include an empty call.
            auto split = runDecimtranstaps(b, *m, M, R, nChan, 1, h, x, rows, {4, 0, 1, 10, 14});
            EXPECT_EQ(whole.y, split.y);
            expectSameState(whole, split);
        }
    }
}

// ---- ratechange --------------------------------------------------------------

size_t ceilDiv(size_t a, size_t b) { return (a + b - 1) / b; }

Stream runRatechange(const Build& b, host::Module& m, size_t L, size_t M, size_t P, size_t nChan,
                     const std::vector<double>& h, const std::vector<double>& x, size_t rows,
                     const std::vector<size_t>& chunks, uint32_t w0) {
    Stream s;
    s.y.resize(nChan);
    // Branch b holds h[b], h[b + L], ...; output position l of a cycle uses
    // branch (l M) mod L.
    std::vector<double> coefv(P * L);
    for (size_t br = 0; br < L; ++br)
        for (size_t i = 0; i < P; ++i) coefv[br * P + i] = h[br + i * L];
    std::vector<uint32_t> table(L);
    // For L 3 and M 2 the table is {0, 2, 1}.
    for (size_t l = 0; l < L; ++l) table[l] = static_cast<uint32_t>((l * M) % L);
    // P rows and L columns, one column per branch.
    auto coef = data(b, P, L, coefv);
    auto Lv = u32({static_cast<uint32_t>(L)}), Mv = u32({static_cast<uint32_t>(M)}), tab = u32(table);
    // A single column holding P samples per channel, channel after channel.
    s.state.push_back(data(b, P * nChan, 1, {}));
    // One write position, shared by all channels.
    s.state.push_back(u32({w0}));
    size_t at = 0;
    for (size_t r : chunks) {
        // Output m is ready once input floor(m M / L) has arrived, so N inputs give ceil(L N / M)
        // outputs, and the chunk yields the difference. For L 3 and M 2, one input gives ceil(3 /
        // 2) = 2 and two give 3.
        size_t nOut = ceilDiv(L * (at + r), M) - ceilDiv(L * at, M);
        auto X = data(b, r, nChan, rowsOf(x, rows, nChan, at, r));
        auto Y = data(b, nOut, nChan, {});
        // The counter is the number of rows already fed. It tells the kernel where in the L over M
        // cycle the chunk begins.
        auto counter = u32({static_cast<uint32_t>(at)});  // the caller advances the counter
        auto res = call(m, 0, {coef.get(), Lv.get(), Mv.get(), X.get(), Y.get(), s.state[0].get(), s.state[1].get(),
                               tab.get(), counter.get()});
        EXPECT_CALL_OK(res);
        EXPECT_EQ(*static_cast<uint32_t*>(counter->pr), at) << "the input counter is the caller's to advance";
        auto yv = re(Y.get());
        for (size_t c = 0; c < nChan; ++c)
            for (size_t k = 0; k < nOut; ++k) s.y[c].push_back(yv[c * nOut + k]);
        at += r;
    }
    return s;
}

// Each case is {L, M, P, nChan}. L = M = 1 is plain filtering, L 1 with M 4 pure decimation, M 1
// with L 5 pure interpolation, and 4 over 7 a ratio with no common factor.
TEST(Ratechange, MatchesUpsampleFilterDownsample) {
    struct Case {
        size_t L, M, P, nChan;
    } cases[] = {{3, 2, 4, 2}, {2, 3, 5, 3}, {1, 1, 6, 2}, {1, 4, 3, 1}, {5, 1, 2, 2}, {4, 7, 3, 1}};
    std::mt19937 g(5);
    for (const Build& b : kBuilds) {
        auto m = loadModule(std::string("ratechange") + b.suffix);
        for (const auto& d : cases) {
            const size_t rows = 30;
            // P taps per branch, P * L in all.
            auto h = rounded(b, uniform(d.P * d.L, g));
            auto x = rounded(b, uniform(rows * d.nChan, g));
            // 1 % P stays below P for any P, including P 1.
            auto s = runRatechange(b, *m, d.L, d.M, d.P, d.nChan, h, x, rows, {rows}, 1 % d.P);
            for (size_t c = 0; c < d.nChan; ++c) {
                // The reference upsamples by L, filters with h and keeps every Mth sample. For L
                // 3, M 2 and 30 rows it has 50 samples (every second one of 29 * 3 + 12 = 99),
                // while the kernel gives ceil(90 / 2) = 45.
                auto full = upfirdnRef(h, column(x, rows, c), d.L, d.M);
                full.resize(s.y[c].size());  // outputs whose newest input is in x
                expectNear(s.y[c], full, b.tol, "ratechange");
            }
        }
    }
}

TEST(Ratechange, SplitCallsEqualOneCall) {
    std::mt19937 g(6);
    for (const Build& b : kBuilds) {
        auto m = loadModule(std::string("ratechange") + b.suffix);
        const size_t L = 3, M = 2, P = 4, nChan = 3, rows = 23;
        auto h = uniform(P * L, g), x = uniform(rows * nChan, g);
        // Starting write position 2.
        auto whole = runRatechange(b, *m, L, M, P, nChan, h, x, rows, {rows}, 2);
        // Single samples: with counter 0 the first yields positions 0 and 1,
        // the second position 2.
        auto split = runRatechange(b, *m, L, M, P, nChan, h, x, rows, {1, 1, 0, 6, 15}, 2);
        // The pieces 1, 1, 0, 6 and 15 add up to 23.
        EXPECT_EQ(whole.y, split.y);
        expectSameState(whole, split);
        // One channel and two single-sample calls; rowsOf reads only channel 0 of x.
        auto first = runRatechange(b, *m, L, M, P, 1, h, x, rows, {1, 1}, 2);
        // 2 outputs from the first sample plus 1 from the second.
        EXPECT_EQ(first.y[0].size(), 3u);
    }
}

// ---- expandtaps --------------------------------------------------------------

Stream runExpandtaps(const Build& b, host::Module& m, size_t L, size_t P, size_t nChan, const std::vector<double>& h,
                     const std::vector<double>& x, size_t rows, const std::vector<size_t>& chunks, uint32_t w0) {
    Stream s;
    s.y.resize(nChan);
    std::vector<double> coefv(P * L);
    // coefv[l * P + t] = h[l + t * L], a P by L array with the same layout as ratechange's
    // branches.
    for (size_t l = 0; l < L; ++l)
        for (size_t t = 0; t < P; ++t) coefv[l * P + t] = h[l + t * L];
    auto coef = data(b, P, L, coefv);
    auto Lv = u32({static_cast<uint32_t>(L)});
    s.state.push_back(data(b, P * nChan, 1, {}));
    // One write position, shared by all channels.
    s.state.push_back(u32({w0}));
    size_t at = 0;
    for (size_t r : chunks) {
        auto X = data(b, r, nChan, rowsOf(x, rows, nChan, at, r));
        // Each input yields L outputs, so Y has L * r rows per channel, and no counter or table is
        // needed.
        auto Y = data(b, L * r, nChan, {});
        auto res = call(m, 0, {coef.get(), Lv.get(), X.get(), Y.get(), s.state[0].get(), s.state[1].get()});
        EXPECT_CALL_OK(res);
        auto yv = re(Y.get());
        for (size_t c = 0; c < nChan; ++c)
            for (size_t k = 0; k < L * r; ++k) s.y[c].push_back(yv[c * L * r + k]);
        at += r;
    }
    return s;
}

// Each case is {L, P, nChan}. L 1 is plain filtering, and P 1 leaves one tap per branch.
TEST(Expandtaps, MatchesUpsampleThenFilter) {
    struct Case {
        size_t L, P, nChan;
    } cases[] = {{3, 4, 2}, {1, 5, 3}, {4, 1, 1}, {2, 7, 2}};
    std::mt19937 g(7);
    for (const Build& b : kBuilds) {
        auto m = loadModule(std::string("expandtaps") + b.suffix);
        for (const auto& d : cases) {
            const size_t rows = 25;
            auto h = rounded(b, uniform(d.P * d.L, g));
            auto x = rounded(b, uniform(rows * d.nChan, g));
            auto s = runExpandtaps(b, *m, d.L, d.P, d.nChan, h, x, rows, {rows}, 0);
            for (size_t c = 0; c < d.nChan; ++c) {
                auto full = upfirdnRef(h, column(x, rows, c), d.L, 1);
                // For L 3, P 4 and 25 rows the reference has 24 * 3 + 12 = 84 samples, of which
                // the 75 that the kernel produces are kept.
                full.resize(d.L * rows);
                expectNear(s.y[c], full, b.tol, "expandtaps");
            }
        }
    }
}

TEST(Expandtaps, SplitCallsEqualOneCall) {
    std::mt19937 g(8);
    for (const Build& b : kBuilds) {
        auto m = loadModule(std::string("expandtaps") + b.suffix);
        const size_t L = 3, P = 5, nChan = 2, rows = 17;
        auto h = uniform(P * L, g), x = uniform(rows * nChan, g);
        // Starting write position 3, below P 5.
        auto whole = runExpandtaps(b, *m, L, P, nChan, h, x, rows, {rows}, 3);
        // The pieces 2, 0, 9 and 6 add up to 17.
        auto split = runExpandtaps(b, *m, L, P, nChan, h, x, rows, {2, 0, 9, 6}, 3);
        EXPECT_EQ(whole.y, split.y);
        expectSameState(whole, split);
    }
}

// ---- empty inputs ------------------------------------------------------------

TEST(MultirateKernels, EmptyInputWritesNothing) {
    std::mt19937 g(9);
    for (const Build& b : kBuilds) {
        auto dt = loadModule(std::string("decimtaps") + b.suffix);
        auto dtt = loadModule(std::string("decimtranstaps") + b.suffix);
        auto rc = loadModule(std::string("ratechange") + b.suffix);
        auto et = loadModule(std::string("expandtaps") + b.suffix);
        // X without rows (two channels) and X without columns.
        for (auto shape : {std::pair<size_t, size_t>{0, 2}, std::pair<size_t, size_t>{3, 0}}) {
            size_t r = shape.first, n = shape.second;
            // Each kernel gets a fresh X. For n 0 the empty value list sends data down its empty
            // branch, giving a 3 by 0 array; for r 0, uniform(0) is empty as well.
            auto X = [&] { return data(b, r, n, n ? uniform(r * n, g) : std::vector<double>{}); };
            {
                std::vector<host::Array> in;
                // decimtaps: 6 coefficients with M 2, so P 3. State, accumulators and Y hold
                // random values, so any write would show in the comparison.
                in.push_back(data(b, 6, 1, uniform(6, g)));
                in.push_back(u32({2}));
                in.push_back(X());
                in.push_back(data(b, 6, 2, uniform(12, g)));
                in.push_back(data(b, 1, 2, uniform(2, g)));
                in.push_back(i32(1));
                in.push_back(u32({2, 1}));
                in.push_back(data(b, 2, 2, uniform(4, g)));
                expectNothingWritten(*dt, in);
            }
            {
                std::vector<host::Array> in;
                // decimtranstaps: 6 coefficients with M 2 make R 2, hence 2 by 2 delay states and
                // 3 by 2 accumulators.
                in.push_back(data(b, 6, 1, uniform(6, g)));
                in.push_back(u32({2}));
                in.push_back(X());
                in.push_back(data(b, 2, 2, uniform(4, g)));
                in.push_back(data(b, 3, 2, uniform(6, g)));
                in.push_back(i32(0));
                in.push_back(data(b, 2, 2, uniform(4, g)));
                expectNothingWritten(*dtt, in);
            }
            {
                std::vector<host::Array> in;
                // ratechange: P 2 by L 3 coefficients and M 2, then Y and the state buffer, write
                // position 1, table {0, 2, 1} and counter 5.
                in.push_back(data(b, 2, 3, uniform(6, g)));
                in.push_back(u32({3}));
                in.push_back(u32({2}));
                in.push_back(X());
                in.push_back(data(b, 4, 1, uniform(4, g)));
                in.push_back(data(b, 4, 1, uniform(4, g)));
                in.push_back(u32({1}));
                in.push_back(u32({0, 2, 1}));
                in.push_back(u32({5}));
                expectNothingWritten(*rc, in);
            }
            {
                std::vector<host::Array> in;
                // expandtaps: the same coefficients and L, but with no M, table or counter.
                in.push_back(data(b, 2, 3, uniform(6, g)));
                in.push_back(u32({3}));
                in.push_back(X());
                in.push_back(data(b, 4, 1, uniform(4, g)));
                in.push_back(data(b, 4, 1, uniform(4, g)));
                in.push_back(u32({1}));
                expectNothingWritten(*et, in);
            }
        }
    }
}

}  // namespace

// ---- malformed calls -----------------------------------------------------------

namespace {

// Inputs as literals; "D:" marks the arrays of the build's element class.
struct GuardCase {
    size_t slot;  // input to replace (or, past the end, drop the last input)
    // A literal in inputsOf's notation; it goes unread when slot lies past the end.
    const char* replacement;
    // The expected error text. It may hold "%class", which stands for the build's element class.
    const char* text;
};

// rfind at position 0 tests only the prefix. In the single build, "D:[1 2]" becomes "single([1
// 2])".
std::vector<host::Array> inputsOf(const Build& b, const std::vector<std::string>& base) {
    std::vector<host::Array> in;
    for (const std::string& s : base)
        in.push_back(s.rfind("D:", 0) == 0 ? lit(b.single ? "single(" + s.substr(2) + ")" : s.substr(2)) : lit(s));
    return in;
}

void expectRefusals(const std::string& module, const std::vector<std::string>& base,
                    const std::vector<GuardCase>& cases) {
    for (const Build& b : kBuilds) {
        auto m = loadModule(module + b.suffix);
        // The unbroken base call must succeed first, so each later refusal comes from the one
        // changed input.
        EXPECT_CALL_OK(call(*m, 0, inputsOf(b, base))) << module << b.suffix;
        for (const GuardCase& c : cases) {
            auto in = inputsOf(b, base);
            // A slot past the end removes the last input instead, testing the argument count.
            if (c.slot >= in.size())
                in.pop_back();
            else
                in[c.slot] = std::move(inputsOf(b, {c.replacement})[0]);
            // Copies taken before the call, to check after a refusal that no input was written.
            std::vector<host::Array> before;
            for (const auto& a : in) before.emplace_back(vxDuplicateArray(a.get()));
            auto r = call(*m, 0, in);
            EXPECT_CALL_ERROR(r, "signal:filterkernel:invalidArgument") << module << b.suffix << " " << c.text;
            std::string want = c.text;
            const size_t at = want.find("%class");
            // 6 is the length of "%class".
            if (at != std::string::npos) want.replace(at, 6, b.single ? "single" : "double");
            EXPECT_EQ(r.errorText, want) << module << b.suffix;
            // Refused before anything is written.
            for (size_t k = 0; k < in.size(); ++k)
                EXPECT_TRUE(host::arraysEqual(in[k].get(), before[k].get())) << module << " input " << k + 1;
        }
    }
}

}  // namespace

// In the decimtaps base, 6 coefficients with M 2 give P 3. X has 3 rows, so phase 1 yields (3 + 2
// - 1 - 1) / 2 = 1 output row per channel. Slot 8 lies past the eight inputs and so drops Y.
TEST(MultirateKernels, CallsThatWouldLeaveTheArraysAreRefused) {
    // Each base call is well formed; each case breaks one input so that the
    // kernel would read or write outside an array, or divide by zero.
    expectRefusals("decimtaps",
                   {"D:[1 2 3 4 5 6]", "uint32(2)", "D:[1 2; 3 4; 5 6]", "D:[0 0; 0 0; 0 0; 0 0; 0 0; 0 0]",
                    "D:[0 0]", "int32(1)", "uint32([0 2])", "D:[0 0; 0 0]"},
                   {{8, "", "This filter needs 8 inputs; 7 were given."},
                    {1, "uint32(0)", "The decimation factor must be at least 1."},
                    {1, "2", "The decimation factor must be a uint32 array of at least 1 element."},
                    {2, "int16([1 2; 3 4; 5 6])", "Coefficients, X, states, accumulators and Y must be of class %class."},
                    {3, "D:[0 0]", "The state buffer must have at least 2 rows and 2 columns."},
                    {3, "D:[0; 0; 0; 0; 0; 0]", "The state buffer must have at least 2 rows and 2 columns."},
                    {0, "D:[1 2 3 4 5]", "The coefficients must have at least 6 elements."},
                    {4, "D:[0]", "The accumulators must have at least 2 elements."},
                    {5, "int32(2)", "The phase must lie in 0 .. 1."},
                    {5, "int32(-1)", "The phase must lie in 0 .. 1."},
                    {5, "uint32(1)", "The phase must be an int32 array of at least 1 element."},
                    {6, "uint32(0)", "The write positions must be a uint32 array of at least 2 elements."},
                    {6, "uint32([0 3])", "Each write position must lie in 0 .. 2."},
                    {7, "D:reshape([], [0 2])", "Y must have at least 1 row and 2 columns."},
                    {7, "D:[0; 0]", "Y must have at least 1 row and 2 columns."}});
    // In the decimtranstaps base, 6 coefficients with M 2 give R 2: 2 by 2 delay states, 3 by 2 =
    // 6 accumulators, and one output row from 3 rows at phase 1.
    expectRefusals("decimtranstaps",
                   {"D:[1 2 3 4 5 6]", "uint32(2)", "D:[1 2; 3 4; 5 6]", "D:[0 0; 0 0]", "D:[0 0; 0 0; 0 0]",
                    "int32(1)", "D:[0 0]"},
                   {{7, "", "This filter needs 7 inputs; 6 were given."},
                    {1, "uint32(0)", "The decimation factor must be at least 1."},
                    {6, "int8([0 0])", "Coefficients, X, states, accumulators and Y must be of class %class."},
                    {3, "D:[0; 0]", "The state buffer must have at least 2 rows and 2 columns."},
                    {0, "D:[1 2 3 4 5]", "The coefficients must have at least 6 elements."},
                    {4, "D:[0 0 0 0 0]", "The accumulators must have at least 6 elements."},
                    {5, "int32(2)", "The phase must lie in 0 .. 1."},
                    {6, "D:reshape([], [0 2])", "Y must have at least 1 row and 2 columns."}});
    // Per channel: the first sample yields positions 0 and 1, the second 2.
    expectRefusals("ratechange",
                   {"D:[1 2 3; 4 5 6]", "uint32(3)", "uint32(2)", "D:[1 2; 3 4]", "D:[0 0 0 0 0 0]",
                    "D:[0 0 0 0]", "uint32(1)", "uint32([0 2 1])", "uint32(0)"},
                   {{9, "", "This filter needs 9 inputs; 8 were given."},
                    {2, "uint32(0)", "The decimation factor must be at least 1."},
                    {0, "D:reshape([], [0 3])", "The coefficients must have at least 1 row and 1 column."},
                    {4, "D:[0 0 0 0 0]", "Y must have at least 6 elements."},
                    {5, "D:[0 0 0]", "The state buffer must have at least 4 elements."},
                    {6, "uint32(2)", "The write position must lie in 0 .. 1."},
                    {7, "uint32([0 3 1])", "Each branch-table entry must lie in 0 .. 2."},
                    {7, "uint32([0 2])", "The branch table must be a uint32 array of at least 3 elements."},
                    {8, "0", "The input counter must be a uint32 array of at least 1 element."}});
    // In the expandtaps base, P 2 by L 3 coefficients with a 2 by 2 X need L * 2 * 2 = 12 output
    // elements and a state of P * 2 = 4. The write position must stay below P.
    expectRefusals("expandtaps",
                   {"D:[1 2 3; 4 5 6]", "uint32(3)", "D:[1 2; 3 4]", "D:[0 0 0 0 0 0 0 0 0 0 0 0]",
                    "D:[0 0 0 0]", "uint32(1)"},
                   {{6, "", "This filter needs 6 inputs; 5 were given."},
                    {0, "D:[1 2; 4 5]", "The coefficients must have at least 1 row and 3 columns."},
                    {1, "int32(3)", "The interpolation factor must be a uint32 array of at least 1 element."},
                    {3, "D:[0 0 0 0 0 0 0 0 0 0 0]", "Y must have at least 12 elements."},
                    {4, "D:[0 0 0]", "The state buffer must have at least 4 elements."},
                    {5, "uint32(2)", "The write position must lie in 0 .. 1."}});
}

TEST(MultirateKernels, ArgumentCountTextsAgreeInNumber) {
    // Only the double build is loaded. The inputs are copies of the literal 1, and counts 0, 1 and
    // 2 check the singular "was" against "were".
    auto m = loadModule("expandtaps");
    const struct {
        int given;
        const char* text;
    } cases[] = {{0, "This filter needs 6 inputs; 0 were given."},
                 {1, "This filter needs 6 inputs; 1 was given."},
                 {2, "This filter needs 6 inputs; 2 were given."}};
    for (const auto& c : cases) {
        std::vector<host::Array> in;
        for (int k = 0; k < c.given; ++k) in.push_back(lit("1"));
        auto r = call(*m, 0, in);
        EXPECT_CALL_ERROR(r, "signal:filterkernel:invalidArgument");
        EXPECT_EQ(r.errorText, c.text);
    }
}

// ---- operation order ------------------------------------------------------------

namespace {

// Plain per-channel recurrences in the element type T, written sample by
// sample with modular indexing; the kernels must agree bit for bit with
// them, on every output and every state array.
template <typename T>
struct Plain {
    // The test values were rounded by rounded() first, so converting them to float loses nothing.
    static std::vector<T> of(const std::vector<double>& v) { return std::vector<T>(v.begin(), v.end()); }
    static std::vector<double> back(const std::vector<T>& v) { return std::vector<double>(v.begin(), v.end()); }

    static void decimtaps(const std::vector<T>& h, size_t M, size_t P, const std::vector<T>& x, size_t rows,
                          size_t nChan, std::vector<T>& state, std::vector<T>& acc, int32_t& phase,
                          std::vector<uint32_t>& wpos, std::vector<T>& y, size_t rowsY) {
        // Every channel starts from the same phase and write positions and consumes the same rows,
        // so all channels end alike. The last channel's values are written back, and with no
        // channels the inputs stay as they were.
        int32_t endPhase = phase;
        std::vector<uint32_t> endW;
        for (size_t c = 0; c < nChan; ++c) {
            int32_t p = phase;
            std::vector<uint32_t> w = wpos;
            size_t row = 0;
            for (size_t k = 0; k < rows; ++k) {
                // Channel c's buffer for phase p: P elements at offset (c * M + p) * P.
                T* buf = &state[c * M * P + p * P];
                buf[w[p]] = x[c * rows + k];
                for (size_t t = 0; t < P; ++t) {
                    // Tap t is paired with the sample t steps older, buf[(w + t) % P], and taps
                    // run in ascending order.
                    T prod = h[p * P + t] * buf[(w[p] + t) % P];
                    // At phase M - 1, the first phase of a block, the first product replaces the
                    // accumulator instead of adding to it, so the previous block's sum is dropped
                    // only after it was output.
                    acc[c] = (t == 0 && p == static_cast<int32_t>(M) - 1) ? prod : acc[c] + prod;
                }
                // Adding P - 1 before the modulo moves back one place without unsigned wraparound
                // below 0.
                w[p] = (w[p] + P - 1) % P;
                // The phase counts down, and passing below zero completes a block.
                if (--p < 0) {
                    // rowsY may exceed the output count. In checkOrder, 23 rows at M 3 and phase 1
                    // give 8 outputs, so the plain y keeps T(0) in row 9.
                    y[c * rowsY + row++] = acc[c];
                    p = static_cast<int32_t>(M) - 1;
                }
            }
            endPhase = p;
            endW = w;
        }
        phase = endPhase;
        wpos = endW;
    }

    static void decimtranstaps(const std::vector<T>& h, size_t M, size_t R, const std::vector<T>& x, size_t rows,
                               size_t nChan, std::vector<T>& s, std::vector<T>& a, int32_t& phase, std::vector<T>& y,
                               size_t rowsY) {
        int32_t endPhase = phase;
        for (size_t c = 0; c < nChan; ++c) {
            // e is the phase. For each sample every block accumulator i adds h[i * M + e] times
            // the sample, restarting at e = M - 1.
            int32_t e = phase;
            size_t row = 0;
            T* sc = s.data() + c * R;
            T* ac = a.data() + c * (R + 1);
            for (size_t k = 0; k < rows; ++k) {
                for (size_t i = 0; i <= R; ++i)
                    ac[i] = e == static_cast<int32_t>(M) - 1 ? h[i * M + e] * x[c * rows + k]
                                                             : ac[i] + h[i * M + e] * x[c * rows + k];
                if (--e < 0) {
                    // With R 0 there are no delay states, and the output is ac[0] alone.
                    T out = R ? sc[0] + ac[0] : ac[0];
                    // Each delay state takes the next one plus the next block's accumulator, so
                    // partial sums move one block along per output. The last state takes ac[R]
                    // alone.
                    for (size_t i = 0; i + 1 < R; ++i) sc[i] = sc[i + 1] + ac[i + 1];
                    if (R) sc[R - 1] = ac[R];
                    y[c * rowsY + row++] = out;
                    e = static_cast<int32_t>(M) - 1;
                }
            }
            endPhase = e;
        }
        phase = endPhase;
    }

    // ratechange with table; expandtaps is the case M = 1 with table l.
    static void ratechange(const std::vector<T>& coef, size_t P, size_t L, size_t M, const std::vector<uint32_t>& table,
                           uint32_t counter, const std::vector<T>& x, size_t rows, size_t nChan, std::vector<T>& state,
                           uint32_t& w, std::vector<T>& y) {
        // out runs across channels, so y holds channel 0's outputs, then channel 1's: the
        // column-major layout of Y stored as a single column.
        size_t out = 0;
        uint32_t endW = w;
        for (size_t c = 0; c < nChan; ++c) {
            uint32_t wc = w;
            for (size_t k = 0; k < rows; ++k) {
                T* buf = &state[c * P];
                buf[wc] = x[c * rows + k];
                const size_t n = counter + k;  // inputs before this one in the stream
                for (size_t l = 0; l < L; ++l) {
                    // Position l of cycle n / M belongs to input phase C when
                    // L C / M <= l < L (C + 1) / M.
                    const size_t C = n % M;
                    // For L 3 and M 2: C 0 keeps l 0 and 1, because 0 and 2 are below 3, and C 1
                    // keeps l 2, because 4 lies in 3 .. 5. Two inputs therefore give three
                    // outputs.
                    if (!(l * M >= L * C && l * M < L * (C + 1))) continue;
                    T acc = T(0);
                    // table[l] picks the branch column. The sum starts at 0 and takes taps in
                    // ascending order, newest sample first.
                    for (size_t t = 0; t < P; ++t) acc = acc + coef[table[l] * P + t] * buf[(wc + t) % P];
                    y[out++] = acc;
                }
                // The write position steps back one place per sample, as in decimtaps.
                wc = (wc + P - 1) % P;
            }
            endW = wc;
        }
        w = endW;
    }
};

template <typename T>
void checkOrder(const Build& b) {
    using R = Plain<T>;
    // Each build gets its own seed.
    std::mt19937 g(b.single ? 21 : 22);
    const size_t rows = 23, nChan = 6;  // four channels side by side, then two alone
    auto x = rounded(b, uniform(rows * nChan, g));
    auto sfx = std::string(b.suffix);
    {
        const size_t M = 3, P = 5, rowsY = 9;
        // States and accumulators start with random values, so carried state enters every sum.
        auto h = rounded(b, uniform(M * P, g)), st = rounded(b, uniform(M * P * nChan, g));
        auto ac = rounded(b, uniform(nChan, g));
        int32_t phase = 1;
        // One position per phase, each below P 5.
        std::vector<uint32_t> wpos{4, 0, 2};
        auto in = std::vector<host::Array>{};
        in.push_back(data(b, M * P, 1, h));
        in.push_back(u32({static_cast<uint32_t>(M)}));
        in.push_back(data(b, rows, nChan, x));
        in.push_back(data(b, M * P, nChan, st));
        in.push_back(data(b, 1, nChan, ac));
        in.push_back(i32(phase));
        in.push_back(u32(wpos));
        in.push_back(data(b, rowsY, nChan, {}));
        // The module is loaded for this one call.
        ASSERT_CALL_OK(call(*loadModule("decimtaps" + sfx), 0, in));
        auto tst = R::of(st), tac = R::of(ac);
        std::vector<T> y(rowsY * nChan, T(0));
        // Runs the plain recurrence on copies; it updates phase and wpos in place for the
        // comparisons below.
        R::decimtaps(R::of(h), M, P, R::of(x), rows, nChan, tst, tac, phase, wpos, y, rowsY);
        EXPECT_EQ(re(in[7].get()), R::back(y)) << "decimtaps" << sfx;
        EXPECT_EQ(re(in[3].get()), R::back(tst)) << "decimtaps" << sfx;
        EXPECT_EQ(re(in[4].get()), R::back(tac)) << "decimtaps" << sfx;
        EXPECT_EQ(*static_cast<int32_t*>(in[5]->pr), phase);
        EXPECT_EQ(re(in[6].get()), std::vector<double>(wpos.begin(), wpos.end()));
    }
    {
        // 23 rows at M 3 and phase 0 give (23 + 2) / 3 = 8 outputs, exactly rowsY.
        const size_t M = 3, Rr = 4, rowsY = 8;
        auto h = rounded(b, uniform((Rr + 1) * M, g)), st = rounded(b, uniform(Rr * nChan, g));
        auto ac = rounded(b, uniform((Rr + 1) * nChan, g));
        int32_t phase = 0;
        auto in = std::vector<host::Array>{};
        in.push_back(data(b, (Rr + 1) * M, 1, h));
        in.push_back(u32({static_cast<uint32_t>(M)}));
        in.push_back(data(b, rows, nChan, x));
        in.push_back(data(b, Rr, nChan, st));
        in.push_back(data(b, Rr + 1, nChan, ac));
        in.push_back(i32(phase));
        in.push_back(data(b, rowsY, nChan, {}));
        ASSERT_CALL_OK(call(*loadModule("decimtranstaps" + sfx), 0, in));
        auto tst = R::of(st), tac = R::of(ac);
        std::vector<T> y(rowsY * nChan, T(0));
        R::decimtranstaps(R::of(h), M, Rr, R::of(x), rows, nChan, tst, tac, phase, y, rowsY);
        EXPECT_EQ(re(in[6].get()), R::back(y)) << "decimtranstaps" << sfx;
        EXPECT_EQ(re(in[3].get()), R::back(tst)) << "decimtranstaps" << sfx;
        EXPECT_EQ(re(in[4].get()), R::back(tac)) << "decimtranstaps" << sfx;
        EXPECT_EQ(*static_cast<int32_t*>(in[5]->pr), phase);
    }
    for (bool expand : {false, true}) {
        const size_t L = 3, M = expand ? 1 : 2, P = 4;
        // Counter 5 makes ratechange begin on an odd input, in the middle of an M 2 cycle.
        const uint32_t counter = expand ? 0 : 5;
        // {2, 0, 1} differs from (l M) mod L = {0, 2, 1}, so agreement with the plain result
        // requires the kernel to use the table it is given. For expandtaps, branch l serves
        // position l.
        std::vector<uint32_t> table = expand ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{2, 0, 1};
        // Applies the plain recurrence's rule. With counter 5 and M 2, the 12 even k have C 1 and
        // one output each, and the 11 odd k have two each, 34 in all. For expandtaps it is 3 * 23
        // = 69.
        size_t perChannel = 0;
        for (size_t k = 0; k < rows; ++k)
            for (size_t l = 0; l < L; ++l) {
                size_t C = (counter + k) % M;
                perChannel += l * M >= L * C && l * M < L * (C + 1);
            }
        auto coef = rounded(b, uniform(P * L, g)), st = rounded(b, uniform(P * nChan, g));
        uint32_t w = 2;
        auto in = std::vector<host::Array>{};
        in.push_back(data(b, P, L, coef));
        in.push_back(u32({static_cast<uint32_t>(L)}));
        // expandtaps takes no M, table or counter.
        if (!expand) in.push_back(u32({static_cast<uint32_t>(M)}));
        in.push_back(data(b, rows, nChan, x));
        // Y is one column of perChannel * nChan elements.
        in.push_back(data(b, perChannel * nChan, 1, {}));
        in.push_back(data(b, P * nChan, 1, st));
        in.push_back(u32({w}));
        if (!expand) {
            in.push_back(u32(table));
            in.push_back(u32({counter}));
        }
        const char* name = expand ? "expandtaps" : "ratechange";
        ASSERT_CALL_OK(call(*loadModule(name + sfx), 0, in));
        auto tst = R::of(st);
        std::vector<T> y(perChannel * nChan, T(0));
        R::ratechange(R::of(coef), P, L, M, table, counter, R::of(x), rows, nChan, tst, w, y);
        // Y's index: expandtaps takes coef, L, X, Y, and ratechange adds M before X. The state and
        // the write position follow Y.
        const size_t o = expand ? 3 : 4;
        EXPECT_EQ(re(in[o].get()), R::back(y)) << name << sfx;
        EXPECT_EQ(re(in[o + 1].get()), R::back(tst)) << name << sfx;
        EXPECT_EQ(*static_cast<uint32_t*>(in[o + 2]->pr), w) << name << sfx;
    }
}

}  // namespace

TEST(MultirateKernels, SumsInTheFixedOrderBitForBit) {
    // The double build is checked against double arithmetic, the single build against float.
    checkOrder<double>(kBuilds[0]);
    checkOrder<float>(kBuilds[1]);
}

TEST(MultirateKernels, ComplexArraysAreFilteredThroughTheirRealParts) {
    // The kernels read and write real data only: a caller filters complex
    // data as two real passes. With complex X and Y, the real part of Y is
    // the real pass of Re X, bit for bit, and the imaginary part of Y stays
    // as the caller left it.
    struct Kernel {
        const char* name;
        std::vector<std::string> base;
        // The indices of X and Y in base.
        size_t xSlot, ySlot;
        // A complex X with the same real part as the base, and a complex Y whose imaginary part is
        // all 7.
        const char *xImag, *yComplex;
    } kernels[] = {
        {"decimtaps",
         {"D:[1 2 3 4 5 6]", "uint32(2)", "D:[1 2; 3 4; 5 6]", "D:[0 0; 0 0; 0 0; 0 0; 0 0; 0 0]", "D:[0 0]",
          "int32(1)", "uint32([0 2])", "D:[0 0; 0 0]"},
         2, 7, "D:complex([1 2; 3 4; 5 6], [9 8; 7 6; 5 4])", "D:complex([0 0; 0 0], [7 7; 7 7])"},
        {"decimtranstaps",
         {"D:[1 2 3 4 5 6]", "uint32(2)", "D:[1 2; 3 4; 5 6]", "D:[0 0; 0 0]", "D:[0 0; 0 0; 0 0]", "int32(1)",
          "D:[0 0]"},
         2, 6, "D:complex([1 2; 3 4; 5 6], [9 8; 7 6; 5 4])", "D:complex([0 0], [7 7])"},
        {"ratechange",
         {"D:[1 2 3; 4 5 6]", "uint32(3)", "uint32(2)", "D:[1 2; 3 4]", "D:[0 0 0 0 0 0]", "D:[0 0 0 0]",
          "uint32(1)", "uint32([0 2 1])", "uint32(0)"},
         3, 4, "D:complex([1 2; 3 4], [9 8; 7 6])", "D:complex([0 0 0 0 0 0], [7 7 7 7 7 7])"},
        {"expandtaps",
         {"D:[1 2 3; 4 5 6]", "uint32(3)", "D:[1 2; 3 4]", "D:[0 0 0 0 0 0 0 0 0 0 0 0]", "D:[0 0 0 0]",
          "uint32(1)"},
         2, 3, "D:complex([1 2; 3 4], [9 8; 7 6])", "D:complex([0 0 0 0 0 0 0 0 0 0 0 0], [7 7 7 7 7 7 7 7 7 7 7 7])"},
    };
    for (const Build& b : kBuilds)
        for (const Kernel& k : kernels) {
            auto m = loadModule(k.name + std::string(b.suffix));
            auto realIn = inputsOf(b, k.base);
            // The real pass that the complex call must reproduce.
            ASSERT_CALL_OK(call(*m, 0, realIn));
            auto cplxIn = inputsOf(b, k.base);
            cplxIn[k.xSlot] = std::move(inputsOf(b, {k.xImag})[0]);
            cplxIn[k.ySlot] = std::move(inputsOf(b, {k.yComplex})[0]);
            ASSERT_CALL_OK(call(*m, 0, cplxIn));
            // Every other input, state arrays included, must end exactly as in the real pass.
            for (size_t s = 0; s < realIn.size(); ++s) {
                if (s != k.xSlot && s != k.ySlot) {
                    EXPECT_TRUE(host::arraysEqual(realIn[s].get(), cplxIn[s].get())) << k.name << " input " << s + 1;
                }
            }
            EXPECT_EQ(re(cplxIn[k.ySlot].get()), re(realIn[k.ySlot].get())) << k.name << b.suffix;
            // A fresh literal supplies the imaginary parts as the caller set them.
            EXPECT_EQ(im(cplxIn[k.ySlot].get()), im(inputsOf(b, {k.yComplex})[0].get())) << k.name << b.suffix;
        }
}

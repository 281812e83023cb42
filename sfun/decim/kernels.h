// Step routines of the FIR decimation block: the three polyphase algorithms
// over one input frame, and the read-out of the output buffer.
//
// The index logic is written once here, over an arithmetic policy A that
// holds the block's buffers and performs the element operations:
//   storeTap(tap, in)                 taps[tap] = in[in]
//   macTap(sum, tap, coeff)           sums[sum] += taps[tap] * coeff[coeff]
//   emitSum(sum, pos)                 outBuff[pos] = sums[sum]; sums[sum] = 0
//   productRow(sum, coeff, in, n, first)
//                                     sums[sum + k] = (first) or += coeff[coeff + k] * in[in], k < n
//   scratchFromStateAndSum(state, sum) scratch = partial[state]; scratch += sums[sum]
//   scratchFromSum(sum)               scratch = sums[sum]
//   emitScratch(pos)                  outBuff[pos] = scratch
//   stateFromScratch(state)           partial[state] = scratch
//   stateFromSum(state, sum)          partial[state] = sums[sum]
//   readOut(base, n)                  out[i] = outBuff[base + i], i < n
// and, where its flags say so, whole groups at once with the same operations
// in the same order (kBulkTapDelay: takesBulk, tapDelayBulk, emitBulk;
// kGroupProducts: groupProducts), or a sample's products of algorithm 1 at
// once (kTapRow: tapRow(sum, line, tap, coeff, z), the macTap calls of
// forEachTap in order), or the carried states of algorithm 2 at once
// (kCarryStates: carryStates(state, sum, L), the scratch and state
// operations of inputPartialSums in order). FloatArith (below) computes on plain floating
// elements, FixptArith (fixpt_kernels.h) on the host's fixed-point values,
// sample by sample, and WordsArith (word_kernels.h) on the words of a
// fixed-point block's buffers.
//
// Layouts, all channel-major: input sample i of channel c is element
// c*Fi + i; algorithm 1 keeps N past input samples per channel (a circular
// buffer at c*N) and one sum per channel; algorithms 2 and 3 keep L partial
// sums per channel (at c*L) and algorithm 2 L - 1 carried states (at
// c*(L - 1)); coefficient row p is the L coefficients at p*L. In the frame
// set the output buffer has two halves of W elements: output o of channel c
// in half h is element h*W + c*Fo + o; in the sample set channel c writes
// element c + OutIdx.
//
// Every channel starts from the index values of the work vectors, so all
// channels run the same index sequence; the values reached after the last
// channel are written back once.
#pragma once

#include <complex>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "shared/float_elements.h"

namespace decim {

// The sizes fixed at start.
struct FirDnSizes {
    int32_t numCoeffs = 0;        // N
    int32_t numChans = 0;         // M
    int32_t inFrameSize = 0;      // Fi
    int32_t outFrameSize = 0;     // Fo
    int32_t decimFactor = 1;      // D
    int32_t polyphaseLength = 0;  // L = N / D
    int32_t outWidth = 0;         // W = M * Fo
};

// The index work vectors, one value each.
struct FirDnIndices {
    int32_t* coeffIdx = nullptr;
    int32_t* tapDelayIndex = nullptr;  // algorithm 1 only
    int32_t* outIdx = nullptr;
    int32_t* phaseIdx = nullptr;
    uint8_t* wrtBufIdx = nullptr;      // frame set only (null in the sample set)
    uint8_t* readBufIdx = nullptr;
};

// Where the next output value of a channel goes.
class OutCursor {
public:
    explicit OutCursor(const FirDnIndices& ix)
        : outIdx_(*ix.outIdx), frameSet_(ix.wrtBufIdx != nullptr), second_(frameSet_ && *ix.wrtBufIdx) {}

    int32_t position(int32_t c, const FirDnSizes& z) const {
        return frameSet_ ? c * z.outFrameSize + outIdx_ + (second_ ? z.outWidth : 0) : c + outIdx_;
    }
    // OutIdx wraps at Fo; in the frame set the filled half is then handed
    // over to the read-out and the other one is written next.
    void advance(const FirDnSizes& z) {
        if (++outIdx_ == z.outFrameSize) {
            outIdx_ = 0;
            if (frameSet_) second_ = !second_;
        }
    }
    void store(const FirDnIndices& ix) const {
        *ix.outIdx = outIdx_;
        if (frameSet_) *ix.wrtBufIdx = second_ ? 1 : 0;
    }

private:
    int32_t outIdx_;
    bool frameSet_;
    bool second_;
};

// The taps of algorithm 1 that coefficients CoeffIdx + j, j = 0 .. L - 1,
// meet when the newest sample sits at tap t: f(j, q) with q the tap's place
// in the channel's circular buffer of N, the newest first, then the samples
// D, 2D, ... older.
template <class F>
inline void forEachTap(int32_t t, const FirDnSizes& z, F&& f) {
    const int32_t N = z.numCoeffs, D = z.decimFactor, L = z.polyphaseLength;
    // The L taps span fewer than N samples: q wraps at most once, after the
    // taps t, t - D, ... down to t mod D.
    const int32_t unwrapped = t / D + 1 < L ? t / D + 1 : L;
    int32_t j = 0;
    for (; j < unwrapped; ++j) f(j, t - j * D);
    for (; j < L; ++j) f(j, t - j * D + N);
}

// Algorithm 1 (tap delay): each sample is stored in its channel's circular
// buffer and meets coefficient row PhaseIdx: the newest sample times
// coefficient CoeffIdx, the sample D older times CoeffIdx + 1, and so on.
// The D-th sample of a group writes the sum out.
template <class A>
void inputTapDelay(A& a, const FirDnSizes& z, const FirDnIndices& ix) {
    const int32_t N = z.numCoeffs, D = z.decimFactor, L = z.polyphaseLength, Fi = z.inFrameSize;
    int32_t ci = 0, t = 0, ph = 0;
    OutCursor out(ix);
    for (int32_t c = 0; c < z.numChans; ++c) {
        ci = *ix.coeffIdx;
        t = *ix.tapDelayIndex;
        ph = *ix.phaseIdx;
        out = OutCursor(ix);
        for (int32_t i = 0; i < Fi;) {
            if constexpr (A::kBulkTapDelay) {
                // Whole groups at once, when a group starts here and
                // enough of them follow in the frame.
                int32_t groups = (Fi - i) / D;
                if (ph == 0 && ci == 0 && a.takesBulk(groups)) {
                    while (groups > 0) {
                        const int32_t g = a.tapDelayBulk(z, c, i, t, groups);
                        for (int32_t m = 0; m < g; ++m) {
                            a.emitBulk(m, out.position(c, z));
                            out.advance(z);
                        }
                        i += g * D;
                        t = static_cast<int32_t>((int64_t(t) + int64_t(g) * D) % N);
                        groups -= g;
                    }
                    continue;
                }
            }
            a.storeTap(c * N + t, c * Fi + i);
            if constexpr (A::kTapRow) {
                a.tapRow(c, c * N, t, ci, z);
            } else {
                forEachTap(t, z, [&](int32_t j, int32_t q) { a.macTap(c, c * N + q, ci + j); });
            }
            ci += L;
            if (++t == N) t = 0;
            if (++ph == D) {
                a.emitSum(c, out.position(c, z));
                out.advance(z);
                ph = 0;
                ci = 0;
            }
            ++i;
        }
    }
    if (z.numChans > 0) {
        *ix.coeffIdx = ci;
        *ix.tapDelayIndex = t;
        *ix.phaseIdx = ph;
        out.store(ix);
    }
}

// Algorithm 2 (partial sums with carried states): PhaseIdx counts down from
// D - 1; a sample of phase p adds its products with coefficient row p into
// the L partial sums (the first of a group sets them). After phase 0 the
// output is carried state 0 plus partial sum 0, and the carried states
// shift down by one, each taking in its partial sum.
template <class A>
void inputPartialSums(A& a, const FirDnSizes& z, const FirDnIndices& ix) {
    const int32_t D = z.decimFactor, L = z.polyphaseLength, Fi = z.inFrameSize;
    int32_t ph = 0;
    OutCursor out(ix);
    for (int32_t c = 0; c < z.numChans; ++c) {
        ph = *ix.phaseIdx;
        out = OutCursor(ix);
        const int32_t sums = c * L, states = c * (L - 1);
        for (int32_t i = 0; i < Fi;) {
            if (A::kGroupProducts && ph == D - 1 && Fi - i >= D) {
                // A whole group at once: each partial sum takes the group's
                // D products in the order of the samples.
                a.groupProducts(sums, c * Fi + i, D, L);
                i += D;
                ph = -1;
            } else {
                a.productRow(sums, ph * L, c * Fi + i, L, ph == D - 1);
                ++i;
                --ph;
            }
            if (ph == -1) {
                a.scratchFromStateAndSum(states, sums);
                a.emitScratch(out.position(c, z));
                out.advance(z);
                if constexpr (A::kCarryStates) {
                    a.carryStates(states, sums, L);
                } else {
                    for (int32_t k = 1; k <= L - 2; ++k) {
                        a.scratchFromStateAndSum(states + k, sums + k);
                        a.stateFromScratch(states + k - 1);
                    }
                    a.stateFromSum(states + L - 2, sums + L - 1);
                }
                ph = D - 1;
            }
        }
    }
    if (z.numChans > 0) {
        *ix.phaseIdx = ph;
        out.store(ix);
    }
}

// Algorithm 3 (one coefficient per phase): algorithm 2 with one partial sum
// and no carried states.
template <class A>
void inputOneTap(A& a, const FirDnSizes& z, const FirDnIndices& ix) {
    const int32_t D = z.decimFactor, Fi = z.inFrameSize;
    int32_t ph = 0;
    OutCursor out(ix);
    for (int32_t c = 0; c < z.numChans; ++c) {
        ph = *ix.phaseIdx;
        out = OutCursor(ix);
        for (int32_t i = 0; i < Fi;) {
            if (A::kGroupProducts && ph == D - 1 && Fi - i >= D) {
                a.groupProducts(c, c * Fi + i, D, 1);
                i += D;
                ph = -1;
            } else {
                a.productRow(c, ph, c * Fi + i, 1, ph == D - 1);
                ++i;
                --ph;
            }
            if (ph == -1) {
                a.scratchFromSum(c);
                a.emitScratch(out.position(c, z));
                out.advance(z);
                ph = D - 1;
            }
        }
    }
    if (z.numChans > 0) {
        *ix.phaseIdx = ph;
        out.store(ix);
    }
}

// Frame set: the half readBufIdx names, then the other one next time.
template <class A>
void readOutFrame(A& a, const FirDnSizes& z, const FirDnIndices& ix) {
    a.readOut(*ix.readBufIdx ? z.outWidth : 0, z.outWidth);
    *ix.readBufIdx = *ix.readBufIdx ? 0 : 1;
}

// Sample set: the last value made for each channel.
template <class A>
void readOutSample(A& a, const FirDnSizes& z) {
    a.readOut(0, z.outWidth);
}

// ---- Floating-point elements ----------------------------------------------------------------
// Every product and sum is rounded to the element precision as it is
// formed; complex sums add the parts separately, and the product of two
// complex values recovers infinite results (cgrt/cplx_rt.h).

using filter_elements::IsComplex;
using filter_elements::product;
using filter_elements::sum;

// Scratch of the whole-group path of algorithm 1 (real data only): the
// samples of a run of groups split into D phase streams, so that lanes that
// compute consecutive groups read consecutive elements, and the run's
// output values. Sized once, at start.
template <class X>
struct TapDelayScratch {
    static constexpr int32_t kChunkGroups = 256;
    std::vector<X> streams;  // D rows of `stride` samples
    std::vector<X> values;   // kChunkGroups
    int32_t stride = 0;

    void size(const FirDnSizes& z) {
        stride = z.polyphaseLength - 1 + kChunkGroups;
        streams.assign(size_t(z.decimFactor) * size_t(stride), X());
        values.assign(kChunkGroups, X());
    }
};

// In, Coeff and Out element types X, C and Y: double or float, real or
// complex, one precision; Y is complex when X or C is.
template <class X, class C, class Y>
struct FloatArith {
    static constexpr bool kTapRow = false;
    static constexpr bool kCarryStates = false;
    const X* in = nullptr;
    const C* coeff = nullptr;
    Y* outBuff = nullptr;
    X* taps = nullptr;       // algorithm 1
    Y* partial = nullptr;    // algorithm 2
    Y* sums = nullptr;
    Y* scratch = nullptr;    // algorithms 2 and 3: one element
    Y* out = nullptr;
    TapDelayScratch<X>* bulk = nullptr;  // null: sample by sample only

    void storeTap(int32_t tap, int32_t i) { taps[tap] = in[i]; }
    void macTap(int32_t s, int32_t tap, int32_t k) { sums[s] = sum(sums[s], product(taps[tap], coeff[k])); }
    void emitSum(int32_t s, int32_t pos) {
        outBuff[pos] = sums[s];
        sums[s] = Y();
    }
    void productRow(int32_t s, int32_t k, int32_t i, int32_t n, bool first) {
        const X x = in[i];
        Y* dst = sums + s;
        const C* h = coeff + k;
        int32_t m = 0;
        if constexpr (kRealData) {
            // The partial sums are independent: two or four at a time.
            typedef Y Vec __attribute__((vector_size(16)));
            constexpr int32_t V = int32_t(sizeof(Vec) / sizeof(Y));
            for (; m + V <= n; m += V) {
                Vec hv, dv;
                std::memcpy(&hv, h + m, sizeof hv);
                if (first) {
                    dv = hv * x;
                } else {
                    std::memcpy(&dv, dst + m, sizeof dv);
                    dv += hv * x;
                }
                std::memcpy(dst + m, &dv, sizeof dv);
            }
        }
        for (; m < n; ++m) dst[m] = first ? product(h[m], x) : sum(dst[m], product(h[m], x));
    }
    // The products of a whole group (samples i .. i + D - 1, phases D - 1
    // down to 0) into the n partial sums at s: the first sets each sum, the
    // others add to it, as productRow does sample by sample; each sum stays
    // in a register over the group.
    static constexpr bool kGroupProducts = true;
    void groupProducts(int32_t s, int32_t i, int32_t D, int32_t n) {
        const X* x = in + i;
        Y* dst = sums + s;
        const C* last = coeff + size_t(D - 1) * n;  // row D - 1 meets the first sample
        int32_t k = 0;
        if constexpr (kRealData) {
            typedef Y Vec __attribute__((vector_size(16)));
            constexpr int32_t V = int32_t(sizeof(Vec) / sizeof(Y)), U = 4;
            auto load = [](const C* p) {
                Vec v;
                std::memcpy(&v, p, sizeof v);
                return v;
            };
            for (; k + U * V <= n; k += U * V) {
                Vec acc[U];
#pragma GCC unroll 4
                for (int32_t u = 0; u < U; ++u) acc[u] = load(last + k + u * V) * x[0];
                for (int32_t q = 1; q < D; ++q) {
                    const C* row = last - size_t(q) * n + k;
                    const X xq = x[q];
#pragma GCC unroll 4
                    for (int32_t u = 0; u < U; ++u) acc[u] += load(row + u * V) * xq;
                }
                std::memcpy(dst + k, acc, sizeof acc);
            }
        }
        for (; k < n; ++k) {
            Y acc = product(last[k], x[0]);
            for (int32_t q = 1; q < D; ++q) acc = sum(acc, product((last - size_t(q) * n)[k], x[q]));
            dst[k] = acc;
        }
    }
    void scratchFromStateAndSum(int32_t state, int32_t s) {
        *scratch = partial[state];
        *scratch = sum(*scratch, sums[s]);
    }
    void scratchFromSum(int32_t s) { *scratch = sums[s]; }
    void emitScratch(int32_t pos) { outBuff[pos] = *scratch; }
    void stateFromScratch(int32_t state) { partial[state] = *scratch; }
    void stateFromSum(int32_t state, int32_t s) { partial[state] = sums[s]; }
    void readOut(int32_t base, int32_t n) {
        if (n > 0) std::memcpy(out, outBuff + base, size_t(n) * sizeof(Y));
    }

    static constexpr bool kRealData = !IsComplex<X>::value && !IsComplex<C>::value;

    // ---- whole groups of algorithm 1 (real data) ----
    static constexpr bool kBulkTapDelay = kRealData;
    static constexpr int32_t kMinBulkGroups = 8;
    // Whether a run of whole groups is long enough for the path, and its
    // scratch was sized.
    bool takesBulk(int32_t groups) const { return bulk && groups >= kMinBulkGroups; }

    // Computes up to `groups` consecutive whole groups of channel c, the
    // first starting at frame sample i with tap index t (PhaseIdx and
    // CoeffIdx 0), each sum in the order of the sample-by-sample path: the
    // group's samples in order, each with its L taps in order, added to 0
    // (to Sums[c] for the first group). Stores the run's samples in the tap
    // buffer, leaves Sums[c] at 0 and returns the number of groups done;
    // their values are then taken with emitBulk.
    int32_t tapDelayBulk(const FirDnSizes& z, int32_t c, int32_t i, int32_t t, int32_t groups);
    void emitBulk(int32_t m, int32_t pos) { outBuff[pos] = bulk->values[size_t(m)]; }
};

template <class X, class C, class Y>
int32_t FloatArith<X, C, Y>::tapDelayBulk(const FirDnSizes& z, int32_t c, int32_t i, int32_t t, int32_t groups) {
    if constexpr (kBulkTapDelay) {
        const int32_t N = z.numCoeffs, D = z.decimFactor, L = z.polyphaseLength, Fi = z.inFrameSize;
        const int32_t g = groups < TapDelayScratch<X>::kChunkGroups ? groups : TapDelayScratch<X>::kChunkGroups;
        const int32_t H = (L - 1) * D;  // the oldest tap lies H samples back
        const int32_t S = bulk->stride;
        const X* x = in + size_t(c) * Fi;
        X* T = taps + size_t(c) * N;

        // Stream p holds the samples i - H + p + m*D, m = 0 .. L - 2 + g:
        // samples before the frame come from the tap buffer, whose newest
        // one (frame sample i - 1) sits just before position t.
        X* streams = bulk->streams.data();
        for (int32_t p = 0; p < D; ++p) {
            X* row = streams + size_t(p) * S;
            for (int32_t m = 0; m < L - 1 + g; ++m) {
                const int32_t e = i - H + p + m * D;
                if (e >= 0) {
                    row[m] = x[e];
                } else {
                    int32_t q = t - (i - e);
                    if (q < 0) q += N;
                    row[m] = T[q];
                }
            }
        }

        // Group k's sample p, tap j is stream p at L - 1 + k - j.
        // U independent vector sums hide the latency of the additions.
        typedef Y Vec __attribute__((vector_size(16)));
        constexpr int32_t V = int32_t(sizeof(Vec) / sizeof(Y)), U = 4, B = V * U;
        Y* values = bulk->values.data();
        int32_t k = 0;
        for (; k + B <= g; k += B) {
            Vec acc[U] = {};
            if (k == 0) acc[0][0] = sums[c];
            for (int32_t p = 0; p < D; ++p) {
                const X* s = streams + size_t(p) * S + (L - 1) + k;
                const C* h = coeff + size_t(p) * L;
                for (int32_t j = 0; j < L; ++j) {
                    const Y hj = h[j];
#pragma GCC unroll 4
                    for (int32_t u = 0; u < U; ++u) {
                        Vec v;
                        std::memcpy(&v, s - j + u * V, sizeof v);
                        acc[u] += v * hj;
                    }
                }
            }
            std::memcpy(values + k, acc, sizeof acc);
        }
        for (; k < g; ++k) {
            Y acc = k == 0 ? sums[c] : Y();
            for (int32_t p = 0; p < D; ++p) {
                const X* s = streams + size_t(p) * S + (L - 1) + k;
                const C* h = coeff + size_t(p) * L;
                for (int32_t j = 0; j < L; ++j) acc += s[-j] * h[j];
            }
            values[k] = acc;
        }
        sums[c] = Y();

        // The run's last N samples (or all of them) enter the tap buffer.
        const int32_t run = g * D;
        for (int32_t e = run > N ? run - N : 0; e < run; ++e) T[(int64_t(t) + e) % N] = x[i + e];
        return g;
    } else {
        return 0;
    }
}

}  // namespace decim

// One real channel through a cascade of M sections, with the sections
// staggered in time: at step t section m works on sample t - m. The M
// section updates of one step are then independent of each other, so they
// share the lanes of a few 16-byte vectors, and one step costs about one
// section's latency instead of M of them.
//
// Every section still sees its samples in order and every sample passes the
// sections in order, each with exactly the scalar operations (lane-wise IEEE
// arithmetic), so the results are those of a sample-by-sample run.
//
// Sec describes one section:
//   static constexpr int kCoefs, kStates;  // values per section
//   template <class V> static V step(const V& u, const V* c, V* s);
// step() takes the section input u, its coefficients c[0..kCoefs-1] and its
// states s[0..kStates-1], updates the states and returns the section output;
// V is the element type or a vector of it.
#pragma once

#include <cstddef>

namespace staggered {

template <class T>
struct Vec {
    typedef T type __attribute__((vector_size(16)));
};
template <class T>
using VecOf = typename Vec<T>::type;
template <class T>
constexpr size_t kLanes = 16 / sizeof(T);

// Most vectors of sections a staggered run takes (M <= kMaxVectors *
// kLanes<T>); longer cascades are left to the caller's other path.
constexpr size_t kMaxVectors = 8;

// A cascade of M sections for one channel: coefficients and states copied
// out of the caller's layout, and the gains. gain[m] multiplies the output of
// section m (1 where none is applied, an exact no-op: the output of a
// section is the result of an operation, never a signalling NaN); gainIn
// the input when hasGainIn.
template <class T, int kCoefs, int kStates>
struct Cascade {
    static constexpr size_t kMaxSections = kMaxVectors * kLanes<T>;
    size_t M = 0;
    T coef[kMaxSections][kCoefs] = {};
    T state[kMaxSections][kStates] = {};
    T gain[kMaxSections] = {};
    bool anyGain = false;
    bool hasGainIn = false;
    T gainIn = T(0);
};

// Lanes shifted up by one across vectors: lane 0 of the result is the last
// lane of lo, lane i the lane i - 1 of hi.
template <class T>
inline VecOf<T> shiftIn(const VecOf<T>& lo, const VecOf<T>& hi) {
    if constexpr (kLanes<T> == 2) {
        typedef long long Mask __attribute__((vector_size(16)));
        return __builtin_shuffle(lo, hi, Mask{1, 2});
    } else {
        typedef int Mask __attribute__((vector_size(16)));
        return __builtin_shuffle(lo, hi, Mask{3, 4, 5, 6});
    }
}

// Filters x[0..R) into y[0..R), updating c.state.
// NV vectors hold the sections: (NV - 1) * lanes < M <= NV * lanes.
template <class Sec, size_t NV, class T, int kC, int kS>
void run(Cascade<T, kC, kS>& c, const T* x, T* y, size_t R) {
    using V = VecOf<T>;
    constexpr size_t LP = kLanes<T>;
    const size_t M = c.M;
    const auto in = [&](size_t n) { return c.hasGainIn ? T(c.gainIn * x[n]) : x[n]; };
    // u[m]: the next input of section m.
    T u[NV * LP] = {};
    // A step with sections lo..hi active (section m on sample t - m), one by
    // one: the highest first, so that each hands its output on after the
    // section above has taken its own input.
    const auto scalarStep = [&](size_t t, size_t lo, size_t hi) {
        for (size_t m = hi + 1; m-- > lo;) {
            T w = Sec::step(u[m], c.coef[m], c.state[m]);
            if (c.anyGain) w = c.gain[m] * w;
            if (m + 1 < M)
                u[m + 1] = w;
            else
                y[t - m] = w;
        }
        if (t + 1 < R) u[0] = in(t + 1);
    };
    if (R == 0) return;
    u[0] = in(0);
    // Filling: sample t - m does not exist for sections m > t.
    size_t t = 0;
    for (; t + 1 < M && t < R; ++t) scalarStep(t, 0, t);
    if (t + 1 == M) {
        // Every section active: steps M - 1 .. R - 1 in vectors.
        V cv[NV][kC], sv[NV][kS], gv[NV], uv[NV];
        for (size_t v = 0; v < NV; ++v)
            for (size_t i = 0; i < LP; ++i) {
                const size_t m = v * LP + i;
                const bool live = m < M;
                for (int j = 0; j < kC; ++j) cv[v][j][i] = live ? c.coef[m][j] : T(0);
                for (int j = 0; j < kS; ++j) sv[v][j][i] = live ? c.state[m][j] : T(0);
                gv[v][i] = live ? c.gain[m] : T(1);
                uv[v][i] = live ? u[m] : T(0);
            }
        const size_t last = (M - 1) / LP, lane = (M - 1) % LP;
        for (; t < R; ++t) {
            V w[NV];
#pragma GCC unroll 8
            for (size_t v = 0; v < NV; ++v) w[v] = Sec::step(uv[v], cv[v], sv[v]);
            if (c.anyGain)
#pragma GCC unroll 8
                for (size_t v = 0; v < NV; ++v) w[v] = gv[v] * w[v];
            y[t - (M - 1)] = w[last][lane];
            // The next input; past the end a value that the draining steps
            // below do not read.
            const T next = in(t + 1 < R ? t + 1 : t);
#pragma GCC unroll 8
            for (size_t v = NV - 1; v > 0; --v) uv[v] = shiftIn<T>(w[v - 1], w[v]);
            uv[0] = shiftIn<T>(V{} + next, w[0]);
        }
        for (size_t v = 0; v < NV; ++v)
            for (size_t i = 0; i < LP; ++i) {
                const size_t m = v * LP + i;
                if (m >= M) continue;
                for (int j = 0; j < kS; ++j) c.state[m][j] = sv[v][j][i];
                u[m] = uv[v][i];
            }
    }
    // Draining (and short signals): sample t - m exists for m >= t - R + 1.
    for (; t < R + M - 1; ++t) scalarStep(t, t + 1 > R ? t + 1 - R : 0, t < M - 1 ? t : M - 1);
}

// run() for the vector count that M needs; false when M is too large.
template <class Sec, class T, int kC, int kS>
bool runAny(Cascade<T, kC, kS>& c, const T* x, T* y, size_t R) {
    constexpr size_t LP = kLanes<T>;
    switch ((c.M + LP - 1) / LP) {
        case 1: run<Sec, 1>(c, x, y, R); return true;
        case 2: run<Sec, 2>(c, x, y, R); return true;
        case 3: run<Sec, 3>(c, x, y, R); return true;
        case 4: run<Sec, 4>(c, x, y, R); return true;
        case 5: run<Sec, 5>(c, x, y, R); return true;
        case 6: run<Sec, 6>(c, x, y, R); return true;
        case 7: run<Sec, 7>(c, x, y, R); return true;
        case 8: run<Sec, 8>(c, x, y, R); return true;
        default: return false;
    }
}

}  // namespace staggered

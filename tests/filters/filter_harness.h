// Test harness for the filter structures: random operands, reference
// recurrences written as plain difference equations over linear histories
// (long double complex arithmetic), tolerant comparison against a reference,
// and the "two calls equal one call" check.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calvora_test.h"

namespace filter_test {

using Cd = std::complex<double>;
using Cl = std::complex<long double>;
using calvora_test::cplx;

// ---- Operands -------------------------------------------------------------------

// An array of class double or single; imaginary data when `complex`.
inline host::Array makeArray(vxClassID cls, std::vector<size_t> d, const std::vector<Cd>& v,
                             bool complex) {
    host::Array a(vxCreateNumericArray(d.size(), d.data(), cls, complex ? vxCOMPLEX : vxREAL));
    for (size_t k = 0; k < v.size(); ++k) {
        if (cls == vxSINGLE_CLASS) {
            static_cast<float*>(a->pr)[k] = static_cast<float>(v[k].real());
            if (complex) static_cast<float*>(a->pi)[k] = static_cast<float>(v[k].imag());
        } else {
            static_cast<double*>(a->pr)[k] = v[k].real();
            if (complex) static_cast<double*>(a->pi)[k] = v[k].imag();
        }
    }
    return a;
}

// Random values in (-scale, scale), exactly representable in the class; the
// imaginary parts are 0 unless `complex`.
class Rng {
public:
    explicit Rng(unsigned seed) : gen_(seed) {}
    std::vector<Cd> values(size_t n, bool complex, double scale, vxClassID cls) {
        std::uniform_real_distribution<double> u(-scale, scale);
        std::vector<Cd> v(n);
        for (auto& e : v) {
            double r = u(gen_), i = complex ? u(gen_) : 0.0;
            if (cls == vxSINGLE_CLASS) {
                // Through memory: GCC 12 at -O2 was seen to drop a plain
                // double -> float -> double round trip here.
                volatile float fr = static_cast<float>(r), fi = static_cast<float>(i);
                r = fr;
                i = fi;
            }
            e = Cd(r, i);
        }
        return v;
    }
    // A denominator a[0..M-1] whose tail sums to less than 0.8 |a0|: every
    // root lies inside the unit circle, so the filter is stable.
    std::vector<Cd> stableDenominator(size_t M, Cd a0, bool complex, vxClassID cls) {
        std::vector<Cd> a = values(M, complex, M > 1 ? 0.8 * std::abs(a0) / std::sqrt(2.0) / double(M - 1) : 1.0, cls);
        a[0] = a0;
        return a;
    }

private:
    std::mt19937 gen_;
};

// The values of an array as complex doubles (single values widen exactly).
inline std::vector<Cd> values(const vxArray* a) { return cplx(a); }

// ---- Comparison -------------------------------------------------------------------

// Every element within tol * max|ref| of the reference (norm-wise relative),
// with the class and complexity the module should produce.
inline void expectClose(const vxArray* got, const std::vector<Cd>& ref, double tol, vxClassID cls,
                        bool complex, const std::string& what) {
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(got->classID, cls) << what;
    EXPECT_EQ(vxIsComplex(got), complex) << what;
    auto v = cplx(got);
    ASSERT_EQ(v.size(), ref.size()) << what;
    double scale = 0;
    for (const auto& r : ref) scale = std::max(scale, std::abs(r));
    if (scale == 0) scale = 1;
    for (size_t k = 0; k < ref.size(); ++k) {
        if (std::isnan(ref[k].real()) || std::isnan(ref[k].imag())) continue;
        ASSERT_LE(std::abs(v[k] - ref[k]), tol * scale)
            << what << " element " << k << ": got " << v[k] << ", reference " << ref[k];
    }
}

inline double tolFor(vxClassID cls) { return cls == vxSINGLE_CLASS ? 1e-5 : 1e-12; }

inline void expectSameArray(const vxArray* got, const vxArray* want, const std::string& what) {
    ASSERT_NE(got, nullptr) << what;
    ASSERT_NE(want, nullptr) << what;
    EXPECT_TRUE(host::arraysEqual(got, want))
        << what << ": got " << host::formatLiteral(got) << ", want " << host::formatLiteral(want);
}

inline double scalar(const vxArray* a) { return calvora_test::re(a).at(0); }

// Rows r0 .. r1-1 of every column, keeping the trailing dimensions.
inline host::Array sliceRows(const vxArray* a, size_t r0, size_t r1) {
    std::vector<size_t> d(a->dims, a->dims + a->ndim);
    const size_t R = d[0], K = vxGetN(a), es = vxGetElementSize(a);
    d[0] = r1 - r0;
    host::Array s(vxCreateNumericArray(d.size(), d.data(), a->classID, vxIsComplex(a) ? vxCOMPLEX : vxREAL));
    for (size_t k = 0; k < K; ++k) {
        std::memcpy(static_cast<char*>(s->pr) + k * d[0] * es,
                    static_cast<const char*>(a->pr) + (k * R + r0) * es, d[0] * es);
        if (vxIsComplex(a))
            std::memcpy(static_cast<char*>(s->pi) + k * d[0] * es,
                        static_cast<const char*>(a->pi) + (k * R + r0) * es, d[0] * es);
    }
    return s;
}

// Where a structure's stream travels: X's input position, the (input,
// output) positions of each state set and each tap index, and the output count.
struct StreamLayout {
    int x;
    std::vector<std::pair<int, int>> states;
    std::vector<std::pair<int, int>> taps;
    int nOut;
};

// Filtering X in one call equals filtering rows [0, split) and then the rest
// with the first call's final states and taps: Y, final states and taps
// bit for bit.
inline void expectTwoCallsEqualOne(host::Module& m, const std::vector<host::Array>& inputs,
                                   const StreamLayout& lay, size_t split, const std::string& what) {
    auto whole = calvora_test::call(m, lay.nOut, inputs);
    ASSERT_CALL_OK(whole);
    const vxArray* X = inputs[lay.x].get();
    std::vector<const vxArray*> in1, in2;
    host::Array x1 = sliceRows(X, 0, split), x2 = sliceRows(X, split, vxGetM(X));
    for (size_t k = 0; k < inputs.size(); ++k) in1.push_back(k == size_t(lay.x) ? x1.get() : inputs[k].get());
    auto first = m.call(lay.nOut, in1);
    ASSERT_CALL_OK(first);
    in2 = in1;
    in2[lay.x] = x2.get();
    for (auto [i, o] : lay.states) in2[i] = first.outputs[o].get();
    for (auto [i, o] : lay.taps) in2[i] = first.outputs[o].get();
    auto second = m.call(lay.nOut, in2);
    ASSERT_CALL_OK(second);
    const vxArray* Y = whole.outputs[0].get();
    expectSameArray(first.outputs[0].get(), sliceRows(Y, 0, split).get(), what + ": Y of the first call");
    expectSameArray(second.outputs[0].get(), sliceRows(Y, split, vxGetM(Y)).get(),
                    what + ": Y of the second call");
    for (auto [i, o] : lay.states)
        expectSameArray(second.outputs[o].get(), whole.outputs[o].get(), what + ": final states");
    for (auto [i, o] : lay.taps)
        expectSameArray(second.outputs[o].get(), whole.outputs[o].get(), what + ": final tap");
}

// ---- Reference recurrences ------------------------------------------------------
// Each takes the operands as complex doubles, R samples by K channels
// column-major, and computes in long double complex over linear histories.

inline Cl L(const Cd& v) { return Cl(v.real(), v.imag()); }
inline Cd D(const Cl& v) { return Cd(double(v.real()), double(v.imag())); }
inline Cl coef(const std::vector<Cd>& c, size_t k) { return k < c.size() ? L(c[k]) : Cl(0); }
inline size_t wrap(long long i, size_t n) { return size_t(((i % (long long)n) + (long long)n) % (long long)n); }

struct RefOut {
    std::vector<Cd> y, z1, z2;
    double tap1 = 0, tap2 = 0;
};

// Direct form II with a circular w buffer of L slots per channel; tap t0 is
// the slot that receives the next w, older values at higher slots.
inline RefOut refDirectTwo(const std::vector<Cd>& b, const std::vector<Cd>& a, const std::vector<Cd>& x,
                           size_t R, size_t K, const std::vector<Cd>& zi, size_t Lz, size_t t0) {
    RefOut o;
    o.y.resize(R * K);
    o.z1 = zi;
    const size_t N = b.size(), M = a.size();
    for (size_t ch = 0; ch < K; ++ch) {
        std::vector<Cl> w(Lz + R);  // w[Lz + n] = w_n; w[Lz - k] = w_{-k}
        for (size_t k = 1; k <= Lz; ++k) w[Lz - k] = L(zi[ch * Lz + wrap(t0 + k, Lz)]);
        for (size_t n = 0; n < R; ++n) {
            Cl s = L(x[ch * R + n]);
            for (size_t k = 1; k < M; ++k) s -= L(a[k]) * w[Lz + n - k];
            w[Lz + n] = s / L(a[0]);
            Cl y = 0;
            for (size_t k = 0; k < N; ++k) y += L(b[k]) * w[Lz + n - k];
            o.y[ch * R + n] = D(y);
        }
        if (R > 0) {
            const size_t tf = wrap((long long)t0 - (long long)R, Lz);
            for (size_t k = 0; k < Lz; ++k) o.z1[ch * Lz + wrap(tf + 1 + k, Lz)] = D(w[Lz + R - 1 - k]);
        }
    }
    o.tap1 = K == 0 ? 0.0 : double(R > 0 ? wrap((long long)t0 - (long long)R, Lz) : t0);
    return o;
}

// Transposed direct form II through its closed form: a0*y[n] = sum b[k]x[n-k]
// - sum a[k]y[n-k] + zi[n] (zi[n] = 0 for n >= L), and the final partial sums
// z[i] = sum over k > i of (b[k]x[R+i-k] - a[k]y[R+i-k]) + zi[R+i].
// With a = {1} this is the transposed FIR filter.
inline RefOut refTransposed(const std::vector<Cd>& b, const std::vector<Cd>& a, const std::vector<Cd>& x,
                            size_t R, size_t K, const std::vector<Cd>& zi, size_t Lz) {
    RefOut o;
    o.y.resize(R * K);
    o.z1 = zi;
    const size_t top = std::max(b.size(), a.size()) - 1;
    for (size_t ch = 0; ch < K; ++ch) {
        std::vector<Cl> xs(R), ys(R);
        auto zi0 = [&](size_t n) { return n < Lz ? L(zi[ch * Lz + n]) : Cl(0); };
        for (size_t n = 0; n < R; ++n) {
            xs[n] = L(x[ch * R + n]);
            Cl acc = zi0(n);
            for (size_t k = 0; k <= top && k <= n; ++k) acc += coef(b, k) * xs[n - k];
            for (size_t k = 1; k <= top && k <= n; ++k) acc -= coef(a, k) * ys[n - k];
            ys[n] = acc / L(a[0]);
            o.y[ch * R + n] = D(ys[n]);
        }
        for (size_t i = 0; i < Lz; ++i) {
            Cl z = zi0(R + i);
            for (size_t k = i + 1; k <= top; ++k) {
                if (R + i < k) continue;
                z += coef(b, k) * xs[R + i - k] - coef(a, k) * ys[R + i - k];
            }
            o.z1[ch * Lz + i] = D(z);
        }
    }
    return o;
}

// Direct form I with circular input and output buffers (column strides
// rowsB and rowsA); D0 receives the next input, E0 the next output, both
// moving up. Rows beyond the N (M-1) used slots stay as given.
inline RefOut refDirectOne(const std::vector<Cd>& b, const std::vector<Cd>& a, const std::vector<Cd>& x,
                           size_t R, size_t K, const std::vector<Cd>& zib, size_t rowsB,
                           const std::vector<Cd>& zia, size_t rowsA, size_t D0, size_t E0) {
    RefOut o;
    o.y.resize(R * K);
    o.z1 = zib;
    o.z2 = zia;
    const size_t N = b.size(), M = a.size();
    const size_t Lb = N - 1, La = M - 1;  // past samples that matter
    for (size_t ch = 0; ch < K; ++ch) {
        std::vector<Cl> xs(Lb + R), ys(La + R);  // xs[Lb + n] = x_n, ys[La + n] = y_n
        for (size_t k = 1; k <= Lb; ++k) xs[Lb - k] = L(zib[ch * rowsB + wrap((long long)D0 - (long long)k, N)]);
        for (size_t k = 1; k <= La; ++k) ys[La - k] = L(zia[ch * rowsA + wrap((long long)E0 - (long long)k, La)]);
        for (size_t n = 0; n < R; ++n) {
            xs[Lb + n] = L(x[ch * R + n]);
            Cl acc = 0;
            for (size_t k = 0; k < N; ++k) acc += L(b[k]) * xs[Lb + n - k];
            for (size_t k = 1; k < M; ++k) acc -= L(a[k]) * ys[La + n - k];
            ys[La + n] = acc / L(a[0]);
            o.y[ch * R + n] = D(ys[La + n]);
        }
        if (R > 0) {
            const size_t Df = (D0 + R) % N;
            for (size_t k = 0; k < N; ++k)
                o.z1[ch * rowsB + wrap((long long)Df - 1 - (long long)k, N)] = D(xs[Lb + R - 1 - k]);
            if (M > 1) {
                const size_t Ef = (E0 + R) % La;
                for (size_t k = 0; k < La; ++k)
                    o.z2[ch * rowsA + wrap((long long)Ef - 1 - (long long)k, La)] = D(ys[La + R - 1 - k]);
            }
        }
    }
    o.tap1 = K == 0 ? 0.0 : double((D0 + R) % N);
    o.tap2 = K == 0 ? 0.0 : (M > 1 ? double((E0 + R) % (M - 1)) : double(E0));
    return o;
}

// Transposed direct form I through its closed form: the all-pole part gives
// s[n] = (x[n] - sum a[k]s[n-k] - zia[n]) / a0, then y[n] = sum b[k]s[n-k] +
// zib[n], the initial partial sums counting only for n below nb-1 (na-1).
inline RefOut refDirectOneTr(const std::vector<Cd>& b, const std::vector<Cd>& a, const std::vector<Cd>& x,
                             size_t R, size_t K, const std::vector<Cd>& zib, size_t rowsB,
                             const std::vector<Cd>& zia, size_t rowsA) {
    RefOut o;
    o.y.resize(R * K);
    o.z1 = zib;
    o.z2 = zia;
    const size_t nb = b.size(), na = a.size();
    for (size_t ch = 0; ch < K; ++ch) {
        auto zb0 = [&](size_t n) { return n + 1 < nb ? L(zib[ch * rowsB + n]) : Cl(0); };
        auto za0 = [&](size_t n) { return n + 1 < na ? L(zia[ch * rowsA + n]) : Cl(0); };
        std::vector<Cl> s(R);
        for (size_t n = 0; n < R; ++n) {
            Cl acc = L(x[ch * R + n]) - za0(n);
            for (size_t k = 1; k < na && k <= n; ++k) acc -= L(a[k]) * s[n - k];
            s[n] = acc / L(a[0]);
            Cl y = zb0(n);
            for (size_t k = 0; k < nb && k <= n; ++k) y += L(b[k]) * s[n - k];
            o.y[ch * R + n] = D(y);
        }
        for (size_t i = 0; i + 1 < nb; ++i) {
            Cl z = zb0(R + i);
            for (size_t k = i + 1; k < nb; ++k)
                if (R + i >= k) z += L(b[k]) * s[R + i - k];
            o.z1[ch * rowsB + i] = D(z);
        }
        for (size_t i = 0; i + 1 < na; ++i) {
            Cl z = za0(R + i);
            for (size_t k = i + 1; k < na; ++k)
                if (R + i >= k) z += L(a[k]) * s[R + i - k];
            o.z2[ch * rowsA + i] = D(z);
        }
    }
    return o;
}

// FIR over a circular buffer of L slots per channel (tap t0 receives the next
// sample, older samples at higher slots, the index moving down), with the
// effective coefficients h[0..N-1]: y[n] = sum h[k] x[n-k].
inline RefOut refTapFir(const std::vector<Cd>& h, const std::vector<Cd>& x, size_t R, size_t K,
                        const std::vector<Cd>& zi, size_t Lz, size_t t0) {
    RefOut o;
    o.y.resize(R * K);
    o.z1 = zi;
    const size_t N = h.size();
    for (size_t ch = 0; ch < K; ++ch) {
        std::vector<Cl> xs(Lz + R);  // xs[Lz + n] = x_n, xs[Lz - k] = x_{-k}
        for (size_t k = 1; k <= Lz; ++k) xs[Lz - k] = L(zi[ch * Lz + wrap(t0 + k, Lz)]);
        for (size_t n = 0; n < R; ++n) {
            xs[Lz + n] = L(x[ch * R + n]);
            Cl y = 0;
            for (size_t k = 0; k < N; ++k) y += L(h[k]) * xs[Lz + n - k];
            o.y[ch * R + n] = D(y);
        }
        if (R > 0) {
            const size_t tf = wrap((long long)t0 - (long long)R, Lz);
            for (size_t k = 0; k < Lz; ++k) o.z1[ch * Lz + wrap(tf + 1 + k, Lz)] = D(xs[Lz + R - 1 - k]);
        }
    }
    o.tap1 = K == 0 ? 0.0 : double(R > 0 ? wrap((long long)t0 - (long long)R, Lz) : t0);
    return o;
}

}  // namespace filter_test

// A step-by-step model of the FIR decimation block's simulation, written
// straight from its description: one sample at a time, every channel from
// the shared index values, the work vectors as plain vectors. The kernel
// and block tests compare against it bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cgrt/cplx_rt.h"

namespace decim_test {

// The element types of one simulation object: input, coefficients, output
// (and accumulation). The eight combinations, by the block's type index
// t = (single * 2 + input complex) * 2 + coefficients complex.
template <class X, class C, class Y, unsigned T>
struct Elements {
    using In = X;
    using Coeff = C;
    using Out = Y;
    static constexpr unsigned index = T;
};
using ElementCombos = ::testing::Types<
    Elements<double, double, double, 0>, Elements<double, std::complex<double>, std::complex<double>, 1>,
    Elements<std::complex<double>, double, std::complex<double>, 2>,
    Elements<std::complex<double>, std::complex<double>, std::complex<double>, 3>, Elements<float, float, float, 4>,
    Elements<float, std::complex<float>, std::complex<float>, 5>,
    Elements<std::complex<float>, float, std::complex<float>, 6>,
    Elements<std::complex<float>, std::complex<float>, std::complex<float>, 7>>;

struct Config {
    int algorithm = 1;      // 1 tap delay, 2 partial sums, 3 one coefficient per phase
    int D = 2;
    int N = 4;
    int channels = 1;       // M
    int inFrame = 1;        // Fi
    int outFrame = 1;       // Fo
    bool multirate = false;
    bool frameBased = true;
    bool multitasking = false;
    int phaseOffset = 0;    // dialog value, any integer

    int L() const { return N / D; }
    bool sampleSet() const { return D >= 2 && inFrame == 1; }
    int outWidth() const { return channels * outFrame; }
    int phase() const {
        int p = phaseOffset;
        while (p < 0) p += D;
        return p % D;
    }
    std::string name() const {
        return "alg" + std::to_string(algorithm) + " D" + std::to_string(D) + " N" + std::to_string(N) + " M" +
               std::to_string(channels) + " Fi" + std::to_string(inFrame) + " Fo" + std::to_string(outFrame) +
               (multirate ? " multirate" : " single") + (sampleSet() ? " sample-set" : " frame-set") + " phase" +
               std::to_string(phaseOffset);
    }
};

// Element arithmetic of the model, per operand kind.
inline double mul(double x, double b) { return x * b; }
inline float mul(float x, float b) { return x * b; }
template <class T>
std::complex<T> mul(T x, std::complex<T> b) {
    return std::complex<T>(b.real() * x, b.imag() * x);
}
template <class T>
std::complex<T> mul(std::complex<T> x, T b) {
    return std::complex<T>(x.real() * b, x.imag() * b);
}
inline std::complex<double> mul(std::complex<double> x, std::complex<double> b) {
    double re, im;
    cplx_mul_d(x.real(), x.imag(), b.real(), b.imag(), &re, &im);
    return std::complex<double>(re, im);
}
inline std::complex<float> mul(std::complex<float> x, std::complex<float> b) {
    float re, im;
    cplx_mul_f(x.real(), x.imag(), b.real(), b.imag(), &re, &im);
    return std::complex<float>(re, im);
}
template <class T>
T add(T a, T b) {
    return a + b;
}
template <class T>
std::complex<T> add(std::complex<T> a, std::complex<T> b) {
    return std::complex<T>(a.real() + b.real(), a.imag() + b.imag());
}

template <class X, class C, class Y>
struct Model {
    Config cfg;
    std::vector<C> coeff;
    // The work vectors.
    int32_t phaseIdx = 0, outIdx = 0, coeffIdx = 0, tapDelayIndex = 0;
    uint8_t wrtBufIdx = 0, readBufIdx = 0;
    std::vector<X> taps;     // algorithm 1: N per channel
    std::vector<Y> partial;  // algorithm 2: L - 1 per channel
    std::vector<Y> sums;     // algorithm 1: 1 per channel; 2 and 3: L per channel
    std::vector<Y> outBuff;  // W (sample set) or 2 W
    Y scratch = Y();

    Model(const Config& c, std::vector<C> h, const std::vector<Y>& ic) : cfg(c), coeff(std::move(h)) {
        const int M = cfg.channels, N = cfg.N, L = cfg.L(), D = cfg.D, phase = cfg.phase();
        if (cfg.algorithm == 1) {
            taps.assign(size_t(M) * N, X());
            sums.assign(size_t(M), Y());
            tapDelayIndex = phase;
            phaseIdx = (D - 1 + phase) % D;
            coeffIdx = phaseIdx * L;  // the first group reads its row from the start
        } else {
            if (cfg.algorithm == 2) partial.assign(size_t(M) * (L - 1), Y());
            sums.assign(size_t(M) * L, Y());
        }
        const int W = cfg.outWidth();
        outBuff.assign(size_t(cfg.sampleSet() ? W : 2 * W), Y());
        if (!cfg.sampleSet()) {
            readBufIdx = 1;
            wrtBufIdx = (cfg.multirate && (cfg.multitasking || cfg.frameBased)) ? 0 : 1;
        }
        if (cfg.multirate && cfg.inFrame >= 2)
            for (int i = 0; i < W; ++i) outBuff[size_t(W + i)] = ic.size() == 1 ? ic[0] : ic[size_t(i)];
    }

    void write(int c, Y v, int& oi, uint8_t& wrt) {
        const int W = cfg.outWidth(), Fo = cfg.outFrame;
        if (cfg.sampleSet()) {
            outBuff[size_t(c + oi)] = v;
        } else {
            outBuff[size_t(c * Fo + oi + (wrt ? W : 0))] = v;
        }
        oi += 1;
        if (oi == Fo) {
            oi = 0;
            if (!cfg.sampleSet()) wrt = wrt ? 0 : 1;
        }
    }

    // One input frame: sample i of channel c at frame[c * Fi + i].
    void input(const std::vector<X>& frame) {
        const int M = cfg.channels, Fi = cfg.inFrame, N = cfg.N, D = cfg.D, L = cfg.L();
        int32_t endPhase = phaseIdx, endCoeff = coeffIdx, endTap = tapDelayIndex, endOut = outIdx;
        uint8_t endWrt = wrtBufIdx;
        for (int c = 0; c < M; ++c) {
            int32_t ph = phaseIdx, ci = coeffIdx, tdi = tapDelayIndex, oi = outIdx;
            uint8_t wrt = wrtBufIdx;
            for (int i = 0; i < Fi; ++i) {
                const X x = frame[size_t(c * Fi + i)];
                if (cfg.algorithm == 1) {
                    taps[size_t(c * N + tdi)] = x;
                    int q = tdi;
                    for (int j = 0; j < L; ++j) {
                        sums[size_t(c)] = add(sums[size_t(c)], mul(taps[size_t(c * N + q)], coeff[size_t(ci + j)]));
                        q -= D;
                        if (q < 0) q += N;
                    }
                    ci += L;
                    tdi = (tdi + 1) % N;
                    ph += 1;
                    if (ph == D) {
                        write(c, sums[size_t(c)], oi, wrt);
                        sums[size_t(c)] = Y();
                        ph = 0;
                        ci = 0;
                    }
                } else if (cfg.algorithm == 2) {
                    const int p = ph;
                    for (int k = 0; k < L; ++k) {
                        Y prod = mul(coeff[size_t(p * L + k)], x);
                        Y& s = sums[size_t(c * L + k)];
                        s = (p == D - 1) ? prod : add(s, prod);
                    }
                    ph -= 1;
                    if (ph == -1) {
                        const size_t st = size_t(c * (L - 1)), su = size_t(c * L);
                        scratch = partial[st];
                        scratch = add(scratch, sums[su]);
                        write(c, scratch, oi, wrt);
                        for (int k = 1; k <= L - 2; ++k) {
                            scratch = partial[st + size_t(k)];
                            scratch = add(scratch, sums[su + size_t(k)]);
                            partial[st + size_t(k) - 1] = scratch;
                        }
                        partial[st + size_t(L) - 2] = sums[su + size_t(L) - 1];
                        ph = D - 1;
                    }
                } else {
                    const int p = ph;
                    Y prod = mul(coeff[size_t(p)], x);
                    sums[size_t(c)] = (p == D - 1) ? prod : add(sums[size_t(c)], prod);
                    ph -= 1;
                    if (ph == -1) {
                        scratch = sums[size_t(c)];
                        write(c, scratch, oi, wrt);
                        ph = D - 1;
                    }
                }
            }
            endPhase = ph;
            endCoeff = ci;
            endTap = tdi;
            endOut = oi;
            endWrt = wrt;
        }
        if (M > 0) {
            phaseIdx = endPhase;
            coeffIdx = endCoeff;
            tapDelayIndex = endTap;
            outIdx = endOut;
            wrtBufIdx = endWrt;
        }
    }

    std::vector<Y> readOut() {
        const int W = cfg.outWidth();
        std::vector<Y> out{std::vector<Y>(size_t(W))};
        if (cfg.sampleSet()) {
            for (int i = 0; i < W; ++i) out[size_t(i)] = outBuff[size_t(i)];
        } else {
            const int base = readBufIdx ? W : 0;
            for (int i = 0; i < W; ++i) out[size_t(i)] = outBuff[size_t(base + i)];
            readBufIdx = readBufIdx ? 0 : 1;
        }
        return out;
    }
};

// Whether two values hold the same bits; any two NaNs count as equal (which
// NaN an operation propagates, and its sign, is not fixed: the compiler may
// swap the operands of a sum).
inline bool sameBits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool sameBits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}
template <class T>
bool sameBits(std::complex<T> a, std::complex<T> b) {
    return sameBits(a.real(), b.real()) && sameBits(a.imag(), b.imag());
}
template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (!sameBits(a[k], b[k])) return false;
    return true;
}

// Random test values: multiples of 2^-10 in [-2, 2], exact in single
// precision, so the same data serve both precisions.
inline double dyadic(std::mt19937& g) { return double(int(g() % 4097) - 2048) / 1024.0; }
template <class T>
T draw(std::mt19937& g) {
    return T(dyadic(g));
}
template <>
inline std::complex<double> draw<std::complex<double>>(std::mt19937& g) {
    double re = dyadic(g);
    return std::complex<double>(re, dyadic(g));
}
template <>
inline std::complex<float> draw<std::complex<float>>(std::mt19937& g) {
    float re = float(dyadic(g));
    return std::complex<float>(re, float(dyadic(g)));
}

}  // namespace decim_test

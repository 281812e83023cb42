// A step-by-step model of the FIR interpolation block, written straight from
// its description and unlike the kernel: every channel keeps its past
// samples newest first in a plain vector shifted at each sample, output m of
// a sample is the sum of coeff[m*P + j] * past[j] from zero in the order of
// j, and the multirate read-out is a queue of outputs per channel (preloaded
// with the initial conditions under multitasking). Block tests compare
// against it bit for bit.
#pragma once

#include <complex>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "decim_reference.h"

namespace interp_test {

using decim_test::add;
using decim_test::ElementCombos;
using decim_test::mul;
using decim_test::sameBits;

struct Config {
    int L = 2;
    int N = 4;
    int channels = 1;
    int inFrame = 1;         // rows of a frame; 1 when sample based
    bool multirate = false;  // the rate option; the block runs multirate when L is not 1 either
    bool frameBased = true;
    bool multitasking = false;

    int P() const { return N / L; }
    bool runsMultirate() const { return multirate && L != 1; }
    // Output samples per channel and output hit.
    int outFrame() const { return runsMultirate() ? inFrame : inFrame * L; }
    std::string name() const {
        return "L" + std::to_string(L) + " N" + std::to_string(N) + " M" + std::to_string(channels) + " F" +
               std::to_string(inFrame) + (multirate ? " multirate" : " single") +
               (frameBased ? " frames" : " samples") + (multitasking ? " multitasking" : "");
    }
};

template <class X, class C, class Y>
struct Model {
    Config cfg;
    std::vector<C> coeff;
    std::vector<std::vector<X>> past;    // per channel, newest first, P samples
    std::vector<std::deque<Y>> pending;  // per channel, outputs not read out yet

    // ic: one value for all, or one per element of an OutBuff half (channel
    // by channel, L * inFrame each).
    Model(const Config& c, std::vector<C> h, const std::vector<Y>& ic)
        : cfg(c), coeff(std::move(h)), past(size_t(c.channels), std::vector<X>(size_t(c.P()))),
          pending(size_t(c.channels)) {
        if (!c.runsMultirate() || !c.multitasking) return;
        const size_t run = size_t(c.L) * size_t(c.inFrame);
        for (size_t ch = 0; ch < pending.size(); ++ch)
            for (size_t r = 0; r < run; ++r) pending[ch].push_back(ic.size() == 1 ? ic[0] : ic[ch * run + r]);
    }

    // One input frame (channel-major); answers its outputs in the single-rate
    // port layout and queues them for the multirate read-out.
    std::vector<Y> input(const std::vector<X>& frame) {
        const int P = cfg.P(), L = cfg.L, F = cfg.inFrame;
        std::vector<Y> out;
        for (int c = 0; c < cfg.channels; ++c) {
            std::vector<X>& h = past[size_t(c)];
            for (int i = 0; i < F; ++i) {
                if (P > 0) {
                    h.insert(h.begin(), frame[size_t(c * F + i)]);
                    h.pop_back();
                }
                for (int m = 0; m < L; ++m) {
                    Y acc = Y();
                    for (int j = 0; j < P; ++j) acc = add(acc, mul(coeff[size_t(m * P + j)], h[size_t(j)]));
                    out.push_back(acc);
                    pending[size_t(c)].push_back(acc);
                }
            }
        }
        return out;
    }

    // One multirate output hit: the next outFrame() values of every channel.
    std::vector<Y> readOut() {
        std::vector<Y> out;
        for (auto& q : pending)
            for (int r = 0; r < cfg.outFrame(); ++r) {
                out.push_back(q.empty() ? Y() : q.front());
                if (!q.empty()) q.pop_front();
            }
        return out;
    }
};

// Random values uniform in [-1, 1) with every bit of the mantissa in use, so
// that a sum taken in another order shows in the last bits.
template <class T>
T drawValue(std::mt19937_64& g) {
    std::uniform_real_distribution<T> u(T(-1), T(1));
    return u(g);
}
template <class T>
struct Drawer {
    static T draw(std::mt19937_64& g) { return drawValue<T>(g); }
};
template <class T>
struct Drawer<std::complex<T>> {
    static std::complex<T> draw(std::mt19937_64& g) {
        const T re = drawValue<T>(g);
        return {re, drawValue<T>(g)};
    }
};
template <class T>
T draw(std::mt19937_64& g) {
    return Drawer<T>::draw(g);
}

}  // namespace interp_test

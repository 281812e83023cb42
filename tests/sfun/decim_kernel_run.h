// The floating-point step routines of the decimation block driven directly
// over buffers laid out as the block's work vectors, from the same initial
// state as the step-by-step model.
#pragma once

#include <vector>

#include "decim/kernels.h"
#include "decim_reference.h"

namespace decim_test {

// The pointers in ix and a point into this object's own members, so a copy of it would still point
// at the source object's buffers.
template <class X, class C, class Y>
struct KernelRun {
    Config cfg;
    decim::FirDnSizes z;
    decim::FirDnIndices ix;
    int32_t phaseIdx, outIdx, coeffIdx, tapDelayIndex;
    uint8_t wrtBufIdx, readBufIdx;
    std::vector<C> coeff;
    std::vector<X> in, taps;
    std::vector<Y> partial, sums, outBuff, out;
    Y scratch = Y();
    decim::TapDelayScratch<X> bulk;
    decim::FloatArith<X, C, Y> a;

    // Starts from the model's indices and work vectors, so the kernels and the model begin in the
    // same state.
    explicit KernelRun(const Model<X, C, Y>& m)
        : cfg(m.cfg),
          phaseIdx(m.phaseIdx),
          outIdx(m.outIdx),
          coeffIdx(m.coeffIdx),
          tapDelayIndex(m.tapDelayIndex),
          wrtBufIdx(m.wrtBufIdx),
          readBufIdx(m.readBufIdx),
          coeff(m.coeff),
          in(size_t(m.cfg.channels) * m.cfg.inFrame),
          taps(m.taps),
          partial(m.partial),
          sums(m.sums),
          outBuff(m.outBuff),
          out(size_t(m.cfg.outWidth())) {
        z.numCoeffs = cfg.N;
        z.numChans = cfg.channels;
        z.inFrameSize = cfg.inFrame;
        z.outFrameSize = cfg.outFrame;
        z.decimFactor = cfg.D;
        z.polyphaseLength = cfg.L();
        z.outWidth = cfg.outWidth();
        ix.coeffIdx = &coeffIdx;
        // The tap delay index is passed only for algorithm 1, which is the only one with a tap
        // line.
        ix.tapDelayIndex = cfg.algorithm == 1 ? &tapDelayIndex : nullptr;
        ix.outIdx = &outIdx;
        ix.phaseIdx = &phaseIdx;
        // The buffer indices are passed only when not sample-set, which is when the output buffer
        // has two halves.
        if (!cfg.sampleSet()) {
            ix.wrtBufIdx = &wrtBufIdx;
            ix.readBufIdx = &readBufIdx;
        }
        a.in = in.data();
        a.coeff = coeff.data();
        a.outBuff = outBuff.data();
        // Only the buffers an algorithm uses are passed; the rest are left null.
        a.taps = cfg.algorithm == 1 ? taps.data() : nullptr;
        a.partial = cfg.algorithm == 2 ? partial.data() : nullptr;
        a.sums = sums.data();
        a.scratch = cfg.algorithm == 1 ? nullptr : &scratch;
        a.out = out.data();
        if (cfg.algorithm == 1) {
            // bulk is sized from z, so this has to follow the z assignments above.
            bulk.size(z);
            a.bulk = &bulk;
        }
    }

    // The frame is channel-major, M * Fi elements, copied over in before the algorithm's input
    // routine runs.
    void input(const std::vector<X>& frame) {
        std::copy(frame.begin(), frame.end(), in.begin());
        if (cfg.algorithm == 1) decim::inputTapDelay(a, z, ix);
        else if (cfg.algorithm == 2) decim::inputPartialSums(a, z, ix);
        else decim::inputOneTap(a, z, ix);
    }
    // out holds whatever the read-out routine last wrote, returned by value.
    std::vector<Y> readOut() {
        if (cfg.sampleSet()) decim::readOutSample(a, z);
        else decim::readOutFrame(a, z, ix);
        return out;
    }
};

}  // namespace decim_test

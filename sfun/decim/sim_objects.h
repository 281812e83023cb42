// The simulation objects of the FIR decimation block: one class template
// over the views of the input, the coefficients and the output (host
// floating-point buffer records KRNDSPFixpt::Fltpt<T>, the host's
// fixed-point values, or, for a fixed-point block without logging, none:
// WordsViews, the arithmetic then on the buffers' words), built at start
// for the data types in use and kept as the block's user data until
// termination.
//
// An object holds views of the block's signals, run-time parameter and work
// vectors, the addresses of the index work vectors and the sizes, all
// located once at start, and the step routine chosen for its algorithm and
// framing; outputs(tid) runs that routine. The routine asks the host which
// of the block's rates hit in the task, then runs the input part (kernels.h)
// and the read-out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

#include "block_services.h"
#include "decim/fixpt_kernels.h"
#include "decim/kernels.h"
#include "decim/multirate_cache.h"
#include "decim/word_kernels.h"
#include "fixpt.h"
#include "fixpt_log_merge.h"

namespace decim {

// What mdlStart hands to a floating-point creator.
struct FirDnSetup {
    int32_t numCoeffs;
    int32_t numChans;
    int32_t inFrameSize;
    int32_t outFrameSize;
    int32_t decimFactor;
    int32_t polyphaseLength;
    int32_t outWidth;
    sysobj::SysObjAdaptorSFun* block;
};

// The element type a view holds and the arithmetic its step routines use.
template <class In, class Coeff, class Out>
struct ViewArith;
template <class X, class C, class Y>
struct ViewArith<KRNDSPFixpt::Fltpt<X>, KRNDSPFixpt::Fltpt<C>, KRNDSPFixpt::Fltpt<Y>> {
    using Arith = FloatArith<X, C, Y>;
    using Bulk = TapDelayScratch<X>;
};
template <>
struct ViewArith<KRNDSPFixpt::Fixpt, KRNDSPFixpt::Fixpt, KRNDSPFixpt::Fixpt> {
    using Arith = FixptArith;
    struct Bulk {};
};
// The view type of the words instance: its views stay null, its arithmetic
// (resolved at start, with the buffers' addresses) is the object's own.
struct WordsViews {};
template <>
struct ViewArith<WordsViews, WordsViews, WordsViews> {
    using Arith = WordsArith;
    struct Bulk {};
};

template <class In, class Coeff, class Out>
class FIRDnSFcnCache : public MultiRateDSPSFcnCache {
public:
    using Kernel = void (FIRDnSFcnCache::*)(int);
    using Arith = typename ViewArith<In, Coeff, Out>::Arith;
    static constexpr bool kFixpt = std::is_same<In, KRNDSPFixpt::Fixpt>::value;
    static constexpr bool kWords = std::is_same<In, WordsViews>::value;

    FIRDnSFcnCache() = default;
    FIRDnSFcnCache(const FIRDnSFcnCache&) = delete;
    FIRDnSFcnCache& operator=(const FIRDnSFcnCache&) = delete;
    ~FIRDnSFcnCache() override;

    void outputs(int tid) override { (this->*kernel)(tid); }

    // The step routine of an algorithm (1, 2 or 3) and framing, and the
    // scratch its whole-group path needs.
    void choose(int algorithm, bool sampleSet);

    void outputsFrameAlgo1(int tid) { stepFrame(tid, &inputTapDelay<Arith>); }
    void outputsFrameAlgo2(int tid) { stepFrame(tid, &inputPartialSums<Arith>); }
    void outputsFrameAlgo3(int tid) { stepFrame(tid, &inputOneTap<Arith>); }
    void outputsSampleAlgo1(int tid) { stepSample(tid, &inputTapDelay<Arith>); }
    void outputsSampleAlgo2(int tid) { stepSample(tid, &inputPartialSums<Arith>); }
    void outputsSampleAlgo3(int tid) { stepSample(tid, &inputOneTap<Arith>); }

    Kernel kernel = nullptr;
    In* inView = nullptr;
    Coeff* coeffView = nullptr;
    Out* outBuffView = nullptr;
    In* tapStatesView = nullptr;      // algorithm 1
    Out* partialStatesView = nullptr; // algorithm 2
    Out* sumsView = nullptr;
    Out* accScratch = nullptr;        // algorithms 2 and 3, owned
    Out* outView = nullptr;
    FirDnIndices index;               // coeffIdx, tapDelayIndex, outIdx, phaseIdx, wrtBufIdx, readBufIdx
    FirDnSizes size;                  // numCoeffs .. outWidth
    int32_t algorithm = 1;
    sysobj::SysObjAdaptorSFun* block = nullptr;
    std::conditional_t<kWords, WordsArith, std::nullptr_t> words{};  // the words instance's arithmetic

private:
    using Input = void (*)(Arith&, const FirDnSizes&, const FirDnIndices&);

    // The arithmetic of a step: made from the views, or the object's own.
    decltype(auto) arith();
    Arith views();
    // Frame set: the input part at an input hit, the read-out at an output
    // hit (in a multitasking model they come in different tasks).
    void stepFrame(int tid, Input input) {
        const int outSt = sysobj::ssGetOutputPortSampleTimeIndex(block, 0);
        const int inSt = sysobj::ssGetInputPortSampleTimeIndex(block, 0);
        auto&& a = arith();
        if (sysobj::ssIsSampleHit(block, inSt, tid)) input(a, size, index);
        if (sysobj::ssIsSampleHit(block, outSt, tid)) readOutFrame(a, size, index);
    }
    // Sample set: everything in the input's task, the read-out when the
    // output rate hits at this input hit.
    void stepSample(int tid, Input input) {
        const int outSt = sysobj::ssGetOutputPortSampleTimeIndex(block, 0);
        const int inSt = sysobj::ssGetInputPortSampleTimeIndex(block, 0);
        if (!sysobj::ssIsSampleHit(block, inSt, tid)) return;
        auto&& a = arith();
        input(a, size, index);
        if (sysobj::ssIsSpecialSampleHit(block, outSt, inSt, tid)) readOutSample(a, size);
    }

    typename ViewArith<In, Coeff, Out>::Bulk bulk_;
};

template <class In, class Coeff, class Out>
void FIRDnSFcnCache<In, Coeff, Out>::choose(int alg, bool sampleSet) {
    algorithm = alg;
    static const Kernel frame[3] = {&FIRDnSFcnCache::outputsFrameAlgo1, &FIRDnSFcnCache::outputsFrameAlgo2,
                                    &FIRDnSFcnCache::outputsFrameAlgo3};
    static const Kernel sample[3] = {&FIRDnSFcnCache::outputsSampleAlgo1, &FIRDnSFcnCache::outputsSampleAlgo2,
                                     &FIRDnSFcnCache::outputsSampleAlgo3};
    kernel = (sampleSet ? sample : frame)[alg - 1];
    if constexpr (Arith::kBulkTapDelay) {
        if (alg == 1 && size.decimFactor > 0 && size.inFrameSize / size.decimFactor >= Arith::kMinBulkGroups)
            bulk_.size(size);
    }
}

template <class In, class Coeff, class Out>
decltype(auto) FIRDnSFcnCache<In, Coeff, Out>::arith() {
    if constexpr (kWords) {
        return (words);
    } else {
        return views();
    }
}

template <class In, class Coeff, class Out>
typename FIRDnSFcnCache<In, Coeff, Out>::Arith FIRDnSFcnCache<In, Coeff, Out>::views() {
    Arith a;
    if constexpr (kFixpt) {
        a.in = inView;
        a.coeff = coeffView;
        a.outBuff = outBuffView;
        a.taps = tapStatesView;
        a.partial = partialStatesView;
        a.sums = sumsView;
        a.scratch = accScratch;
        a.out = outView;
    } else {
        auto data = [](auto* view) { return view ? view->data : nullptr; };
        a.in = data(inView);
        a.coeff = data(coeffView);
        a.outBuff = data(outBuffView);
        a.taps = data(tapStatesView);
        a.partial = data(partialStatesView);
        a.sums = data(sumsView);
        a.scratch = data(accScratch);
        a.out = data(outView);
        a.bulk = bulk_.streams.empty() ? nullptr : &bulk_;
    }
    return a;
}

template <class In, class Coeff, class Out>
FIRDnSFcnCache<In, Coeff, Out>::~FIRDnSFcnCache() {
    if constexpr (kFixpt) {
        // The logs of the values that share a role name are gathered into
        // the first one before the values go.
        FixptLogMap logs;
        mergeMinMaxLogs(inView, logs, false);
        mergeMinMaxLogs(coeffView, logs, false);
        if (algorithm == 1) {
            mergeMinMaxLogs(tapStatesView, logs, false);
        } else if (algorithm == 2) {
            mergeMinMaxLogs(partialStatesView, logs, false);
            mergeMinMaxLogs(accScratch, logs, true);
        }
        mergeMinMaxLogs(sumsView, logs, true);
        mergeMinMaxLogs(outBuffView, logs, true);
        mergeMinMaxLogs(outView, logs, true);
        for (KRNDSPFixpt::Fixpt* v :
             {inView, outBuffView, coeffView, tapStatesView, sumsView, partialStatesView, accScratch, outView})
            delete v;
    } else if constexpr (!kWords) {
        auto release = [](auto* view) {
            if (!view) return;
            if (view->owns) delete[] view->data;
            delete view;
        };
        release(inView);
        release(outBuffView);
        release(coeffView);
        release(tapStatesView);
        release(sumsView);
        release(partialStatesView);
        release(accScratch);
        release(outView);
    }
}

}  // namespace decim

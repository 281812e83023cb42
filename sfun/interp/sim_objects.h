// The simulation objects of the FIR interpolation block: one class template
// over the values of the input, the coefficients and the output (host
// floating-point buffer records KRNDSPFixpt::Fltpt<T>, the host's
// fixed-point values, or, for a fixed-point block without logging, none:
// WordsViews, the arithmetic then on the buffers' words), made at
// work-width time without storage, bound to the simulator's buffers by
// start and stepped by outputs() at every input hit.
// The step-to-step state lives in the work vectors: the delay lines with
// TapDelayIndex and, multirate, OutBuff with wrtBufIdx.
#pragma once

#include <cstdint>
#include <type_traits>

#include "block_services.h"
#include "filter_block.h"
#include "fixpt.h"
#include "fixpt_log_merge.h"
#include "interp/fixpt_kernels.h"
#include "interp/interp_settings.h"
#include "interp/kernels.h"
#include "interp/word_kernels.h"

namespace interp {

// The element type a value holds and the arithmetic of the step.
template <class In, class Coeff, class Out>
struct ValueArith;
template <class X, class C, class Y>
struct ValueArith<KRNDSPFixpt::Fltpt<X>, KRNDSPFixpt::Fltpt<C>, KRNDSPFixpt::Fltpt<Y>> {
    using Arith = FloatArith<X, C, Y>;
};
template <>
struct ValueArith<KRNDSPFixpt::Fixpt, KRNDSPFixpt::Fixpt, KRNDSPFixpt::Fixpt> {
    using Arith = FixptArith;
};
// The value type of the words instance: its values stay null; start
// resolves its arithmetic from the records, with the buffers' addresses.
struct WordsViews {};
template <>
struct ValueArith<WordsViews, WordsViews, WordsViews> {
    using Arith = WordsArith;
};
struct WordsState {
    KRNDSPFixpt::DSPDataAttributesHandle in, coeff, acc, out;
    WordsArith arith;
};

// Points a value without storage of its own at the simulator's buffer.
template <class T>
void bindValue(KRNDSPFixpt::Fltpt<T>* v, const void* data) {
    if (!v->owns) v->data = static_cast<T*>(const_cast<void*>(data));  // inputs are only read
}
inline void bindValue(KRNDSPFixpt::Fixpt* v, const void* data) {
    if (!v->ownsStorage()) v->attach(data);
}
inline void bindValue(KRNDSPFixpt::Fixpt* v, void* data) {
    if (!v->ownsStorage()) v->attach(data);
}

template <class T>
void deleteValue(KRNDSPFixpt::Fltpt<T>* v) {
    if (!v) return;
    if (v->owns) delete[] v->data;
    delete v;
}
inline void deleteValue(KRNDSPFixpt::Fixpt* v) { delete v; }
inline void deleteValue(WordsViews*) {}

template <class In, class Coeff, class Out>
class UpFIRSFcnCache : public DSPSFcnCache {
public:
    using Arith = typename ValueArith<In, Coeff, Out>::Arith;
    static constexpr bool kFixpt = std::is_same<In, KRNDSPFixpt::Fixpt>::value;
    static constexpr bool kWords = std::is_same<In, WordsViews>::value;

    // Takes the five values (the accumulator owns its element).
    UpFIRSFcnCache(In* in, Coeff* coef, Out* out, In* tap0, Out* acc, const UpFIRSizes& z)
        : inArray(in), coefArray(coef), outArray(out), tap0Array(tap0), accumulator(acc), size(z) {}
    UpFIRSFcnCache(const UpFIRSFcnCache&) = delete;
    UpFIRSFcnCache& operator=(const UpFIRSFcnCache&) = delete;
    ~UpFIRSFcnCache() override;

    // Binds the values and the index work vectors once; resets nothing (the
    // initial conditions set the work vectors).
    void start(sysobj::SysObjAdaptorSFun* S) override {
        if constexpr (kWords) {
            startWords(S);
        } else {
            bindValue(inArray, sysobj::ssGetInputPortSignal(S, 0));
            bindValue(coefArray, static_cast<const void*>(KRNSimCommon::GetRTPDataPtr(S, RTP_FILTER_COEFF)));
            bindValue(tap0Array, sysobj::ssGetDWork(S, DW_TAP_DELAY_BUFF));
            tapIdx = static_cast<int32_t*>(sysobj::ssGetDWork(S, DW_TAP_DELAY_INDEX));
            if (size.isMultirate) {
                bindValue(outArray, sysobj::ssGetDWork(S, DW_OUT_BUFF));
                outIdx = static_cast<uint8_t*>(sysobj::ssGetDWork(S, DW_WRT_BUF_IDX));
            } else {
                bindValue(outArray, sysobj::ssGetOutputPortSignal(S, 0));
            }
        }
    }

    void outputs() override {
        auto&& a = arith();
        interpolate(a, size, tapIdx, outIdx);
    }

    In* inArray;
    Coeff* coefArray;
    Out* outArray;
    In* tap0Array;
    Out* accumulator;
    int32_t* tapIdx = nullptr;
    uint8_t* outIdx = nullptr;  // multirate only
    UpFIRSizes size;
    std::conditional_t<kWords, WordsState, std::nullptr_t> words{};  // the words instance's records and arithmetic

private:
    // The words instance binds its arithmetic to the buffers.
    void startWords(sysobj::SysObjAdaptorSFun* S) {
        if constexpr (kWords) {
            tapIdx = static_cast<int32_t*>(sysobj::ssGetDWork(S, DW_TAP_DELAY_INDEX));
            void* outData = sysobj::ssGetOutputPortSignal(S, 0);
            if (size.isMultirate) {
                outData = sysobj::ssGetDWork(S, DW_OUT_BUFF);
                outIdx = static_cast<uint8_t*>(sysobj::ssGetDWork(S, DW_WRT_BUF_IDX));
            }
            const WordsSetup setup = {{&words.in, &words.coeff, &words.acc, &words.out},
                                      sysobj::ssGetInputPortSignal(S, 0),
                                      KRNSimCommon::GetRTPDataPtr(S, RTP_FILTER_COEFF),
                                      sysobj::ssGetDWork(S, DW_TAP_DELAY_BUFF),
                                      outData,
                                      sysobj::ssGetDWorkWidth(S, DW_TAP_DELAY_BUFF),
                                      size.polyphaseFiltLen};
            WordsArith::make(setup, &words.arith);  // the types were checked when the object was made
        }
    }

    decltype(auto) arith() {
        if constexpr (kWords) {
            return (words.arith);
        } else {
            return views();
        }
    }
    Arith views() {
        Arith a;
        if constexpr (kFixpt) {
            a.in = inArray;
            a.coeff = coefArray;
            a.out = outArray;
            a.taps = tap0Array;
            a.acc = accumulator;
        } else {
            a.in = inArray->data;
            a.coeff = coefArray->data;
            a.out = outArray->data;
            a.taps = tap0Array->data;
        }
        return a;
    }
};

template <class In, class Coeff, class Out>
UpFIRSFcnCache<In, Coeff, Out>::~UpFIRSFcnCache() {
    if constexpr (kFixpt) {
        // The logs of the values that share a role name are gathered into
        // the first one before the values go; single rate the output value
        // is the port's, whose record is not merged.
        FixptLogMap logs;
        mergeMinMaxLogs(inArray, logs, false);
        mergeMinMaxLogs(coefArray, logs, false);
        mergeMinMaxLogs(tap0Array, logs, false);
        mergeMinMaxLogs(accumulator, logs, true);
        if (size.isMultirate) mergeMinMaxLogs(outArray, logs, true);
    }
    deleteValue(inArray);
    deleteValue(outArray);
    deleteValue(coefArray);
    deleteValue(tap0Array);
    deleteValue(accumulator);
}

}  // namespace interp

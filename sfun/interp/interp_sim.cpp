// The factory of the FIR interpolation block's simulation object: fills the
// user-data record and makes the object of the data types in use, at
// work-width time, before the simulator's buffers exist (start binds them).
#include <complex>
#include <cstdint>

#include "block_framework.h"
#include "catalog/block_messages.h"
#include "block_services.h"
#include "filter_attributes.h"
#include "fixpt.h"
#include "interp/interp_settings.h"
#include "interp/sim_objects.h"
#include "interp/upfir_record.h"

using namespace sysobj;
using namespace KRNSimCommon;
using KRNDSPFixpt::DSPDataAttributesHandle;
using KRNDSPFixpt::Fixpt;
using KRNDSPFixpt::FixptFactory;
using KRNDSPFixpt::Fltpt;

namespace {

namespace fragment = dspshared::systemmessagefragment;

interp::UpFIRSizes sizesOf(const UpFIRUserData& r) {
    interp::UpFIRSizes z;
    z.numChans = r.numChans;
    z.inFrameSize = r.inFrameSize;
    z.iFactor = r.iFactor;
    z.polyphaseFiltLen = r.polyphaseFiltLen;
    z.halfBuffLen = r.halfBuffLen;
    z.isMultirate = r.isMultirate;
    return z;
}

// Elements of the output value: OutBuff multirate, else the output port.
int32_t outCount(SysObjAdaptorSFun* S, const UpFIRUserData& r) {
    return r.isMultirate ? ssGetDWorkWidth(S, DW_OUT_BUFF) : ssGetOutputPortWidth(S, 0);
}

template <class T>
Fltpt<T>* unbound(int32_t count) {
    return new Fltpt<T>{nullptr, 0, count};
}

// The floating-point object of one element-type combination.
template <class X, class C, class Y>
void createUpFIRCache(UpFIRUserData* r) {
    SysObjAdaptorSFun* S = r->block;
    r->cache = new interp::UpFIRSFcnCache<Fltpt<X>, Fltpt<C>, Fltpt<Y>>(
        unbound<X>(ssGetInputPortWidth(S, 0)), unbound<C>(GetRTPNumElements(S, RTP_FILTER_COEFF)),
        unbound<Y>(outCount(S, *r)), unbound<X>(ssGetDWorkWidth(S, DW_TAP_DELAY_BUFF)),
        new Fltpt<Y>{new Y[1](), 1, 1}, sizesOf(*r));
}

using cd = std::complex<double>;
using cf = std::complex<float>;
// By type index t = (single * 2 + input complex) * 2 + coefficients complex.
void (*const kCreators[8])(UpFIRUserData*) = {
    createUpFIRCache<double, double, double>, createUpFIRCache<double, cd, cd>,
    createUpFIRCache<cd, double, cd>,         createUpFIRCache<cd, cd, cd>,
    createUpFIRCache<float, float, float>,    createUpFIRCache<float, cf, cf>,
    createUpFIRCache<cf, float, cf>,          createUpFIRCache<cf, cf, cf>,
};

// The object over the host's fixed-point values: for fixed-point input, and
// for floating input with min/max logging (the values then compute in the
// input's floating type and only log). Leaves the record without an object
// when a length rule reports an error.
void createFixptCache(SysObjAdaptorSFun* S, UpFIRUserData* r, bool outComplex) {
    FixptLengths prod, acc;
    if (!objectLengths(S, kInterpFixpt, prod, acc)) return;
    const DSPDataAttributesHandle accRec = accumulatorAttributes(S, kInterpFixpt, prod, acc, outComplex);
    // Lengths 0: the block's product and accumulator settings apply; a role
    // of floating type takes wrap and floor.
    const DSPDataAttributesHandle inRec = attribsFromInput<attribsFromSettings>(
        S, 0, "Input", 0u, 0, 0u, 0, "Product output", "Accumulator", FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR);
    const DSPDataAttributesHandle outRec = attribsFromOutput<attribsFromSettings>(
        S, 0, "Output", 0u, 0, 0u, 0, "Product output", "Accumulator", FXP_OVERFLOW_MODE_WRAP, FXP_ROUNDING_FLOOR,
        int(OVERRIDE_2));
    const DSPDataAttributesHandle coefRec = attribsFromRTP<attribsFromSettings>(
        S, RTP_FILTER_COEFF, "Coefficients", 0u, 0, 0u, 0, "Product output", "Accumulator", FXP_OVERFLOW_MODE_WRAP,
        FXP_ROUNDING_FLOOR, int(OVERRIDE_2));
    // Without a log to keep, the arithmetic runs on the buffers' words (its
    // types are checked now, its buffers bound at start).
    const interp::WordsSetup types = {{&inRec, &coefRec, &accRec, &outRec}, nullptr, nullptr, nullptr, nullptr, 0, 0};
    interp::WordsArith check;
    if (interp::WordsArith::make(types, &check)) {
        using Words = interp::WordsViews;
        auto* o = new interp::UpFIRSFcnCache<Words, Words, Words>(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                  sizesOf(*r));
        o->words.in = inRec;
        o->words.coeff = coefRec;
        o->words.acc = accRec;
        o->words.out = outRec;
        r->cache = o;
        return;
    }
    Fixpt* accumulator = FixptFactory::createFixpt(accRec, 1, 0);
    Fixpt* in = FixptFactory::createFixpt(inRec, nullptr, ssGetInputPortWidth(S, 0));
    Fixpt* tap0 = FixptFactory::createFixpt(inRec, nullptr, ssGetDWorkWidth(S, DW_TAP_DELAY_BUFF));
    Fixpt* out = FixptFactory::createFixpt(outRec, nullptr, outCount(S, *r));
    Fixpt* coef = FixptFactory::createFixpt(coefRec, nullptr, GetRTPNumElements(S, RTP_FILTER_COEFF));
    r->cache = new interp::UpFIRSFcnCache<Fixpt, Fixpt, Fixpt>(in, coef, out, tap0, accumulator, sizesOf(*r));
}

int32_t clampToInt32(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

void createUpFIRSFcnCache(SysObjAdaptorSFun* S) {
    const int* inDims = ssGetInputPortDimensions(S, 0);
    const int inNumDims = ssGetInputPortNumDimensions(S, 0);
    const int rows = inDims && inNumDims >= 1 ? inDims[0] : 0;
    const int cols = isInputOriented(S, 0) && inDims && inNumDims >= 2 ? inDims[1] : 1;
    const int64_t inWidth = int64_t(rows) * cols;
    const int* outDims = ssGetOutputPortDimensions(S, 0);
    const int outRows = outDims && ssGetOutputPortNumDimensions(S, 0) >= 1 ? outDims[0] : 0;
    const bool frameBased = isFrameBased(S);
    int numCoeffs = 0;
    {
        dspParam coeffs(S, PRODUCT_PREFIX_0, PRM_COEFFS, fragment::mapBlkFIRFilterCoefficients());
        if (coeffs.isValid()) numCoeffs = coeffs->getNumberOfElements();
    }
    const int32_t L = getInterpolationFactor(S);
    const bool coefComplex = GetRTPIsComplex(S, RTP_FILTER_COEFF);
    const bool inComplex = ssGetInputPortComplexSignal(S, 0) == 1;
    const bool outComplex = inComplex || coefComplex;
    const int outType = ssGetOutputPortDataType(S, 0);

    ssSetUserData(S, kdCalloc(S, 1, sizeof(UpFIRUserData)));
    UpFIRUserData* r = upFIRUserData(S);
    r->isMultirate = isMultirate(S);
    r->numChans = clampToInt32(frameBased ? cols : inWidth);
    r->inFrameSize = frameBased ? rows : 1;
    r->outFrameSize = frameBased ? outRows : 1;
    r->iFactor = L;
    // The checks keep L >= 1 and the input non-empty; a record of other
    // sizes still divides by nothing.
    r->polyphaseFiltLen = L > 0 ? numCoeffs / L : 0;
    r->halfBuffLen = clampToInt32(L > 0 ? L * inWidth : 0);
    r->outElemBytes = ssGetDataTypeSize(S, outType) * (outComplex ? 2 : 1);
    r->outFrameBytes = r->outFrameSize * r->outElemBytes;
    r->chanBuffLen = r->numChans > 0 ? r->halfBuffLen / r->numChans : 0;
    r->chanBuffBytes = r->chanBuffLen * r->outElemBytes;
    r->secondHalfSkip = r->halfBuffLen - r->chanBuffLen;
    r->secondHalfSkipBytes = r->secondHalfSkip * r->outElemBytes;
    r->readIdxWrap = 2 * r->chanBuffLen;
    r->block = S;

    if (isInputFloat(S, 0)) {
        FixPtMinMaxOverflowLogging logging = 3;
        ssGetMinMaxOverflowLogging(S, &logging);
        const int simMode = ssGetSimMode(S);
        if (!(logging == 1 && simMode != 2 && simMode != 3)) {
            const int single = ssGetInputPortDataType(S, 0) == SS_SINGLE ? 1 : 0;
            kCreators[(single * 2 + (inComplex ? 1 : 0)) * 2 + (coefComplex ? 1 : 0)](r);
            return;
        }
    }
    createFixptCache(S, r, outComplex);
}

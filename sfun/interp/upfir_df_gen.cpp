/*
 * Emits the body of the shared interpolation routine and describes its ten arguments in the order
 * of Arg. For each channel, generate writes every input sample into that channel's circular tap
 * buffer at the current write position. It then emits iFactor phase sums, each written to the
 * destination at a running output index. Each channel starts from the stored write position, and
 * the last channel's final position is stored back.
 */
#include "interp/upfir_df_gen.h"

using CG::CoreConstructionFacade;

namespace {

// Passed with __LINE__ to each emitted statement and local so the generated code carries its
// origin.
const char kSource[] = "upfir_df_gen.cpp";

// Arguments of the routine, in call order.
enum Arg {
    ARG_IN,           // the input frame: numChans channels of inFrameSize samples
    ARG_COEF,         // iFactor phases of polyphaseFiltLen taps
    ARG_TAPS,         // numChans circular buffers of polyphaseFiltLen samples
    ARG_OUT,          // the destination, from outIdx on
    ARG_TAP_IDX,      // the circular write position, shared by all channels
    ARG_OUT_IDX,
    ARG_NUM_CHANS,
    ARG_IN_FRAME_SIZE,
    ARG_I_FACTOR,
    ARG_POLY_LEN,
    ARG_COUNT
};

const char* const kArgNames[ARG_COUNT] = {"inArray", "coefArra",   "tap0Array",   "outArray", "tapIdx",
                                          "outIdx",  "numChans",   "inFrameSize", "iFactor",  "polyphaseFiltLen"};

// A pointer to a matrix whose size is not fixed at generation time.
CG::Type* matrixPointer(CG::Type* element) {
    return CoreConstructionFacade::pointerT(CoreConstructionFacade::staticUnknownMatrixT(element));
}

}  // namespace

UpFIR_DFGen::~UpFIR_DFGen() {}

std::string UpFIR_DFGen::buildFcnName() {
    std::string name = "UpFIR_DF";
    if (inComplex) name += "_Z";
    if (coefComplex) name += "_C";
    auto base = [](CG::Type* t) { return CG::TypeTools::scalarBase(t); };
    // A floating-point name carries only the output's symbol, so input, coefficient and
    // accumulator types do not split it.
    if (!isFixpt) return name + "_" + floatTypeSymbol(base(outType));
    return name + "_I" + fixptTypeShortName(base(inType)) + "_O" + fixptTypeShortName(base(outType)) + "_F" +
           fixptTypeShortName(base(coefType)) + "_A" + fixptTypeShortName(base(accumType)) + "_P" +
           fixptTypeShortName(base(prodType));
}

CG::Type* UpFIR_DFGen::getInputType(unsigned index) {
    switch (index) {
        case ARG_IN:
        case ARG_TAPS:
            return matrixPointer(inType);
        case ARG_COEF:
            return matrixPointer(coefType);
        case ARG_OUT:
            return matrixPointer(outType);
        case ARG_TAP_IDX:
            // Passed by pointer so the write-back at the routine's end reaches the caller's work
            // vector.
            return matrixPointer(sint32T());
        default:
            // outIdx and the four sizes are plain int32 values; an index at or past ARG_COUNT
            // yields null.
            return index < ARG_COUNT ? sint32T() : nullptr;
    }
}

std::string UpFIR_DFGen::getInputName(unsigned index) { return index < ARG_COUNT ? kArgNames[index] : ""; }

void UpFIR_DFGen::generate() {
    NumRef inArray = getInputNumRef(ARG_IN);
    NumRef coefArra = getInputNumRef(ARG_COEF);
    NumRef tap0Array = getInputNumRef(ARG_TAPS);
    NumRef outArray = getInputNumRef(ARG_OUT);
    IdxRef tapIdx = *getInputIdxRef(ARG_TAP_IDX);
    // A local copy that advances by one per output, so the caller's index does not change.
    IdxRef outIdx = getInputIdxRef(ARG_OUT_IDX);
    IdxVal numChans = getInputIdxRef(ARG_NUM_CHANS);
    IdxVal inFrameSize = getInputIdxRef(ARG_IN_FRAME_SIZE);
    IdxVal iFactor = getInputIdxRef(ARG_I_FACTOR);
    IdxVal polyphaseFiltLen = getInputIdxRef(ARG_POLY_LEN);

    CG::Type* idx = sint32T();
    IdxRef i = localIdxVar(idx, "i");
    IdxRef j = localIdxVar(idx, "j");
    IdxRef k = localIdxVar(idx, "k");
    IdxRef m = localIdxVar(idx, "m");
    IdxRef curTapIdx = localIdxVar(idx, "curTapIdx", 0, kSource, __LINE__);
    IdxRef inputIdx = localIdxVar(idx, "inputIdx", 0, kSource, __LINE__);
    IdxRef tap0Idx = localIdxVar(idx, "tap0Idx", 0, kSource, __LINE__);
    NumRef sumsArray = localNumVar(accumType, "sumsArray");

    CG::Type* accBase = CG::NumericType::cast(CG::TypeTools::scalarBase(accumType));
    // Complex when either operand is, so the zero matches the complexity of the products being
    // summed.
    const NumVal zero = inComplex || coefComplex ? complex(numConst(0, accBase), numConst(0, accBase))
                                                 : numConst(0, accBase);
    append(sumsArray = zero, kSource, __LINE__);

    // One term of the newest-to-oldest walk, then on to the next older tap
    // and the next coefficient.
    auto tapProduct = [&](const IdxRef& memIdx, const IdxRef& cffIdx) {
        append(sumsArray += tap0Array[memIdx] * coefArra[cffIdx], kSource, __LINE__);
        append(memIdx -= 1, kSource, __LINE__);
        append(cffIdx += 1, kSource, __LINE__);
    };

    beginCFor(k = 0, k < numChans, ++k, kSource, __LINE__);
    {
        // All channels consume inFrameSize samples from the same start, so they all end at the
        // same position.
        append(curTapIdx = tapIdx, kSource, __LINE__);
        beginCFor(i = 0, i < inFrameSize, ++i, kSource, __LINE__);
        {
            // Not reset between phases, so phase m reads coefficients m*P through m*P+P-1.
            IdxRef cffIdx = localIdxVar(idx, "cffIdx", 0, kSource, __LINE__);
            // tap0Idx is channel k's buffer base; memIdx points at the slot the new sample
            // overwrites.
            IdxRef memIdx = localIdxVar(idx, "memIdx", tap0Idx + curTapIdx, kSource, __LINE__);
            append(tap0Array[memIdx] = inArray[inputIdx], kSource, __LINE__);
            beginCFor(m = 0, m < iFactor, ++m, kSource, __LINE__);
            {
                // From the newest sample down to the buffer start ...
                beginCFor(j = 0, j <= curTapIdx, ++j, kSource, __LINE__);
                tapProduct(memIdx, cffIdx);
                endCFor(kSource, __LINE__);
                // ... then from the buffer end down to the oldest sample.
                append(memIdx += polyphaseFiltLen, kSource, __LINE__);
                // j keeps its value, so this run reads the remaining P-1-curTapIdx taps: offsets 3
                // and 2. It leaves memIdx back at the newest sample for the next phase.
                beginCFor(GenericVal(), j < polyphaseFiltLen, ++j, kSource, __LINE__);
                tapProduct(memIdx, cffIdx);
                endCFor(kSource, __LINE__);
                append(outArray[outIdx] = sumsArray, kSource, __LINE__);
                append(outIdx += 1, kSource, __LINE__);
                append(sumsArray = zero, kSource, __LINE__);
            }
            endCFor(kSource, __LINE__);
            // Never reset between channels: the input is read channel after channel as one
            // contiguous run.
            append(inputIdx += 1, kSource, __LINE__);
            append(curTapIdx += 1, kSource, __LINE__);
            beginIf(curTapIdx >= polyphaseFiltLen, kSource, __LINE__);
            append(curTapIdx = 0, kSource, __LINE__);
            endIf(kSource, __LINE__);
        }
        endCFor(kSource, __LINE__);
        append(tap0Idx += polyphaseFiltLen, kSource, __LINE__);
    }
    endCFor(kSource, __LINE__);
    // With zero channels the loop never runs, so the stored position becomes 0.
    append(tapIdx = curTapIdx, kSource, __LINE__);
}

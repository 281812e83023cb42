// The data-type registry of a block and the services over it.
#include <cmath>

#include "block.h"

using host::sim::detail::FixedType;
using sysobj::Port;
using sysobj::SysObjAdaptorSFun;

namespace {

// Properties of a data-type id as typeInfo decodes them; an id that neither the fixed ranges nor
// the registry resolve keeps these defaults.
struct TypeInfo {
    bool known = false;
    bool floating = false;
    bool fixed = false;  // integers 2-7 and registered types
    bool isSigned = false;
    bool slopeBias = false;
    int wordLength = 0;
    int fracLength = 0;
};

// Ids 0 and 1 are signed floating types. Ids 2 to 7 are integers in pairs of 8, 16 and 32 bits,
// with the even id of each pair signed, so 5 gives unsigned 16-bit. Id 8 is one bit wide and is
// neither fixed nor floating. Any other id is looked up in the block's fixed-point registry.
TypeInfo typeInfo(const SysObjAdaptorSFun* S, int dtype) {
    TypeInfo t;
    if (dtype == 0 || dtype == 1) {
        t.known = t.floating = t.isSigned = true;
        return t;
    }
    if (dtype >= 2 && dtype <= 7) {
        t.known = t.fixed = true;
        t.isSigned = dtype % 2 == 0;
        t.wordLength = dtype <= 3 ? 8 : dtype <= 5 ? 16 : 32;
        return t;
    }
    if (dtype == 8) {
        t.known = true;
        t.wordLength = 1;
        return t;
    }
    if (const FixedType* f = S->fixedType(dtype)) {
        t.known = t.fixed = true;
        t.isSigned = f->isSigned;
        t.slopeBias = f->slopeBias;
        t.wordLength = f->wordLength;
        t.fracLength = f->fracLength;
    }
    return t;
}

// Reports badPort under the calling service's name when the index has no port, and returns null so
// the caller can test for it.
const Port* portOf(SysObjAdaptorSFun* S, bool isInput, int p, const char* service) {
    const Port* port = S->port(isInput, p);
    if (!port) S->report("Calvora:sim:badPort", std::string(service) + ": there is no " +
                                                    (isInput ? "input" : "output") + " port " + std::to_string(p) + ".");
    return port;
}

// A missing port becomes -10, the value dspGetFixPtDataTypeIDFromAttribs also returns on failure.
// The getters below still pass it on to typeInfo after the report.
int portType(SysObjAdaptorSFun* S, bool isInput, int p, const char* service) {
    const Port* port = portOf(S, isInput, p, service);
    return port ? port->dataType : -10;
}

// Names types for messages. Ids 0 to 8 come from the table. Registered types get sfix or ufix plus
// the word length: signed 16 bits with fraction length 15 gives sfix16_En15, and fraction length
// -3 gives sfix16_E3. Slope-and-bias types get no fraction suffix.
std::string typeName(const SysObjAdaptorSFun* S, int dtype) {
    static const char* kNames[] = {"double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32", "boolean"};
    if (dtype >= 0 && dtype <= 8) return kNames[dtype];
    if (const FixedType* f = S->fixedType(dtype)) {
        std::string s = std::string(f->isSigned ? "sfix" : "ufix") + std::to_string(f->wordLength);
        if (f->slopeBias) return s + " (slope and bias)";
        if (f->fracLength > 0) s += "_En" + std::to_string(f->fracLength);
        if (f->fracLength < 0) s += "_E" + std::to_string(-static_cast<int64_t>(f->fracLength));
        return s;
    }
    return "type " + std::to_string(dtype);
}

}  // namespace

namespace sysobj {

int ssGetDataTypeSize(SysObjAdaptorSFun* S, int dtype) { return S->typeBytes(dtype); }

// Ignores both arguments and returns one shared read-only block of 32 zero bytes, aligned to 16.
const void* ssGetDataTypeZero(SysObjAdaptorSFun*, int) {
    alignas(16) static const uint8_t kZero[32] = {};
    return kZero;
}

}  // namespace sysobj

namespace KRNSimCommon {

// The word length must be 1 to 128, and at least 2 when signed, so a signed 1-bit request fails.
// On failure it reports and returns -10 without registering anything; otherwise it returns the
// registry's id for these attributes.
int dspGetFixPtDataTypeIDFromAttribs(SysObjAdaptorSFun* S, int isSigned, int wordLength, int fracLength,
                                     overrideDType) {
    if (wordLength < 1 || wordLength > 128 || (isSigned && wordLength < 2)) {
        S->report("Calvora:sim:badFixedType", "A fixed-point word length of " + std::to_string(wordLength) +
                                                  " bits is outside 1 to 128 (2 to 128 signed).");
        return -10;
    }
    FixedType t;
    t.isSigned = isSigned != 0;
    t.wordLength = wordLength;
    t.fracLength = fracLength;
    return S->registerFixed(t);
}

// Floating ids give word and fraction length 0, id 8 gives word length 1, and integers give 8, 16
// or 32 with fraction 0.
int dspGetDataTypeWordLength(SysObjAdaptorSFun* S, int dtype) { return typeInfo(S, dtype).wordLength; }
int dspGetDataTypeFracLength(SysObjAdaptorSFun* S, int dtype) { return typeInfo(S, dtype).fracLength; }
int dspGetDataTypeSignedStatus(SysObjAdaptorSFun* S, int dtype) { return typeInfo(S, dtype).isSigned ? 1 : 0; }
int dspGetInputPortWordLength(SysObjAdaptorSFun* S, int p) {
    return typeInfo(S, portType(S, true, p, "dspGetInputPortWordLength")).wordLength;
}
int dspGetInputPortFracLength(SysObjAdaptorSFun* S, int p) {
    return typeInfo(S, portType(S, true, p, "dspGetInputPortFracLength")).fracLength;
}
int dspGetInputPortSignedStatus(SysObjAdaptorSFun* S, int p) {
    return typeInfo(S, portType(S, true, p, "dspGetInputPortSignedStatus")).isSigned ? 1 : 0;
}
int dspGetOutputPortWordLength(SysObjAdaptorSFun* S, int p) {
    return typeInfo(S, portType(S, false, p, "dspGetOutputPortWordLength")).wordLength;
}
int dspGetOutputPortFracLength(SysObjAdaptorSFun* S, int p) {
    return typeInfo(S, portType(S, false, p, "dspGetOutputPortFracLength")).fracLength;
}

bool isDataTypeFixpt(SysObjAdaptorSFun* S, int dtype) { return typeInfo(S, dtype).fixed; }
// Integer ids 2 to 7 count as well, since they are fixed without slope and bias: 4 gives true,
// while 0 and 8 give false.
bool dspIsDataTypePowTwoSlopeZeroBias(SysObjAdaptorSFun* S, int dtype) {
    TypeInfo t = typeInfo(S, dtype);
    return t.fixed && !t.slopeBias;
}
bool isInputPortFixpt(SysObjAdaptorSFun* S, int p) {
    return typeInfo(S, portType(S, true, p, "isInputPortFixpt")).fixed;
}
bool isOutputPortFixpt(SysObjAdaptorSFun* S, int p) {
    return typeInfo(S, portType(S, false, p, "isOutputPortFixpt")).fixed;
}
bool isInputPortUnsignedFixpt(SysObjAdaptorSFun* S, int p) {
    TypeInfo t = typeInfo(S, portType(S, true, p, "isInputPortUnsignedFixpt"));
    return t.fixed && !t.isSigned;
}
bool isInputFloat(SysObjAdaptorSFun* S, int p) {
    return typeInfo(S, portType(S, true, p, "isInputFloat")).floating;
}
bool isOutputFloat(SysObjAdaptorSFun* S, int p) {
    return typeInfo(S, portType(S, false, p, "isOutputFloat")).floating;
}
// Compares the raw id, so a missing port (-10) gives false.
bool isInputSingle(SysObjAdaptorSFun* S, int p) { return portType(S, true, p, "isInputSingle") == 1; }
// Reads the port lists directly, so it reports nothing; ports typed -1 don't count as floating.
bool anyInputOrOutputDtypesFloat(SysObjAdaptorSFun* S) {
    for (const Port& p : S->inputs)
        if (p.dataType == 0 || p.dataType == 1) return true;
    for (const Port& p : S->outputs)
        if (p.dataType == 0 || p.dataType == 1) return true;
    return false;
}
bool isInputDynamicallyTyped(SysObjAdaptorSFun* S, int p) {
    return portType(S, true, p, "isInputDynamicallyTyped") == -1;
}
bool isOutputDynamicallyTyped(SysObjAdaptorSFun* S, int p) {
    return portType(S, false, p, "isOutputDynamicallyTyped") == -1;
}

// The guards run in order: refused service, then the propagation phase, then a requested id of 0
// or 1. The two passes make the change all-or-nothing. Pass 0 checks inputs and then outputs and
// stops at the first port set to another type, before anything is written. Pass 1 sets every port
// to dtype. With dtype 1, ports {-1, 1} both become 1, while ports {-1, 0} stay unchanged.
bool checkAndSetAllPortsToDblOrSngl(SysObjAdaptorSFun* S, int dtype) {
    if (S->refused("checkAndSetAllPortsToDblOrSngl")) return false;
    if (!S->propagating) {
        S->report("Calvora:sim:portsFixed", "checkAndSetAllPortsToDblOrSngl: port attributes are fixed once the block runs.");
        return false;
    }
    if (dtype != 0 && dtype != 1) {
        S->report("Calvora:sim:dataTypeMismatch",
                  "checkAndSetAllPortsToDblOrSngl: " + typeName(S, dtype) + " is neither double nor single.");
        return false;
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int io = 0; io < 2; ++io) {
            std::vector<Port>& ports = io == 0 ? S->inputs : S->outputs;
            for (size_t k = 0; k < ports.size(); ++k) {
                int& t = ports[k].dataType;
                if (pass == 0 && t != -1 && t != dtype) {
                    S->report("Calvora:sim:dataTypeMismatch", std::string(io == 0 ? "Input" : "Output") + " port " +
                                                                  std::to_string(k) + " is " + typeName(S, t) +
                                                                  ", not " + typeName(S, dtype) + ".");
                    return false;
                }
                if (pass == 1) t = dtype;
            }
        }
    }
    return true;
}

// The port is checked before the type is registered, so a bad index neither registers nor records.
// The six arguments are recorded as doubles only once the id is valid, and the port type is set
// last.
bool dspSetOutputPortFixpt(SysObjAdaptorSFun* S, int p, int wordLength, int fracLength, SignedStat_T isSigned,
                           overrideDType dtOverride, int last) {
    Port* port = S->output(p);
    if (!port) {
        S->report("Calvora:sim:badPort", "dspSetOutputPortFixpt: there is no output port " + std::to_string(p) + ".");
        return false;
    }
    int id = dspGetFixPtDataTypeIDFromAttribs(S, isSigned, wordLength, fracLength, dtOverride);
    if (id == -10) return false;
    S->record("dspSetOutputPortFixpt", host::sim::detail::formatArgs({double(p), double(wordLength), double(fracLength),
                                                                      double(isSigned), double(dtOverride),
                                                                      double(last)}));
    sysobj::ssSetOutputPortDataType(S, p, id);
    return true;
}

// Maps the id to a bit of mask. Ids 0 to 8 use bits 0 to 8. Registered binary-point types use bit
// 9 (signed) or 10 (unsigned), and slope-and-bias types use 13 or 14, so an unsigned
// slope-and-bias type tests bit 14. Ids with no bit are unsupported.
bool dspIsDataTypeSupported(SysObjAdaptorSFun* S, int dtype, ProductPrefix, IODirection dir, const char* portName,
                            unsigned mask, DataTypeErrorReport report) {
    TypeInfo t = typeInfo(S, dtype);
    int bit = -1;
    if (dtype >= 0 && dtype <= 8)
        bit = dtype;
    else if (t.fixed)
        bit = (t.slopeBias ? 13 : 9) + (t.isSigned ? 0 : 1);
    // bit >= 0 is tested first, so a negative value is never used as a shift count.
    bool ok = bit >= 0 && (mask >> bit) & 1u;
    // Only REPORT_DTYPE_ERROR raises a message. It names the port when portName is non-empty and
    // the direction otherwise; a null portName is passed on as an empty string.
    if (!ok && report == REPORT_DTYPE_ERROR) {
        std::string where = portName && *portName ? std::string(" on port '") + portName + "'"
                                                  : std::string(dir == INPUT_PORT ? " on an input" : " on an output");
        S->report("Calvora:sim:dataTypeNotSupported", "Data type " + typeName(S, dtype) + " is not supported" + where + ".",
                  {resource_core::MsgArg(std::string(portName ? portName : "")), resource_core::MsgArg(int64_t(dtype))});
    }
    return ok;
}

}  // namespace KRNSimCommon

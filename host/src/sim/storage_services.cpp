// Work vectors, run-time parameters, user data, block memory, modes,
// recorded settings and the code-generation writes of mdlQGW.
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "block.h"

using host::sim::detail::formatArgs;
using host::sim::detail::RunTimeParam;
using host::sim::detail::WorkVector;
using sysobj::SysObjAdaptorSFun;

namespace {

// Bounds-checks a work-vector index; an out-of-range index is reported under the calling service's
// name and null is returned, which setters treat as no-op and getters turn into a fallback value.
WorkVector* dworkOf(SysObjAdaptorSFun* S, int i, const char* service) {
    if (i >= 0 && i < static_cast<int>(S->dwork.size())) return &S->dwork[static_cast<size_t>(i)];
    S->report("Calvora:sim:badWorkVector", std::string(service) + ": there is no work vector " + std::to_string(i) + ".");
    return nullptr;
}

// Work vectors are described until their storage exists.
WorkVector* describable(SysObjAdaptorSFun* S, int i, const char* service) {
    WorkVector* w = dworkOf(S, i, service);
    // Every work-vector setter goes through here, so width, type, complexity, name and usage are
    // refused once dworkAllocated is set, because storage has already been laid out from them.
    if (w && S->dworkAllocated) {
        S->report("Calvora:sim:workVectorsFixed", std::string(service) + ": work vectors are fixed once allocated.");
        return nullptr;
    }
    return w;
}

RunTimeParam* rtpSlot(SysObjAdaptorSFun* S, int idx, const char* service) {
    // Same bounds check as dworkOf, for run-time parameter slots; an out-of-range index is
    // reported and yields null.
    if (idx >= 0 && idx < static_cast<int>(S->rtp.size())) return &S->rtp[static_cast<size_t>(idx)];
    S->report("Calvora:sim:badRunTimeParam",
              std::string(service) + ": there is no run-time parameter " + std::to_string(idx) + ".");
    return nullptr;
}

// A defined run-time parameter, or null (silently: the getters answer 0).
RunTimeParam* definedRtp(SysObjAdaptorSFun* S, int idx) {
    // Unlike rtpSlot this reports nothing, so the RTP getters can answer 0, false or -10 quietly
    // for a bad index or an undefined slot.
    if (idx < 0 || idx >= static_cast<int>(S->rtp.size())) return nullptr;
    RunTimeParam* r = &S->rtp[static_cast<size_t>(idx)];
    return r->defined ? r : nullptr;
}

// The element count of dims, or -1 when a size is negative or the count
// passes what an int holds.
int64_t countOf(const std::vector<int>& dims) {
    int64_t n = 1;
    for (int d : dims) {
        // Zero sizes skip the overflow test, which also avoids dividing by zero: {3, 4} gives 12,
        // {0, 5} gives 0, {2, -1} gives -1.
        if (d < 0) return -1;
        // n <= INT_MAX / d guarantees n * d <= INT_MAX, so the count always fits the int stored in
        // numElements.
        if (d > 0 && n > INT_MAX / d) return -1;
        n *= d;
    }
    return n;
}

std::string paramWhat(const char* name) { return "run-time parameter '" + std::string(name ? name : "") + "'"; }

// Bytes of n elements of dtype.
size_t paramBytes(const SysObjAdaptorSFun* S, int dtype, int complexity, int64_t n) {
    // Only complexity 1 doubles the size: 6 complex elements of a 4-byte type take 6 * 4 * 2 = 48
    // bytes.
    return static_cast<size_t>(n) * static_cast<size_t>(S->typeBytes(dtype)) * (complexity == 1 ? 2 : 1);
}

// A defined run-time parameter with room for its n elements.
RunTimeParam newParam(const SysObjAdaptorSFun* S, const char* name, int dtype, int complexity, std::vector<int> dims,
                      int64_t n, int dlgCount, int dlgIndex) {
    RunTimeParam r;
    r.name = name ? name : "";
    r.dataType = dtype;
    r.complex = complexity == 1;
    r.dims = std::move(dims);
    r.numElements = static_cast<int>(n);
    // A parameter made with no dialog count keeps dialogIndex -1.
    r.dialogIndex = dlgCount > 0 ? dlgIndex : -1;
    r.defined = true;
    r.data.resize(paramBytes(S, dtype, complexity, n));
    return r;
}

bool validType(SysObjAdaptorSFun* S, int dtype, const char* service) {
    // A type is known exactly when typeBytes gives a positive size; any other answer is reported
    // and refused.
    if (S->typeBytes(dtype) > 0) return true;
    S->report("Calvora:sim:badDataType", std::string(service) + ": data type " + std::to_string(dtype) + " is unknown.");
    return false;
}

// Fills run-time parameter r from dialog parameter dlg converted to dtype.
bool convertDialogParam(SysObjAdaptorSFun* S, RunTimeParam& r, int dlg, int dtype, int complexity,
                        const char* service) {
    // The dialog parameter must exist and hold an array before anything in r is touched.
    if (dlg < 0 || dlg >= static_cast<int>(S->params.size()) || !S->params[static_cast<size_t>(dlg)]) {
        S->report("Calvora:sim:badParameter",
                  std::string(service) + ": there is no dialog parameter " + std::to_string(dlg) + ".");
        return false;
    }
    const vxArray* a = S->params[static_cast<size_t>(dlg)].get();
    // A class with no element size, or a sparse array, cannot be read element by element here, so
    // it is refused.
    if (vxGetClassSize(vxGetClassID(a)) == 0 || vxIsSparse(a)) {
        S->report("Calvora:sim:badParameter",
                  std::string(service) + ": dialog parameter " + std::to_string(dlg) + " is not numeric.");
        return false;
    }
    if (!validType(S, dtype, service)) return false;
    // Complexity -1 follows the dialog value; 1 forces complex and 0 forces real, in which case
    // only the real parts are read.
    const bool cplx = complexity < 0 ? vxIsComplex(a) : complexity == 1;
    const size_t n = vxGetNumberOfElements(a);
    // Complex values are interleaved as re, im, re, im, the layout convertDoubles receives.
    std::vector<double> values(n * (cplx ? 2 : 1));
    for (size_t i = 0; i < n; ++i) {
        if (cplx) {
            values[2 * i] = host::sim::detail::arrayElement(a, false, i);
            values[2 * i + 1] = host::sim::detail::arrayElement(a, true, i);
        } else {
            values[i] = host::sim::detail::arrayElement(a, false, i);
        }
    }
    const size_t bytes = n * static_cast<size_t>(S->typeBytes(dtype)) * (cplx ? 2 : 1);
    // A defined parameter keeps its byte count: retuning a 3-element double parameter with 4
    // elements is refused, while a fresh, undefined parameter takes any size.
    if (r.defined && r.data.size() != bytes) {
        S->report("Calvora:sim:runTimeParamSize",
                  std::string(service) + ": run-time parameter '" + r.name + "' cannot change its size.");
        return false;
    }
    // Reached only after every check has passed, so a failed conversion leaves r as it was.
    r.data.resize(bytes);
    host::sim::detail::convertDoubles(*S, values.data(), n, cplx, dtype, r.data.data());
    r.dataType = dtype;
    r.complex = cplx;
    r.dims.assign(a->dims, a->dims + a->ndim);
    r.numElements = static_cast<int>(n);
    r.dialogIndex = dlg;
    r.defined = true;
    return true;
}

void registerDialogParam(SysObjAdaptorSFun* S, int dlg, int idx, const char* name, int dtype, int complexity,
                         const char* service) {
    RunTimeParam* r = rtpSlot(S, idx, service);
    if (!r) return;
    // The new parameter is built apart from the slot; the slot is replaced only when conversion
    // and storage reservation both succeed, otherwise it keeps its old value.
    RunTimeParam fresh;
    fresh.name = name ? name : "";
    fresh.fromDialog = true;
    if (!convertDialogParam(S, fresh, dlg, dtype, complexity, service) ||
        !S->reserveStorage(fresh.data.size(), paramWhat(name)))
        return;
    // The old data's bytes are returned to the block's storage count only after the new bytes are
    // reserved.
    S->releaseStorage(r->data.size());
    *r = std::move(fresh);
}

// Block memory from kdCalloc, by address, with the block that owns it and
// its size.
struct KdBlock {
    // Null when kdCalloc was called without a block; such memory is then freed without any storage
    // accounting.
    SysObjAdaptorSFun* owner;
    size_t bytes;
};
// Guards both the registry and the owning block's kdBlocks list, which kdCalloc, kdFree and
// releaseKdBlocks all change.
std::mutex gKdMutex;
std::unordered_map<void*, KdBlock>& kdBlocks() {
    // Allocated once and never deleted, so the map is never destroyed before a late kdFree can use
    // it.
    static auto* m = new std::unordered_map<void*, KdBlock>();
    return *m;
}

}  // namespace

namespace host {
namespace sim {
namespace detail {
// Frees what the block still holds from kdCalloc, reporting each block.
void releaseKdBlocks(Block* b) {
    std::lock_guard<std::mutex> g(gKdMutex);
    // Each pointer the block still lists is taken out of the registry with its bytes released,
    // freed, and reported as a leak, one report per block of memory.
    for (void* p : b->kdBlocks) {
        auto it = kdBlocks().find(p);
        if (it != kdBlocks().end()) {
            b->releaseStorage(it->second.bytes);
            kdBlocks().erase(it);
        }
        std::free(p);
        b->report("Calvora:sim:kdLeak", "A block of kdCalloc memory was not freed by the block.", {}, false);
    }
    b->kdBlocks.clear();
}
// Converts again the run-time parameters made from dialog parameter dlg.
bool reconvertDialogParam(Block* b, int dlg) {
    for (RunTimeParam& r : b->rtp)
        if (r.defined && r.fromDialog && r.dialogIndex == dlg) {
            // Converts into a copy, so a size change or bad dialog value leaves the parameter
            // untouched; copying over the existing buffer keeps the address GetRTPDataPtr handed
            // out valid.
            RunTimeParam copy = r;
            // Stops at the first failure, leaving earlier parameters from the same dialog
            // parameter already updated.
            if (!convertDialogParam(b, copy, dlg, r.dataType, r.complex ? 1 : 0, "tuning")) return false;
            std::memcpy(r.data.data(), copy.data.data(), r.data.size());
        }
    return true;
}
}  // namespace detail
}  // namespace sim
}  // namespace host

namespace sysobj {

// ---- Work vectors -------------------------------------------------------------------
bool ssSetNumDWork(SysObjAdaptorSFun* S, int n) {
    if (S->refused("ssSetNumDWork")) return false;
    // -1 is accepted and recorded in numDWorkSet but gives no vectors; any count is refused once
    // storage is allocated.
    if (n < -1 || S->dworkAllocated) {
        S->report("Calvora:sim:refused", "ssSetNumDWork: " + std::to_string(n) + " work vectors cannot be set now.");
        return false;
    }
    S->numDWorkSet = n;
    // Setting the count again discards every description made so far.
    S->dwork.assign(n > 0 ? static_cast<size_t>(n) : 0, WorkVector());
    return true;
}
int ssGetNumDWork(SysObjAdaptorSFun* S) { return static_cast<int>(S->dwork.size()); }
void ssSetDWorkWidth(SysObjAdaptorSFun* S, int i, int width) {
    if (WorkVector* w = describable(S, i, "ssSetDWorkWidth")) {
        // Negative widths are reported and leave the old width in place.
        if (width < 0) {
            S->report("Calvora:sim:badWorkVector", "ssSetDWorkWidth: a negative width for work vector " +
                                                       std::to_string(i) + ".");
            return;
        }
        w->width = width;
    }
}
void ssSetDWorkDataType(SysObjAdaptorSFun* S, int i, int dtype) {
    if (WorkVector* w = describable(S, i, "ssSetDWorkDataType"))
        if (validType(S, dtype, "ssSetDWorkDataType")) w->dataType = dtype;
}
void ssSetDWorkComplexSignal(SysObjAdaptorSFun* S, int i, int c) {
    if (WorkVector* w = describable(S, i, "ssSetDWorkComplexSignal")) w->complexity = c;
}
void ssSetDWorkName(SysObjAdaptorSFun* S, int i, const char* name) {
    if (WorkVector* w = describable(S, i, "ssSetDWorkName")) w->name = name ? name : "";
}
void ssSetDWorkUsageType(SysObjAdaptorSFun* S, int i, int usage) {
    if (WorkVector* w = describable(S, i, "ssSetDWorkUsageType")) w->usage = usage;
}
void ssSetDWorkUsedAsDState(SysObjAdaptorSFun* S, int i, int on) {
    if (WorkVector* w = describable(S, i, "ssSetDWorkUsedAsDState")) w->discreteState = on != 0;
}
int ssGetDWorkWidth(SysObjAdaptorSFun* S, int i) {
    WorkVector* w = dworkOf(S, i, "ssGetDWorkWidth");
    return w ? w->width : 0;
}
int ssGetDWorkDataType(SysObjAdaptorSFun* S, int i) {
    WorkVector* w = dworkOf(S, i, "ssGetDWorkDataType");
    // -10 answers an invalid index here and in GetRTPDTypeId; it is not a data type id.
    return w ? w->dataType : -10;
}
int ssGetDWorkComplexSignal(SysObjAdaptorSFun* S, int i) {
    WorkVector* w = dworkOf(S, i, "ssGetDWorkComplexSignal");
    return w ? w->complexity : -1;
}
const char* ssGetDWorkName(SysObjAdaptorSFun* S, int i) {
    WorkVector* w = dworkOf(S, i, "ssGetDWorkName");
    return w ? w->name.c_str() : nullptr;
}
void* ssGetDWork(SysObjAdaptorSFun* S, int i) {
    WorkVector* w = dworkOf(S, i, "ssGetDWork");
    // Null until work-vector storage is allocated, even for a valid index.
    return w && S->dworkAllocated ? host::sim::detail::storageAddress(w->data) : nullptr;
}

// ---- Run-time parameters -------------------------------------------------------------
bool ssSetNumRunTimeParams(SysObjAdaptorSFun* S, int n) {
    if (S->refused("ssSetNumRunTimeParams")) return false;
    if (n < 0) {
        S->report("Calvora:sim:refused", "ssSetNumRunTimeParams: a negative count.");
        return false;
    }
    // Resets every slot to an undefined parameter.
    S->rtp.assign(static_cast<size_t>(n), RunTimeParam());
    return true;
}
int ssGetNumRunTimeParams(SysObjAdaptorSFun* S) { return static_cast<int>(S->rtp.size()); }
void ssRegDlgParamAsRunTimeParam(SysObjAdaptorSFun* S, int dlg, int idx, const char* name, int dtype) {
    // Passes complexity -1, so the parameter follows the dialog value's own complexity.
    registerDialogParam(S, dlg, idx, name, dtype, -1, "ssRegDlgParamAsRunTimeParam");
}
void ssRegDlgParamAsRunTimeParamFull(SysObjAdaptorSFun* S, int dlg, int idx, const char* name, int dtype,
                                     int complexity) {
    // Any complexity other than 1 is treated as real.
    registerDialogParam(S, dlg, idx, name, dtype, complexity == 1 ? 1 : 0, "ssRegDlgParamAsRunTimeParamFull");
}
void ssUpdateDlgParamAsRunTimeParam(SysObjAdaptorSFun* S, int idx) {
    RunTimeParam* r = rtpSlot(S, idx, "ssUpdateDlgParamAsRunTimeParam");
    if (!r) return;
    // Only a parameter registered from a dialog parameter knows which dialog value to read again.
    if (!r->defined || !r->fromDialog) {
        S->report("Calvora:sim:badRunTimeParam", "ssUpdateDlgParamAsRunTimeParam: run-time parameter " +
                                                     std::to_string(idx) + " was not made from a dialog parameter.");
        return;
    }
    RunTimeParam copy = *r;
    // Keeps the parameter's data type and complexity; the copy keeps a failed conversion from
    // touching the live data.
    if (convertDialogParam(S, copy, r->dialogIndex, r->dataType, r->complex ? 1 : 0, "ssUpdateDlgParamAsRunTimeParam"))
        std::memcpy(r->data.data(), copy.data.data(), r->data.size());
}
void ssCreateRunTimeParamFromData(SysObjAdaptorSFun* S, const void* data, int nDims, const int* dims, int dtype,
                                  int complexity, int transformed, int dlgCount, int dlgIndex, int index,
                                  const char* name, int a12, int a13) {
    RunTimeParam* r = rtpSlot(S, index, "ssCreateRunTimeParamFromData");
    if (!r || !validType(S, dtype, "ssCreateRunTimeParamFromData")) return;
    // At least one dimension is needed; a count of zero elements is allowed with null data.
    if (nDims < 1 || !dims) {
        S->report("Calvora:sim:badDimensions", "ssCreateRunTimeParamFromData: no dimensions.");
        return;
    }
    std::vector<int> d(dims, dims + nDims);
    int64_t n = countOf(d);
    if (n < 0 || (n > 0 && !data)) {
        S->report("Calvora:sim:badDimensions", "ssCreateRunTimeParamFromData: bad dimensions or no data.");
        return;
    }
    // Storage is reserved before the parameter is built, so a refusal leaves the slot unchanged.
    if (!S->reserveStorage(paramBytes(S, dtype, complexity, n), paramWhat(name))) return;
    RunTimeParam fresh = newParam(S, name, dtype, complexity, d, n, dlgCount, dlgIndex);
    // Copies the caller's bytes as they are, already laid out in dtype with complex parts
    // interleaved.
    if (!fresh.data.empty()) std::memcpy(fresh.data.data(), data, fresh.data.size());
    S->releaseStorage(r->data.size());
    *r = std::move(fresh);
    // The arguments this host does not act on are kept only in the recorded settings.
    S->record("ssCreateRunTimeParamFromData", formatArgs({double(index), double(transformed), double(dlgCount),
                                                          double(dlgIndex), double(a12), double(a13)}));
}
void ssRegisterRunTimeParamMinMaxPrmIndices(SysObjAdaptorSFun* S, int idx, int minParam, int maxParam) {
    // Only recorded; no minimum or maximum is enforced.
    S->record("ssRegisterRunTimeParamMinMaxPrmIndices", formatArgs({double(idx), double(minParam), double(maxParam)}));
}

// ---- User data, modes, status, settings --------------------------------------------------
void ssSetUserData(SysObjAdaptorSFun* S, void* data) { S->userData = data; }
void* ssGetUserData(SysObjAdaptorSFun* S) { return S->userData; }
int ssGetSimMode(SysObjAdaptorSFun* S) { return S->simMode; }
void ssGetMinMaxOverflowLogging(SysObjAdaptorSFun* S, FixPtMinMaxOverflowLogging* mode) {
    if (mode) *mode = S->minMaxLogging;
}
// Null unless an error is pending.
const char* ssGetErrorStatus(SysObjAdaptorSFun* S) { return S->errorPending ? S->errorStatus.c_str() : nullptr; }
void ssSetErrorStatus(SysObjAdaptorSFun* S, const char* text) {
    // A null text is ignored rather than treated as clearing the error.
    if (text) S->report("Calvora:sim:blockError", text);
}
void ssSetOptions(SysObjAdaptorSFun* S, unsigned options) {
    char buf[16];
    // Records the options as eight hex digits: 5 is written as "(0x00000005)".
    std::snprintf(buf, sizeof buf, "(0x%08X)", options);
    S->record("ssSetOptions", buf);
}
void ssSetSimStateCompliance(SysObjAdaptorSFun* S, int v) { S->record("ssSetSimStateCompliance", formatArgs({double(v)})); }
void ssSetModelReferenceSampleTimeInheritanceRule(SysObjAdaptorSFun* S, int v) {
    S->record("ssSetModelReferenceSampleTimeInheritanceRule", formatArgs({double(v)}));
}
void ssSetModelReferenceNormalModeSupport(SysObjAdaptorSFun* S, int v) {
    S->record("ssSetModelReferenceNormalModeSupport", formatArgs({double(v)}));
}
void ssSupportsMultipleExecInstances(SysObjAdaptorSFun* S, bool on) {
    S->record("ssSupportsMultipleExecInstances", formatArgs({double(on)}));
}
void ssSetQGWCG(SysObjAdaptorSFun* S, int on) {
    // Besides being recorded, the flag is kept on the block as codeGenByCallback.
    S->codeGenByCallback = on != 0;
    S->record("ssSetQGWCG", formatArgs({double(on)}));
}

// ---- Code-generation writes ------------------------------------------------------------------
namespace {
// The value at p read in dtype as a double.
double valueAs(const SysObjAdaptorSFun* S, const void* p, int dtype) {
    switch (dtype) {
        // Unaligned values are read with memcpy; codes 3 and 8 are both read as one unsigned byte,
        // and an unknown code reads as 0.0.
        case 0: { double v; std::memcpy(&v, p, 8); return v; }
        case 1: { float v; std::memcpy(&v, p, 4); return v; }
        case 2: return *static_cast<const int8_t*>(p);
        case 3: case 8: return *static_cast<const uint8_t*>(p);
        case 4: { int16_t v; std::memcpy(&v, p, 2); return v; }
        case 5: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 6: { int32_t v; std::memcpy(&v, p, 4); return v; }
        case 7: { uint32_t v; std::memcpy(&v, p, 4); return v; }
        default: (void)S; return 0.0;
    }
}
}  // namespace

bool ssWriteQGWParamSettings(SysObjAdaptorSFun* S, int n, ...) {
    if (S->refused("ssWriteQGWParamSettings")) return false;
    va_list ap;
    va_start(ap, n);
    // A negative count fails without reading any argument.
    bool ok = n >= 0;
    std::vector<host::sim::QGWWrite> writes;
    for (int k = 0; ok && k < n; ++k) {
        int kind = va_arg(ap, int);
        const char* name = va_arg(ap, const char*);
        const void* value = va_arg(ap, const void*);
        int dtype = va_arg(ap, int);
        // Only kind 6 with a name, a value pointer and a dtype from 0 to 8 is accepted; reading
        // stops at the first bad setting because the types of later arguments are then unknown.
        if (kind != 6 || !name || !value || dtype < 0 || dtype > 8) {
            ok = false;
            break;
        }
        writes.push_back({"ssWriteQGWParamSettings", name, dtype, valueAs(S, value, dtype)});
    }
    va_end(ap);
    if (!ok) {
        S->report("Calvora:sim:refused", "ssWriteQGWParamSettings: a setting could not be read.");
        return false;
    }
    // All or nothing: the writes are appended only when every setting was read.
    S->qgwWrites.insert(S->qgwWrites.end(), writes.begin(), writes.end());
    return true;
}

bool ssWriteQGWNameValuePair(SysObjAdaptorSFun* S, int kind, const char* name, ...) {
    if (S->refused("ssWriteQGWNameValuePair")) return false;
    va_list ap;
    va_start(ap, name);
    bool ok = name != nullptr;
    host::sim::QGWWrite w{"ssWriteQGWNameValuePair", name ? name : "", 0, 0.0};
    // Kind 3 takes a pointer to a double and one int that is skipped; kind 8 takes a value
    // pointer, a dtype and two skipped ints.
    if (ok && kind == 3) {
        const double* value = va_arg(ap, const double*);
        (void)va_arg(ap, int);
        ok = value != nullptr;
        if (ok) w.value = *value;
    } else if (ok && kind == 8) {
        const void* value = va_arg(ap, const void*);
        int dtype = va_arg(ap, int);
        (void)va_arg(ap, int);
        (void)va_arg(ap, int);
        ok = value != nullptr && dtype >= 0 && dtype <= 8;
        if (ok) {
            w.dataType = dtype;
            w.value = valueAs(S, value, dtype);
        }
    } else {
        // Any other kind, or a null name, is refused with the same message, and nothing is
        // written.
        ok = false;
    }
    va_end(ap);
    if (!ok) {
        S->report("Calvora:sim:refused", "ssWriteQGWNameValuePair: writer kind " + std::to_string(kind) +
                                             " is not known here.");
        return false;
    }
    S->qgwWrites.push_back(w);
    return true;
}

}  // namespace sysobj

namespace KRNSimCommon {

void ConvertDTypeAndCreateRTP(SysObjAdaptorSFun* S, const double* data, int nDims, const int* dims, int srcType,
                              int complexity, int idx, const char* name, int dtype, int v, int a10, int dlgCount,
                              int dlgIndex) {
    RunTimeParam* r = rtpSlot(S, idx, "ConvertDTypeAndCreateRTP");
    if (!r || !validType(S, dtype, "ConvertDTypeAndCreateRTP")) return;
    std::vector<int> d;
    if (nDims >= 1 && dims) d.assign(dims, dims + nDims);
    int64_t n = d.empty() ? -1 : countOf(d);
    // Only source type 0 is accepted, since data is read as doubles; missing dimensions give n =
    // -1 and are reported.
    if (srcType != 0 || n < 0 || (n > 0 && !data)) {
        S->report("Calvora:sim:badRunTimeParam", "ConvertDTypeAndCreateRTP: bad data for '" +
                                                     std::string(name ? name : "") + "'.");
        return;
    }
    if (!S->reserveStorage(paramBytes(S, dtype, complexity, n), paramWhat(name))) return;
    RunTimeParam fresh = newParam(S, name, dtype, complexity, d, n, dlgCount, dlgIndex);
    // With zero elements nothing is converted, so a null data pointer is allowed.
    if (n > 0)
        host::sim::detail::convertDoubles(*S, data, static_cast<size_t>(n), fresh.complex, dtype, fresh.data.data());
    S->releaseStorage(r->data.size());
    *r = std::move(fresh);
    S->record("ConvertDTypeAndCreateRTP", formatArgs({double(idx), double(v), double(a10), double(dlgCount),
                                                      double(dlgIndex)}));
}

void ConvertDTypeAndUpdateRTP(SysObjAdaptorSFun* S, int idx, const double* data, int srcType, int v) {
    RunTimeParam* r = rtpSlot(S, idx, "ConvertDTypeAndUpdateRTP");
    if (!r) return;
    // The parameter must already be defined; its element count, data type and complexity stay as
    // they are and only the values change.
    if (!r->defined || srcType != 0 || (r->numElements > 0 && !data)) {
        S->report("Calvora:sim:badRunTimeParam",
                  "ConvertDTypeAndUpdateRTP: run-time parameter " + std::to_string(idx) + " cannot be updated.");
        return;
    }
    host::sim::detail::convertDoubles(*S, data, static_cast<size_t>(r->numElements), r->complex, r->dataType,
                                      r->data.data());
    S->record("ConvertDTypeAndUpdateRTP", formatArgs({double(idx), double(v)}));
}

void* GetRTPDataPtr(SysObjAdaptorSFun* S, int idx) {
    RunTimeParam* r = definedRtp(S, idx);
    return r ? host::sim::detail::storageAddress(r->data) : nullptr;
}
int GetRTPNumElements(SysObjAdaptorSFun* S, int idx) {
    RunTimeParam* r = definedRtp(S, idx);
    return r ? r->numElements : 0;
}
bool GetRTPIsComplex(SysObjAdaptorSFun* S, int idx) {
    RunTimeParam* r = definedRtp(S, idx);
    return r && r->complex;
}
int GetRTPDTypeId(SysObjAdaptorSFun* S, int idx) {
    RunTimeParam* r = definedRtp(S, idx);
    return r ? r->dataType : -10;
}

// ---- Block memory ----------------------------------------------------------------------------------
void* kdCalloc(SysObjAdaptorSFun* S, size_t count, size_t size) {
    // An overflowing count * size becomes SIZE_MAX, so the request is refused instead of wrapping
    // to a small size.
    const size_t bytes = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
    if (S && !S->reserveStorage(bytes, "kdCalloc memory")) return nullptr;
    // A zero-byte request still gets a 1-byte block, so the caller receives a distinct non-null
    // pointer that can be registered; it is counted as 0 bytes.
    void* p = bytes == SIZE_MAX ? nullptr : std::calloc(bytes ? bytes : 1, 1);
    if (!p) {
        if (S) {
            // Returns the bytes reserved just above, because no memory was handed out.
            S->releaseStorage(bytes);
            S->report("Calvora:nomem", "Out of memory: " + S->blockName() + " could not get " + std::to_string(bytes) +
                                           " bytes of kdCalloc memory.");
        }
        return nullptr;
    }
    std::lock_guard<std::mutex> g(gKdMutex);
    // Registered under the mutex so that kdFree and releaseKdBlocks see the block together with
    // its owner and size.
    kdBlocks()[p] = {S, bytes};
    if (S) S->kdBlocks.push_back(p);
    return p;
}

void kdFree(void* p) {
    if (!p) return;
    // The registry is updated under the lock; the memory itself is freed after the lock is
    // released.
    bool known = false;
    {
        std::lock_guard<std::mutex> g(gKdMutex);
        auto it = kdBlocks().find(p);
        if (it != kdBlocks().end()) {
            known = true;
            if (SysObjAdaptorSFun* owner = it->second.owner) {
                owner->releaseStorage(it->second.bytes);
                auto& v = owner->kdBlocks;
                for (size_t k = 0; k < v.size(); ++k)
                    if (v[k] == p) {
                        // Removes the pointer by swapping it with the last entry, so the order of
                        // the owner's list is not kept.
                        v[k] = v.back();
                        v.pop_back();
                        break;
                    }
            }
            kdBlocks().erase(it);
        }
    }
    if (known) {
        std::free(p);
        return;
    }
    // Not from kdCalloc, or freed already: leave it alone and say so.
    if (host::sim::detail::Block* b = host::sim::detail::currentBlock())
        b->report("Calvora:sim:kdFreeUnknown", "kdFree was given memory that kdCalloc did not hand out.");
}

// Only recorded; nothing else changes.
void dspEnableQGW33PlusCodeGen(SysObjAdaptorSFun* S) { S->record("dspEnableQGW33PlusCodeGen", "()"); }

}  // namespace KRNSimCommon

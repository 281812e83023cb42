// Dialog parameters: registration, popups and checkboxes, the reader and the
// checker; dspError; the block message catalog; fixed-point diagnostics.
#include <cmath>
#include <map>

#include "block.h"
#include "block_framework.h"
#include "catalog/block_messages.h"

using resource_core::MsgArg;
using sysobj::SysObjAdaptorSFun;

namespace {

// Returns the dialog parameter at index i, or nullptr when S is null or i lies outside
// 0..params.size()-1. Every reader and checker below goes through it, so a bad index becomes a
// "does not exist" failure rather than an out-of-range access.
const vxArray* paramOf(SysObjAdaptorSFun* S, int i) {
    if (!S || i < 0 || i >= static_cast<int>(S->params.size())) return nullptr;
    return S->params[static_cast<size_t>(i)].get();
}

// A parameter can be read as numbers only when it exists, its class has a nonzero element size and
// it is not sparse.
bool readable(const vxArray* a) { return a && vxGetClassSize(vxGetClassID(a)) != 0 && !vxIsSparse(a); }

// Numbers parameters from 1 for messages. Index 2 with name "Gain" gives "Parameter 3 (Gain)", and
// an empty name drops the parentheses, giving "Parameter 3".
std::string paramName(int i, const std::string& name) {
    return "Parameter " + std::to_string(i + 1) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace

namespace sysobj {

const vxArray* ssGetSFcnParam(SysObjAdaptorSFun* S, int i) { return paramOf(S, i); }
int ssGetSFcnParamsCount(SysObjAdaptorSFun* S) { return static_cast<int>(S->params.size()); }
// An index outside the tunable list is reported and ignored; any nonzero tunable value is stored
// as true.
void ssSetSFcnParamTunable(SysObjAdaptorSFun* S, int i, int tunable) {
    if (i < 0 || i >= static_cast<int>(S->tunable.size())) {
        S->report("Calvora:sim:badParameter", "ssSetSFcnParamTunable: there is no dialog parameter " +
                                                  std::to_string(i) + ".");
        return;
    }
    S->tunable[static_cast<size_t>(i)] = tunable != 0;
}

}  // namespace sysobj

namespace KRNSimCommon {

bool registerSFunctionParams(SysObjAdaptorSFun* S, int n) {
    // When S->refused(...) holds, returns false at once and leaves expectedParams unchanged.
    if (S->refused("registerSFunctionParams")) return false;
    // The expected count is stored before the comparison, so it is kept even when the given count
    // does not match.
    S->expectedParams = n;
    // Example: n = 3 with one parameter given reports the mismatch with arguments 3 and 1 and
    // returns false.
    if (n != static_cast<int>(S->params.size())) {
        const size_t given = S->params.size();
        S->report("Calvora:sim:paramCount", "The block expects " + host::countOf(n, "dialog parameter") + "; " +
                                                std::to_string(given) + (given == 1 ? " was" : " were") + " given.",
                  {MsgArg(int64_t(n)), MsgArg(int64_t(given))});
        return false;
    }
    return true;
}

bool dspIsPopupParamValid(SysObjAdaptorSFun* S, int i, int lo, int hi) {
    const vxArray* a = paramOf(S, i);
    // Only real, dense, non-empty numeric arrays qualify; a null parameter fails here too.
    bool ok = a && vxIsNumeric(a) && !vxIsComplex(a) && !vxIsSparse(a) && !vxIsEmpty(a);
    if (ok) {
        // Only the first element is read, so extra elements are not examined.
        double v = host::sim::detail::arrayElement(a, false, 0);
        // The value must be finite, whole and within lo..hi inclusive. With lo 1 and hi 3, the
        // value 2 passes, while 2.5, 4 and NaN fail.
        ok = std::isfinite(v) && v == std::floor(v) && v >= lo && v <= hi;
    }
    if (!ok)
        S->report("Calvora:param:invalidPopup",
                  paramName(i, "") + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ".",
                  {MsgArg(int64_t(i)), MsgArg(int64_t(lo)), MsgArg(int64_t(hi))});
    return ok;
}

bool dspIsCheckboxParamValid(SysObjAdaptorSFun* S, int i) {
    const vxArray* a = paramOf(S, i);
    // Unlike popups, logical arrays are accepted, but the parameter must have exactly one element.
    bool ok = a && (vxIsNumeric(a) || vxIsLogical(a)) && !vxIsComplex(a) && !vxIsSparse(a) &&
              vxGetNumberOfElements(a) == 1;
    if (ok) {
        double v = host::sim::detail::arrayElement(a, false, 0);
        // Only exactly 0 or 1 passes; 0.5 or 2 is reported.
        ok = v == 0.0 || v == 1.0;
    }
    if (!ok)
        S->report("Calvora:param:invalidCheckbox", paramName(i, "") + " must be 0 or 1.", {MsgArg(int64_t(i))});
    return ok;
}

// Reports msg under its own identifier, with its catalog text and its arguments.
void dspError(SysObjAdaptorSFun* S, const resource_core::BaseMsgID& msg) {
    S->report(msg.identifier(), host::messageText(msg), msg.args());
}

bool dspSizeFits(SysObjAdaptorSFun* S, const char* what, const std::vector<double>& sizes, int index,
                 const resource_core::BaseMsgID& fragment, const resource_core::BaseMsgID* msg) {
    // The element count is a product of doubles, so an oversized product is compared at its true
    // size rather than wrapping.
    double count = 1;
    for (double v : sizes) count *= v;
    // Example: sizes {65536, 32768} multiply to 2147483648, one past INT32_MAX, so the size is
    // reported and false returned.
    if (count <= INT32_MAX) return true;
    // Anything whose description does not start with "work vector" is treated as a port, and a
    // port's message adds the bracketed list of sizes.
    const bool port = std::string(what).rfind("work vector", 0) != 0;
    std::string sized = paramName(index, host::sim::fragmentText(fragment)) + " makes " + what;
    if (port) {
        sized += " [";
        for (size_t k = 0; k < sizes.size(); ++k) sized += (k ? " " : "") + host::sim::detail::sizeText(sizes[k]);
        sized += "]: " + host::sim::detail::sizeText(count) + " elements";
    } else {
        sized += " " + host::sim::detail::sizeText(count) + " elements long";
    }
    sized += ", more than the 2147483647 (2^31 - 1) a " + std::string(port ? "port" : "work vector") + " can hold.";
    // Without msg, the size text alone is reported under a generic identifier.
    if (!msg) {
        S->report("Calvora:sim:badDimensions", sized);
        return false;
    }
    std::string text = host::messageText(*msg);
    // The trailing period of msg's text is dropped so that ": " and the size text continue the
    // same sentence.
    if (!text.empty() && text.back() == '.') text.pop_back();
    S->report(msg->identifier(), text + ": " + sized, msg->args());
    return false;
}

// ---- Reader ------------------------------------------------------------------------------
dspVxArrayParam::dspVxArrayParam(const vxArray* a) : a_(a) {
    // Copies the dimensions as ints, clamping any above INT32_MAX to INT32_MAX. The array must be
    // non-null, which openReader ensures before constructing.
    for (size_t k = 0; k < a->ndim; ++k)
        dims_.push_back(a->dims[k] > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(a->dims[k]));
}

double dspVxArrayParam::getRealValueAsDouble(int i) {
    // An index outside the element range yields 0.0 rather than an error.
    if (i < 0 || static_cast<size_t>(i) >= vxGetNumberOfElements(a_)) return 0.0;
    return host::sim::detail::arrayElement(a_, false, static_cast<size_t>(i));
}

double dspVxArrayParam::getImagValueAsDouble(int i) {
    // A real array has no imaginary part, so it yields 0.0 for every index.
    if (i < 0 || static_cast<size_t>(i) >= vxGetNumberOfElements(a_) || !vxIsComplex(a_)) return 0.0;
    return host::sim::detail::arrayElement(a_, true, static_cast<size_t>(i));
}

namespace {
// Produces a heap-allocated reader for the parameter at index, or nullptr after a report. The
// refusal check runs before the readability check, so a refused call returns nullptr without the
// readability report.
dspParamBase* openReader(SysObjAdaptorSFun* S, int index, const std::string& name) {
    const vxArray* a = paramOf(S, index);
    if (S->refused("dspParam")) return nullptr;
    if (!readable(a)) {
        S->report("Calvora:param:invalid",
                  paramName(index, name) + (a ? " cannot be read as an array of numbers." : " does not exist."),
                  {MsgArg(name), MsgArg(int64_t(index))});
        return nullptr;
    }
    return new dspVxArrayParam(a);
}
}  // namespace

// The fragment's text serves as the parameter name in messages.
dspParam::dspParam(SysObjAdaptorSFun* S, ProductPrefix, int index, const resource_core::BaseMsgID& fragment)
    : param_(openReader(S, index, host::sim::fragmentText(fragment))) {}

// A null name is treated as empty, so messages carry no parenthesised name.
dspParam::dspParam(SysObjAdaptorSFun* S, int index, const char* name)
    : param_(openReader(S, index, name ? name : "")) {}

// ---- Checker --------------------------------------------------------------------------------
dspParamCheckerID::dspParamCheckerID() {}

void dspParamCheckerID::setRelation(int code, double bound, bool flag) {
    // Only codes 5 and 7 act, each setting the lower bound to bound with flag as its
    // inclusiveness; any other code leaves the checker unchanged.
    if (code == 5 || code == 7) {
        lower.enabled = true;
        lower.value = bound;
        lower.inclusive = flag;
    }
}

namespace {
std::string boundText(double v) {
    char buf[32];
    // %.17g prints enough digits for the double to read back exactly, so 0.1 appears as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Why parameter a fails the checker, or "" when it passes.
std::string failure(const dspParamCheckerID& c, const vxArray* a) {
    // The checks run in order and the first failure is the one reported, so a sparse complex array
    // reports sparseness, not complexity.
    if (!a) return "does not exist";
    // A checker for class double accepts only doubles; any other class setting accepts any numeric
    // or logical array.
    if (c.classId == vxDOUBLE_CLASS ? !vxIsDouble(a) : !(vxIsNumeric(a) || vxIsLogical(a)))
        return c.classId == vxDOUBLE_CLASS ? "must be of class double" : "must be numeric";
    if (vxIsSparse(a)) return "must not be sparse";
    const bool cplx = vxIsComplex(a);
    if (c.realOnly && cplx) return "must be real";
    const size_t n = vxGetNumberOfElements(a);
    // An empty array passes only when any dimensions are allowed and no positive element count is
    // required; otherwise it fails here, before the shape checks.
    if (n == 0) return c.dims == dspParamCheckerID::ANY_DIMS && c.numElements <= 0 ? "" : "must not be empty";
    if (c.dims == dspParamCheckerID::SCALAR && n != 1) return "must be a scalar";
    if (c.dims == dspParamCheckerID::VECTOR) {
        int nonSingleton = 0;
        // A vector has at most one dimension above 1: 1x5 and 5x1x1 pass, while 2x3 fails.
        for (size_t k = 0; k < a->ndim; ++k) nonSingleton += a->dims[k] > 1;
        if (nonSingleton > 1) return "must be a vector";
    }
    // A negative numElements turns the count check off.
    if (c.numElements >= 0 && n != static_cast<size_t>(c.numElements))
        return "must have " + std::to_string(c.numElements) + " elements";
    for (size_t i = 0; i < n; ++i) {
        // The finiteness and integer checks cover both parts of complex elements, while the bounds
        // below test only the real part.
        for (int part = 0; part < (cplx ? 2 : 1); ++part) {
            double v = host::sim::detail::arrayElement(a, part == 1, i);
            // Any values setting other than ANY_VALUES rejects Inf and NaN. This also stops
            // INTEGER_VALUES from accepting Inf, since floor(Inf) equals Inf.
            if (c.values != dspParamCheckerID::ANY_VALUES && !std::isfinite(v)) return "must be finite";
            if (c.values == dspParamCheckerID::INTEGER_VALUES && v != std::floor(v)) return "must be integer-valued";
        }
        double v = host::sim::detail::arrayElement(a, false, i);
        if (c.lower.enabled && !(c.lower.inclusive ? v >= c.lower.value : v > c.lower.value))
            return std::string("must be ") + (c.lower.inclusive ? ">= " : "> ") + boundText(c.lower.value);
        if (c.upper.enabled && !(c.upper.inclusive ? v <= c.upper.value : v < c.upper.value))
            return std::string("must be ") + (c.upper.inclusive ? "<= " : "< ") + boundText(c.upper.value);
    }
    return "";
}
}  // namespace

bool dspParamCheckerID::check(SysObjAdaptorSFun* S, int index, const resource_core::BaseMsgID& fragment,
                              paramErrorMode mode, paramCheckCondition) {
    // The unnamed condition argument is not used.
    std::string why = failure(*this, paramOf(S, index));
    if (why.empty()) return true;
    // In any other mode, a failure returns false without a report.
    if (mode == PARAM_REPORT_ERROR) {
        std::string name = host::sim::fragmentText(fragment);
        S->report("Calvora:param:checkFailed", paramName(index, name) + " " + why + ".", {MsgArg(name), MsgArg(why)});
    }
    return false;
}

dspParamCheckerID dspGetWordLengthChecker(ProductPrefix, int lo, int hi) {
    dspParamCheckerID c;
    // A word length must be a real, integer-valued scalar within lo..hi inclusive.
    c.realOnly = true;
    c.dims = dspParamCheckerID::SCALAR;
    c.values = dspParamCheckerID::INTEGER_VALUES;
    c.lower = {true, double(lo), true};
    c.upper = {true, double(hi), true};
    return c;
}

dspParamCheckerID dspGetFracLengthChecker(ProductPrefix) {
    // Works like the word-length checker but has no bounds, so any real whole number passes,
    // negative ones included.
    dspParamCheckerID c;
    c.realOnly = true;
    c.dims = dspParamCheckerID::SCALAR;
    c.values = dspParamCheckerID::INTEGER_VALUES;
    return c;
}

}  // namespace KRNSimCommon

// ---- Catalog --------------------------------------------------------------------------------
namespace host {
namespace sim {

const std::vector<std::string>& blockMessageCatalog() {
    // Built once on the first call and kept for the program's lifetime.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> v;
// Each list lambda appends its prefix plus the given name to v, so the message-list macros yield
// full identifiers such as "dsp:system:" followed by the name.
#define CALVORA_LIST(ns) [&](const char* name) { v.push_back(std::string(ns) + name); }
        auto vision = CALVORA_LIST("vision:system:");
        auto dsp = CALVORA_LIST("dsp:system:");
        auto shared = CALVORA_LIST("dspshared:system:");
        auto fragment = CALVORA_LIST("dspshared:systemmessagefragment:");
#undef CALVORA_LIST
#define CALVORA_ADD_VISION(name) vision(#name);
#define CALVORA_ADD_DSP(name) dsp(#name);
#define CALVORA_ADD_SHARED(name) shared(#name);
// Fragment texts are ignored here; only identifiers enter the catalog.
#define CALVORA_ADD_FRAGMENT(name, text) fragment(#name);
        CALVORA_VISION_SYSTEM_MESSAGES(CALVORA_ADD_VISION)
        CALVORA_DSP_SYSTEM_MESSAGES(CALVORA_ADD_DSP)
        dsp("inFltWdLenMismatch");
        dsp("inFltFraLenMismatch");
        CALVORA_DSPSHARED_SYSTEM_MESSAGES(CALVORA_ADD_SHARED)
        shared("sgnFixptWdLenWrong1");
        shared("fixptFracLenNotInt1");
        CALVORA_PARAMETER_FRAGMENTS(CALVORA_ADD_FRAGMENT)
#undef CALVORA_ADD_VISION
#undef CALVORA_ADD_DSP
#undef CALVORA_ADD_SHARED
#undef CALVORA_ADD_FRAGMENT
        return v;
    }();
    return ids;
}

std::string fragmentText(const resource_core::BaseMsgID& fragment) {
    // Maps each full fragment identifier to its text, built once from the same fragment list the
    // catalog uses.
    static const std::map<std::string, std::string> texts = {
#define CALVORA_FRAGMENT_TEXT(name, text) {"dspshared:systemmessagefragment:" #name, text},
        CALVORA_PARAMETER_FRAGMENTS(CALVORA_FRAGMENT_TEXT)
#undef CALVORA_FRAGMENT_TEXT
    };
    auto it = texts.find(fragment.identifier());
    // An unknown identifier comes back unchanged as its own text.
    return it != texts.end() ? it->second : fragment.identifier();
}

}  // namespace sim

Diagnostic::Diagnostic(const char* id, const char* text) : HostError(id, text) {}

}  // namespace host

void kdsvThrowIExceptionFromDiagnostic(kdsvDiagnosticImpl*& d, void*) {
    // With a null d, a generic identifier and text are used.
    std::string id = d ? d->id() : "Calvora:fixpt:diagnostic";
    std::string text = d ? d->text() : "A fixed-point diagnostic was raised.";
    // The strings are copied before d is deleted, and the caller's pointer is set to null so it
    // cannot be used after deletion. The function always ends by throwing host::Diagnostic.
    delete d;
    d = nullptr;
    throw host::Diagnostic(id.c_str(), text.c_str());
}

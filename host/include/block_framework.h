// Framework pieces every block module carries: the dialog-parameter reader
// and checker, the fixed-point client defaults and the diagnostic hook.
//
// The inline members are the modules' own copies; constructors, dspParam's
// reader construction, the checker's check and the value conversions of
// dspVxArrayParam are the host's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "block_services.h"
#include "msg_id.h"
#include "vx_array.h"
#include "xtn_api.h"

// ---- Fixed-point client interface -------------------------------------------
struct fxpDataTypeProp;
// A diagnostic of the fixed-point services: an identifier and a text.
class HOST_API kdsvDiagnosticImpl {
public:
    kdsvDiagnosticImpl(const char* id, const char* text) : id_(id ? id : ""), text_(text ? text : "") {}
    const std::string& id() const { return id_; }
    const std::string& text() const { return text_; }

private:
    std::string id_;
    std::string text_;
};

namespace host {
// What kdsvThrowIExceptionFromDiagnostic throws; a block callback that lets
// it pass becomes the block's error.
class HOST_API Diagnostic : public HostError {
public:
    Diagnostic(const char* id, const char* text);
};
}  // namespace host

// Raises the diagnostic (it is consumed: d becomes null). Never returns.
[[noreturn]] HOST_API void kdsvThrowIExceptionFromDiagnostic(kdsvDiagnosticImpl*& d, void* context);

// The defaults of the fixed-point client; the operations without a default
// are named by this host.
class FxpCoreClientInterface {
public:
    virtual ~FxpCoreClientInterface() {}
    virtual const char* getClassName() const { return "FxpCoreClientInterface"; }
    virtual bool isNullClient() { return false; }
    virtual void handleOverflow() = 0;
    virtual void handleUnderflow() = 0;
    virtual void handleSaturation() = 0;
    virtual void handleWrap() = 0;
    virtual void handlePrecisionLoss() = 0;
    virtual void handleScaledDoublePotentialOverflow() {}
    virtual void handleScaledDoublePotentialUnderflow() {}
    virtual void reportNetScalingDiagnostic(const unsigned int*, const fxpDataTypeProp&, double, bool) {}
    virtual void handleDivideByZero() = 0;
    virtual int getNetSlopeCorrectionMethod() const { return 0; }
    virtual bool getSupportStrictSingle() const { return false; }
    virtual void initMaxSupportedWordLength() { maxSupportedWordLength = 128; }
    virtual int getRoundingMode() const = 0;
    virtual int getOverflowMode() const = 0;
    virtual void receiveDiagnosticError(kdsvDiagnosticImpl*& d) { kdsvThrowIExceptionFromDiagnostic(d, nullptr); }
    virtual int releaseFatalError() { return 0; }
    virtual void* getDiagnosticContext() = 0;

    int maxSupportedWordLength = 0;
};

namespace KRNSimCommon {

// ---- Dialog-parameter reader ------------------------------------------------------
// Abstract reader of one dialog parameter.
class dspParamBase {
public:
    virtual ~dspParamBase() {}
    virtual int getNumberOfDimensions() = 0;
    virtual const int* getDimensions() = 0;  // rows first
    virtual bool isSparse() = 0;
    virtual bool isNumeric() = 0;
    virtual bool isComplex() = 0;
    virtual bool isDouble() = 0;
    virtual bool isSingle() = 0;
    virtual bool isFixedPoint() = 0;
    virtual bool isInteger() = 0;
    virtual bool isSigned() = 0;
    virtual int getWordLength() = 0;
    virtual int getFracLength() = 0;
    virtual int getBestPrecisionFracLength(int wordLength, bool isSigned) = 0;
    virtual double getRealValueAsDouble(int i) = 0;
    virtual double getImagValueAsDouble(int i) = 0;
    // The product of the dimensions, formed in 64 bits. A count of 2^31 or
    // more does not fit an int: array error 40 is raised (it returns) and the
    // count is 0. No dimensions, or a negative size, give 0.
    virtual int getNumberOfElements() {
        const int n = getNumberOfDimensions();
        const int* d = getDimensions();
        if (n < 1 || !d) return 0;
        uint64_t count = 1;
        for (int k = 0; k < n; ++k) {
            if (d[k] <= 0) return 0;
            if (count < (uint64_t(1) << 31)) count *= static_cast<uint64_t>(d[k]);
        }
        if (count >= (uint64_t(1) << 31)) {
            vxErrMsg(40);
            return 0;
        }
        return static_cast<int>(count);
    }
};

// A reader over the parameter's array, which stays the simulator's.
class HOST_API dspVxArrayParam : public dspParamBase {
public:
    explicit dspVxArrayParam(const vxArray* a);
    ~dspVxArrayParam() override {}

    int getNumberOfDimensions() override { return static_cast<int>(dims_.size()); }
    const int* getDimensions() override {
        const_cast<vxArray*>(a_)->_complete_opaque_dimensions();
        return dims_.data();
    }
    bool isSparse() override { return vxIsSparse(a_); }
    bool isNumeric() override { return vxIsNumeric(a_); }
    // Flagged complex and holding imaginary data.
    bool isComplex() override { return vxIsComplex(a_); }
    bool isDouble() override { return vxGetClassID(a_) == vxDOUBLE_CLASS; }
    bool isSingle() override { return vxGetClassID(a_) == vxSINGLE_CLASS; }
    // Every class but double and single counts as fixed point.
    bool isFixedPoint() override { return !isDouble() && !isSingle(); }
    bool isInteger() override { return isFixedPoint(); }
    bool isSigned() override {
        switch (vxGetClassID(a_)) {
            case vxDOUBLE_CLASS:
            case vxSINGLE_CLASS:
            case vxINT8_CLASS:
            case vxINT16_CLASS:
            case vxINT32_CLASS:
            case vxINT64_CLASS:
                return true;
            default:
                return false;
        }
    }
    int getWordLength() override {
        switch (vxGetClassID(a_)) {
            case vxDOUBLE_CLASS: return 64;
            case vxSINGLE_CLASS: return 32;
            case vxINT8_CLASS:
            case vxUINT8_CLASS: return 8;
            case vxINT16_CLASS:
            case vxUINT16_CLASS: return 16;
            case vxINT32_CLASS:
            case vxUINT32_CLASS: return 32;
            case vxINT64_CLASS:
            case vxUINT64_CLASS: return 64;
            default: return 0;
        }
    }
    int getFracLength() override { return 0; }
    // The best-precision fraction length of the element of largest magnitude.
    int getBestPrecisionFracLength(int wordLength, bool isSigned) override;
    // Element i of the real (imaginary) part as a double; 0 for an index out
    // of range, and for the imaginary part of a real array.
    double getRealValueAsDouble(int i) override;
    double getImagValueAsDouble(int i) override;
    // The array's element count; 2^31 or more raises array error 40 and gives 0.
    int getNumberOfElements() override {
        size_t n = vxGetNumberOfElements(a_);
        if (n >= (size_t(1) << 31)) {
            vxErrMsg(40);
            return 0;
        }
        return static_cast<int>(n);
    }

    const vxArray* array() const { return a_; }

private:
    const vxArray* a_;
    std::vector<int> dims_;  // the array's sizes, each clamped to INT_MAX
};

// A reader handle for one callback. The reader is null when the parameter
// cannot be read (a bad index; a struct, cell, object or sparse value): the
// failure is then reported ("Calvora:param:invalid") and callers test the
// error status before using it.
class HOST_API dspParam {
public:
    dspParam(SysObjAdaptorSFun* S, ProductPrefix prefix, int index, const resource_core::BaseMsgID& fragment);
    dspParam(SysObjAdaptorSFun* S, int index, const char* name);
    ~dspParam() {
        if (param_) delete param_;
    }
    dspParam(const dspParam&) = delete;
    dspParam& operator=(const dspParam&) = delete;

    dspParamBase* get() const { return param_; }
    dspParamBase* operator->() const { return param_; }
    bool isValid() const { return param_ != nullptr; }
    // The product of every dimension but the first; 1 with fewer than two.
    int getNumberOfColumns() const {
        const int n = param_->getNumberOfDimensions();
        const int* d = param_->getDimensions();
        int64_t cols = 1;
        for (int k = 1; k < n; ++k) cols *= d[k];
        return static_cast<int>(cols);
    }

private:
    dspParamBase* param_ = nullptr;
};

// ---- Parameter checker ------------------------------------------------------------------
class dspParamCheckerBase {
public:
    virtual bool check(SysObjAdaptorSFun* S, int index, const resource_core::BaseMsgID& fragment,
                       paramErrorMode mode, paramCheckCondition condition) = 0;
    virtual ~dspParamCheckerBase() {}
};

// A checker whose failures are reported under the parameter's fragment
// ("Calvora:param:checkFailed" with the fragment's text and the reason).
// The condition fields keep their values between checks until changed.
class HOST_API dspParamCheckerID : public dspParamCheckerBase {
public:
    enum Dims { ANY_DIMS = 0, SCALAR = 1, VECTOR = 2 };  // vector: one non-singleton dimension at most
    enum Values { ANY_VALUES = 0, INTEGER_VALUES = 1, FINITE_VALUES = 2 };  // integer implies finite
    struct Bound {
        bool enabled = false;
        double value = 0.0;
        bool inclusive = true;
    };

    dspParamCheckerID();
    ~dspParamCheckerID() override {}

    // Tests dialog parameter `index` against the fields. Mode 0 reports a
    // failure on the block, mode 1 only answers.
    bool check(SysObjAdaptorSFun* S, int index, const resource_core::BaseMsgID& fragment, paramErrorMode mode,
               paramCheckCondition condition) override;

    // Relation codes 5 and 7 set a lower bound (inclusive when the flag is on).
    void setRelation(int code, double bound, bool flag);
    void clearRelation() { lower = Bound(); }

    int classId = -1;          // 6: double only; -1: any numeric class
    bool realOnly = false;
    Dims dims = ANY_DIMS;      // an empty parameter passes only ANY_DIMS
    int numElements = -1;      // -1: any count
    Values values = ANY_VALUES;
    Bound lower;
    Bound upper;
    std::vector<std::string> allowedStrings;
};

// The word-length checker: a real integer scalar in [lo, hi].
HOST_API dspParamCheckerID dspGetWordLengthChecker(ProductPrefix prefix, int lo, int hi);
// The fraction-length checker: a real integer scalar.
HOST_API dspParamCheckerID dspGetFracLengthChecker(ProductPrefix prefix);

}  // namespace KRNSimCommon

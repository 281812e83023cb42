// Filter-function frame: operand containers, conversions between host arrays
// and interleaved complex buffers, and the once-per-call choice of the
// element types a structure's channel loop runs with.
//
// How a structure plugs in (see filters/directtwo.cpp for a complete one):
//  1. Write `filterloop<O, S, C, I>` (output, state, coefficient and input
//     element types; each is T or std::complex<T>) as a plain loop over
//     channels (outer) and samples (inner).
//  2. Write `flmain<T>`: check the arguments with the fl::require* helpers
//     (they reject only calls that would read or write outside the arrays),
//     take the complexity flags with fl::anyComplex, build the container on
//     the stack, then
//         fl::dispatch(cont, [&](auto inst) {
//             using In = decltype(inst);   // In::Out, In::State, In::Coef, In::Input
//             filterloop<typename In::Out, ...>(cont.template output<typename In::Out>(),
//                                              cont.template states<typename In::State>(), ...);
//         });
//     and hand out getcpp2matY / getcpp2matZ1 (/ getcpp2matZ2) and the taps.
//  3. `XTN_EXPORT void xtnFunction(...)` calls flmain<fl::Elem>(..., fl::kBuildClass, nullptr);
//     fl::Elem is float when the sources are built as the _s twin.
// A filterloop given channels of no samples must leave every operand as it
// found it (the output is then empty): dispatch does not call it for such
// an input, however many channels it has.
//
// Ownership: interleaved copies and the complex output buffer come from
// vxCalloc and are freed by the container's destructor (also when an error
// unwinds through flmain). The real output is written straight into the
// array that getcpp2matY hands out; the real state duplicate and anything not
// handed out are reclaimed by the host when the call returns.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "vx_array.h"
#include "xtn_api.h"

// ---- Scalar tests (double versions serve both builds) -----------------------
bool isreal(double x);
bool isreal(const std::complex<double>& z);
bool isnotone(double x);
bool isnotone(const std::complex<double>& z);

namespace fl {

#if defined(CALVORA_SINGLE) && CALVORA_SINGLE
using Elem = float;
constexpr vxClassID kBuildClass = vxSINGLE_CLASS;
#else
using Elem = double;
constexpr vxClassID kBuildClass = vxDOUBLE_CLASS;
#endif

template <typename X>
struct IsComplex : std::false_type {};
template <typename X>
struct IsComplex<std::complex<X>> : std::true_type {};
template <typename X>
constexpr bool isComplexType = IsComplex<X>::value;

// Complex test of the frame: flagged complex AND imaginary data present.
inline bool isComplexArray(const vxArray* a) { return a->complexFlag && a->pi != nullptr; }
inline bool anyComplex(std::initializer_list<const vxArray*> arrays) {
    for (const vxArray* a : arrays)
        if (isComplexArray(a)) return true;
    return false;
}

// Scaling decision for a reciprocal 1/a[0] of either build and complexity:
// off only when the reciprocal is exactly one.
inline bool scalingOn(double c) { return isnotone(c); }
inline bool scalingOn(float c) { return isnotone(static_cast<double>(c)); }
inline bool scalingOn(const std::complex<double>& c) { return isnotone(c); }
inline bool scalingOn(const std::complex<float>& c) {
    return isnotone(std::complex<double>(c.real(), c.imag()));
}
// 1/a0: the real reciprocal, or the standard complex quotient (1 + 0i)/a0.
template <typename C>
inline C reciprocal(const C& a0) {
    return C(1) / a0;
}

// Element types of one filterloop instance.
template <class O, class S, class C, class I>
struct Instance {
    using Out = O;
    using State = S;
    using Coef = C;
    using Input = I;
};

// ---- Argument guards ----------------------------------------------------------
// The structures trust their caller's shapes; these reject only the calls that
// would otherwise read or write outside the arrays. All raise kArgumentError.
extern const char* const kArgumentError;
// "" for a count of one, "s" for any other: the ending of a counted noun.
const char* plural(long long n);
void requireInputs(int nrhs, int needed);
void requireClass(const vxArray* a, vxClassID cls, const char* what);
void requireElements(const vxArray* a, size_t atLeast, const char* what);
// Element count equals rows * channels (without wrapping), with at least
// minRows rows.
void requireStates(const vxArray* z, size_t channels, size_t minRows, const char* what);
// Exactly `rows` rows (when channels > 0) and rows * channels elements.
void requireStateRows(const vxArray* z, size_t channels, size_t rows, const char* what);
// A tap-index input: a non-empty real double array; returns its first value
// truncated toward zero.
double tapValue(const vxArray* tap, const char* what);
// 0 <= t < length.
void requireTapInBuffer(double t, size_t length, const char* what);
// Tap words: to a signed 32-bit integer, or through a 64-bit integer keeping
// the low 32 bits; out-of-range values saturate instead of being undefined.
int32_t tapSigned(double t);
uint32_t tapUnsigned(double t);

// ---- Conversions --------------------------------------------------------------
}  // namespace fl

// A new interleaved buffer (vxCalloc) of rows*cols elements of `a`; the
// imaginary parts are 0 unless `a` is complex.
template <typename T>
std::complex<T>* mat2cpp(const vxArray* a, size_t rows, size_t cols) {
    const size_t n = rows * cols;
    auto* buf = static_cast<std::complex<T>*>(vxCalloc(n, sizeof(std::complex<T>)));
    const T* re = static_cast<const T*>(a->pr);
    if (fl::isComplexArray(a)) {
        const T* im = static_cast<const T*>(a->pi);
        for (size_t i = 0; i < n; ++i) buf[i] = std::complex<T>(re[i], im[i]);
    } else {
        for (size_t i = 0; i < n; ++i) buf[i] = std::complex<T>(re[i], T(0));
    }
    return buf;
}

// A new complex array of the given dimensions and class, split from `buf`.
template <typename T>
vxArray* cpp2array(const std::complex<T>* buf, size_t ndim, const size_t* dims, vxClassID cls) {
    vxArray* a = vxCreateNumericArray(ndim, dims, cls, vxCOMPLEX);
    const size_t n = vxGetNumberOfElements(a);
    T* re = static_cast<T*>(a->pr);
    T* im = static_cast<T*>(a->pi);
    for (size_t i = 0; i < n; ++i) {
        re[i] = buf[i].real();
        im[i] = buf[i].imag();
    }
    return a;
}

namespace fl {
template <typename T>
vxArray* realCopy(const T* data, size_t ndim, const size_t* dims, vxClassID cls) {
    vxArray* a = vxCreateNumericArray(ndim, dims, cls, vxREAL);
    const size_t n = vxGetNumberOfElements(a);
    if (n) std::memcpy(a->pr, data, n * sizeof(T));
    return a;
}
}  // namespace fl

// ---- Operand containers ---------------------------------------------------------

// One coefficient set and one state set.
template <typename T>
class flcontMA {
public:
    using Cx = std::complex<T>;

    flcontMA(const vxArray* coeffs, const vxArray* states, vxArray* /*ignored*/, const vxArray* x,
             vxClassID cls, int coeffsComplex, int statesComplex) {
        coefCount = vxGetNumberOfElements(coeffs);
        rows = vxGetM(x);
        channels = vxGetN(x);
        ndimX = vxGetNumberOfDimensions(x);
        dimsX = vxGetDimensions(x);
        stateRows = vxGetM(states);
        ndimZ = vxGetNumberOfDimensions(states);
        dimsZ = vxGetDimensions(states);

        inputComplex = fl::isComplexArray(x);
        this->coeffsComplex = coeffsComplex;
        this->statesComplex = statesComplex;
        outputComplex = inputComplex || coeffsComplex || statesComplex;

        if (coeffsComplex)
            cCoef = mat2cpp<T>(coeffs, coefCount, 1);
        else
            rCoef = static_cast<const T*>(coeffs->pr);
        if (outputComplex) {
            cStates = mat2cpp<T>(states, stateRows, channels);
        } else {
            vxArray* dup = vxDuplicateArray(states);
            rStates = static_cast<T*>(dup->pr);
        }
        if (inputComplex)
            cIn = mat2cpp<T>(x, rows, channels);
        else
            rIn = static_cast<const T*>(x->pr);
        if (outputComplex) {
            cOut = static_cast<Cx*>(vxCalloc(rows * channels, sizeof(Cx)));
        } else {
            // Every element is written by the kernel, so no zero fill is needed.
            yArray_ = vxCreateUninitNumericArray(ndimX, dimsX, cls, vxREAL);
            rOut = static_cast<T*>(yArray_->pr);
        }
    }
    ~flcontMA() {
        vxFree(cCoef);
        vxFree(cStates);
        vxFree(cIn);
        vxFree(cOut);
    }
    flcontMA(const flcontMA&) = delete;
    flcontMA& operator=(const flcontMA&) = delete;

    // Operand pointers for the element types of one instance.
    template <class O>
    O* output() {
        if constexpr (fl::isComplexType<O>) return cOut; else return rOut;
    }
    template <class S>
    S* states() {
        if constexpr (fl::isComplexType<S>) return cStates; else return rStates;
    }
    template <class C>
    const C* coeffs() const {
        if constexpr (fl::isComplexType<C>) return cCoef; else return rCoef;
    }
    template <class I>
    const I* input() const {
        if constexpr (fl::isComplexType<I>) return cIn; else return rIn;
    }

    vxArray* getcpp2matY(vxClassID cls) {
        if (outputComplex) return cpp2array<T>(cOut, ndimX, dimsX, cls);
        if (yArray_) {
            vxArray* y = yArray_;
            yArray_ = nullptr;
            return y;
        }
        return fl::realCopy<T>(rOut, ndimX, dimsX, cls);
    }
    vxArray* getcpp2matZ1(vxClassID cls) {
        if (outputComplex) return cpp2array<T>(cStates, ndimZ, dimsZ, cls);
        return fl::realCopy<T>(rStates, ndimZ, dimsZ, cls);
    }

    int inputComplex = 0;
    int coeffsComplex = 0;
    int statesComplex = 0;
    int outputComplex = 0;
    Cx* cIn = nullptr;
    Cx* cOut = nullptr;
    Cx* cCoef = nullptr;
    Cx* cStates = nullptr;
    const T* rIn = nullptr;
    T* rOut = nullptr;
    const T* rCoef = nullptr;
    T* rStates = nullptr;
    size_t rows = 0;      // R
    size_t channels = 0;  // K
    size_t ndimX = 0;
    size_t ndimZ = 0;
    const size_t* dimsX = nullptr;
    const size_t* dimsZ = nullptr;
    size_t coefCount = 0;
    size_t stateRows = 0;

private:
    vxArray* yArray_ = nullptr;  // real output, until getcpp2matY hands it out
};

// Adds a second coefficient set and a second state set.
template <typename T>
class flcontARMA : public flcontMA<T> {
public:
    using Base = flcontMA<T>;
    using Cx = std::complex<T>;

    flcontARMA(const vxArray* coeffs, const vxArray* states, vxArray* ignored, const vxArray* x,
               vxClassID cls, int coeffsComplex, int statesComplex, const vxArray* coeffs2,
               const vxArray* states2, vxArray* /*ignored2*/)
        : Base(coeffs, states, ignored, x, cls, coeffsComplex, statesComplex) {
        ndimZ2 = vxGetNumberOfDimensions(states2);
        dimsZ2 = vxGetDimensions(states2);
        coefCount2 = vxGetNumberOfElements(coeffs2);
        stateRows2 = vxGetM(states2);
        if (coeffsComplex)
            cCoef2 = mat2cpp<T>(coeffs2, coefCount2, 1);
        else
            rCoef2 = static_cast<const T*>(coeffs2->pr);
        if (this->outputComplex) {
            cStates2 = mat2cpp<T>(states2, stateRows2, this->channels);
        } else {
            vxArray* dup = vxDuplicateArray(states2);
            rStates2 = static_cast<T*>(dup->pr);
        }
    }
    ~flcontARMA() {
        vxFree(cCoef2);
        vxFree(cStates2);
    }

    template <class S>
    S* states2() {
        if constexpr (fl::isComplexType<S>) return cStates2; else return rStates2;
    }
    template <class C>
    const C* coeffs2() const {
        if constexpr (fl::isComplexType<C>) return cCoef2; else return rCoef2;
    }

    vxArray* getcpp2matZ2(vxClassID cls) {
        if (this->outputComplex) return cpp2array<T>(cStates2, ndimZ2, dimsZ2, cls);
        return fl::realCopy<T>(rStates2, ndimZ2, dimsZ2, cls);
    }

    Cx* cCoef2 = nullptr;
    Cx* cStates2 = nullptr;
    const T* rCoef2 = nullptr;
    T* rStates2 = nullptr;
    size_t ndimZ2 = 0;
    const size_t* dimsZ2 = nullptr;
    size_t coefCount2 = 0;
    size_t stateRows2 = 0;
};

// Adds the section scale values and the per-section flags of the
// second-order-section structures (numerator as the first set, denominator
// as the second).
template <typename T>
class flcontARMASOS : public flcontARMA<T> {
public:
    using Base = flcontARMA<T>;
    using Cx = std::complex<T>;

    flcontARMASOS(const vxArray* scale, const vxArray* flagArray, const vxArray* coeffs,
                  const vxArray* states, vxArray* ignored, const vxArray* x, vxClassID cls,
                  int coeffsComplex, int statesComplex, const vxArray* coeffs2,
                  const vxArray* states2, vxArray* ignored2)
        : Base(coeffs, states, ignored, x, cls, coeffsComplex, statesComplex, coeffs2, states2,
               ignored2) {
        flagCount = vxGetM(flagArray);
        flags = static_cast<const uint8_t*>(flagArray->pr);
        // One gain per flag at most, but the scale array may hold fewer (only
        // the nonzero flags use one): convert no more values than it has.
        if (coeffsComplex) {
            const size_t present = vxGetNumberOfElements(scale);
            cScale = mat2cpp<T>(scale, flagCount < present ? flagCount : present, 1);
        }
        else {
            rScale = static_cast<const T*>(scale->pr);
        }
    }
    ~flcontARMASOS() { vxFree(cScale); }

    template <class C>
    const C* scales() const {
        if constexpr (fl::isComplexType<C>) return cScale; else return rScale;
    }

    Cx* cScale = nullptr;
    const T* rScale = nullptr;
    const uint8_t* flags = nullptr;
    size_t flagCount = 0;
};

namespace fl {

// Calls fn(Instance<O, S, C, I>{}) for the one instance the operands select;
// the first rule that holds wins. An input of channels without samples has
// nothing to filter, so fn is not called: its loop would only walk the
// channels, and an input of 0 rows has room for any number of them (a
// 0 x 1e12 input holds no data). An input without channels still goes to
// fn, which has nothing to walk then and settles the taps of that case.
template <typename T, typename Fn>
void dispatch(const flcontMA<T>& c, Fn&& fn) {
    if (c.rows == 0 && c.channels > 0) return;
    using R = T;
    using X = std::complex<T>;
    if (c.inputComplex && c.coeffsComplex)
        fn(Instance<X, X, X, X>{});
    else if (c.coeffsComplex)
        fn(Instance<X, X, X, R>{});
    else if (c.inputComplex)
        fn(Instance<X, X, R, X>{});
    else if (c.statesComplex)
        fn(Instance<X, X, R, R>{});
    else
        fn(Instance<R, R, R, R>{});
}

}  // namespace fl

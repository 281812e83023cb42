// Output-class handling of the image functions that compute a new image of a
// caller-chosen numeric class: the class-name table, the parser of the
// output-class argument, the conversion of a double result to the output
// element type, and the parallel launch of the per-element loop.
#pragma once

#include <cstdint>
#include <type_traits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include "threading_pin.h"
#include "vx_array.h"

namespace imageclass {

// Entry e names class 6 + e for e = 0..9; entry 10 is "logical". Only the
// first eight are output classes.
extern const char* const outputClassNames[11];

// Largest number of elements one piece of the parallel loop handles.
constexpr unsigned int parallelGrain = 500000;

// Returns the class id (6..13) named by the text in `name`. An unaccepted
// name, or an argument that is not text, frees the text and calls
// raiseInvalidOutputType, which must not return.
vxClassID parseOutputClass(const vxArray* name, void (*raiseInvalidOutputType)());

// Inclusive saturation bounds of the integer output classes.
template <class T> struct IntegerBounds;
template <> struct IntegerBounds<uint8_t> { static constexpr double lo = 0.0, hi = 255.0; };
template <> struct IntegerBounds<uint16_t> { static constexpr double lo = 0.0, hi = 65535.0; };
template <> struct IntegerBounds<uint32_t> { static constexpr double lo = 0.0, hi = 4294967295.0; };
template <> struct IntegerBounds<int8_t> { static constexpr double lo = -128.0, hi = 127.0; };
template <> struct IntegerBounds<int16_t> { static constexpr double lo = -32768.0, hi = 32767.0; };
template <> struct IntegerBounds<int32_t> { static constexpr double lo = -2147483648.0, hi = 2147483647.0; };

// Conversion of one double result to the output element type.
//   integers: NaN -> 0; above/below the class range -> the bound; otherwise
//             halves rounded away from zero (s + 0.5 or s - 0.5, each a
//             rounded double addition, then truncated toward zero);
//   float:    one rounding to nearest single, NaN and overflow included;
//   double:   unchanged.
// Written as selects rather than branches so that element loops vectorise.
// Clamping before rounding gives the same values as testing the bounds
// first: hi + 0.5 and lo - 0.5 truncate back to hi and lo.
//
// saturateToInt gives the integer result of an 8-, 16- or 32-bit signed or
// 8- or 16-bit unsigned class as an int32_t (it fits); loops narrow it to
// the element type in a second, integer-only step.
template <class Out>
inline int32_t saturateToInt(double s) {
    static_assert(std::is_integral_v<Out> && (std::is_signed_v<Out> || sizeof(Out) < 4), "fits in int32_t");
    constexpr double lo = IntegerBounds<Out>::lo, hi = IntegerBounds<Out>::hi;
    double r = s > hi ? hi : s;
    r = r < lo ? lo : r;
    r = s == s ? r : 0.0;  // NaN fails both comparisons above and lands here
    if constexpr (std::is_signed_v<Out>) r = r < 0.0 ? r - 0.5 : r + 0.5;
    else r = r + 0.5;
    return static_cast<int32_t>(r);
}

template <class Out>
inline Out saturateToClass(double s) {
    if constexpr (std::is_same_v<Out, double>) {
        return s;
    } else if constexpr (std::is_same_v<Out, float>) {
        return static_cast<float>(s);
    } else if constexpr (std::is_same_v<Out, uint32_t>) {
        constexpr double hi = IntegerBounds<Out>::hi;
        double r = s > hi ? hi : s;
        r = r < 0.0 ? 0.0 : r;
        r = s == s ? r : 0.0;
        return static_cast<uint32_t>(static_cast<int64_t>(r + 0.5));
    } else {
        return static_cast<Out>(saturateToInt<Out>(s));
    }
}

// How an input element is read as a double. Logical elements are read as
// bytes: any nonzero byte is true.
template <class In>
inline double widen(In x) {
    return static_cast<double>(x);
}
// Storage type used to read the elements of a logical array.
struct LogicalByte {
    uint8_t v;
};
template <>
inline double widen<LogicalByte>(LogicalByte x) {
    return x.v != 0 ? 1.0 : 0.0;
}

// Runs body over [0, n) in pieces of at most parallelGrain elements, split
// in halves (the simple partitioner), on TBB worker threads and the calling
// thread; returns when every piece is done. Each piece gets its own copy of
// body. n = 0 runs nothing.
template <class Body>
void launchParallel(unsigned int n, const Body& body) {
    if (n == 0) return;
    imagethreads::pinForParallelWork();
    // Isolated: a cancellation of an enclosing TBB algorithm on the calling
    // thread must not cut this loop short and leave output unwritten.
    tbb::task_group_context context(tbb::task_group_context::isolated);
    tbb::parallel_for(tbb::blocked_range<unsigned int>(0u, n, parallelGrain), body,
                      tbb::simple_partitioner(), context);
}

}  // namespace imageclass

// Sixteen-byte vectors of a real element type (GCC vector extension):
// lane-wise IEEE operations, the same as the scalar ones lane by lane, so
// kernels that run several independent outputs in the lanes keep each
// output's order of operations.
#pragma once

#include <cstddef>
#include <cstring>

namespace fl {

template <class T>
struct Vec {
    typedef T type __attribute__((vector_size(16)));
    static constexpr size_t lanes = 16 / sizeof(T);
    static type load(const T* p) {
        type v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(T* p, const type& v) { std::memcpy(p, &v, sizeof v); }
    static type splat(T x) {
        type v;
        for (size_t l = 0; l < lanes; ++l) v[l] = x;
        return v;
    }
};

}  // namespace fl

// Packs of channels for the filter kernels. In the all-real instance a pack
// is a 16-byte vector of the element type, whose arithmetic is lane-wise
// IEEE, so each channel in it gets exactly the operations of the scalar
// recurrence; in the other instances a pack is one value of the output type.
// Kernels run several packs side by side so that the independent channels
// overlap the latency of each channel's recurrence.
#pragma once

#include <cstddef>
#include <type_traits>

#include "flframe.h"

namespace fl {

template <class O, bool kVector>
struct PackSelect {
    using type = O;
};
template <class O>
struct PackSelect<O, true> {
    typedef O type __attribute__((vector_size(16)));
};
template <class O, class S, class C, class I>
using PackFor = typename PackSelect<O, !isComplexType<O> && std::is_same_v<O, S> && std::is_same_v<O, C> &&
                                           std::is_same_v<O, I>>::type;

// Channels in one pack.
template <class P, class O>
constexpr size_t packLanes() {
    return std::is_same_v<P, O> ? 1 : sizeof(P) / sizeof(O);
}
template <class O, class P>
inline O laneGet(const P& p, size_t i) {
    if constexpr (std::is_same_v<P, O>) return p; else return p[i];
}
template <class O, class P>
inline void laneSet(P& p, size_t i, const O& v) {
    if constexpr (std::is_same_v<P, O>) p = v; else p[i] = v;
}

// Calls block(first channel, channel count, NP) over K channels: blocks of
// four packs, the last block with the fewest packs (4, 2 or 1) that hold the
// channels left.
template <size_t LP, class Block>
void forPackBlocks(size_t K, Block&& block) {
    for (size_t k = 0; k < K;) {
        const size_t rest = K - k;
        if (rest > 2 * LP) {
            const size_t nch = rest < 4 * LP ? rest : 4 * LP;
            block(k, nch, std::integral_constant<int, 4>{});
            k += nch;
        } else if (rest > LP) {
            block(k, rest, std::integral_constant<int, 2>{});
            k += rest;
        } else {
            block(k, rest, std::integral_constant<int, 1>{});
            k += rest;
        }
    }
}

}  // namespace fl

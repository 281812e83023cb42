// Exact squared Euclidean distance transform of a feature map of any number
// of dimensions, by lower envelopes of parabolas along one dimension at a
// time (linear in the number of elements), in single precision.
#pragma once

#include <cstddef>
#include <cstdint>

namespace distance {

// f receives, for every element, the squared distance (in element units,
// unit spacing along every dimension) to the nearest feature, an element
// whose mask byte is nonzero; +Inf everywhere when there is no feature.
void transformSquared(const uint8_t* mask, float* f, const size_t* dims, size_t ndim);

// As above, and lab receives the label (from labelsIn) of the nearest
// feature, 0 everywhere when there is none. Only features with a nonzero
// label are taken as sites. A tie between sites on one line goes to the
// lower position.
void transformSquared(const uint8_t* mask, const uint32_t* labelsIn, float* f, uint32_t* lab,
                      const size_t* dims, size_t ndim);
void transformSquared(const uint8_t* mask, const uint64_t* labelsIn, float* f, uint64_t* lab,
                      const size_t* dims, size_t ndim);

}  // namespace distance

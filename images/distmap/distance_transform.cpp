#include "distance_transform.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "call_allocator.h"
#include "parallel_ranges.h"

namespace distance {
namespace {

struct NoLabel {};

// Marks an element no feature has reached yet (no site on any line so far).
constexpr float kUnreached = -1.0f;

// Lines along a strided dimension are gathered this many at a time, so that
// each cache line of the array read or written holds kBlock useful floats.
constexpr size_t kBlock = 16;

template <class L>
constexpr bool kLabelled = !std::is_same_v<L, NoLabel>;

// Stack of candidate sites of one line: value g, position h (as a float, as
// the distances are computed) and, when labelled, the site's label.
template <class L>
struct SiteStack {
    host::CallVector<float> g, h;
    host::CallVector<L> label;
    explicit SiteStack(size_t n) : g(n), h(n), label(kLabelled<L> ? n : 0) {}
};

// One line of n elements: f holds, per element, the squared distance found
// along the dimensions passed so far (kUnreached where none), and lab the
// label of that site. Afterwards every element holds the minimum over the
// line's sites s of (s - k)^2 + f[s], with the label of that site. A site is
// an element with f != kUnreached (unlabelled) or lab != 0 (labelled). A line
// without sites is left as it is.
template <class L>
void linePass(float* f, L* lab, size_t n, SiteStack<L>& st) {
    float* g = st.g.data();
    float* h = st.h.data();
    L* sl = st.label.data();
    ptrdiff_t l = -1;
    for (size_t j = 0; j < n; ++j) {
        bool site;
        if constexpr (kLabelled<L>)
            site = lab[j] != 0;
        else
            site = f[j] != kUnreached;
        if (!site) continue;
        const float w = static_cast<float>(j), gw = f[j];
        // Pop the top site while the new one and the one below it hide it
        // everywhere on the line; equality keeps it.
        while (l >= 1) {
            const float u = h[l - 1], v = h[l], gu = g[l - 1], gv = g[l];
            const float a = gv * (w - u) - gu * (w - v) - gw * (v - u);
            const float b = (w - v) * (v - u) * (w - u);
            if (!(a > b)) break;
            --l;
        }
        ++l;
        g[l] = gw;
        h[l] = w;
        if constexpr (kLabelled<L>) sl[l] = lab[j];
    }
    if (l < 0) return;
    ptrdiff_t m = 0;
    for (size_t k = 0; k < n; ++k) {
        const float kf = static_cast<float>(k);
        // Move on only when the next site is strictly nearer: ties keep the
        // site of lower position.
        while (m < l) {
            const float d0 = h[m] - kf, d1 = h[m + 1] - kf;
            if (!(d0 * d0 + g[m] > d1 * d1 + g[m + 1])) break;
            ++m;
        }
        const float d = h[m] - kf;
        f[k] = d * d + g[m];
        if constexpr (kLabelled<L>) lab[k] = sl[m];
    }
}

// The first pass over a line of n elements, straight from the mask: the
// same result as initialising the line (0 and the label at features,
// kUnreached and 0 elsewhere) and running linePass on it. Every site then
// holds 0, so each element takes its nearest feature, the lower one on a
// tie. Valid while every squared distance along the line is exact in single
// precision (n <= 4096, so d * d < 2^24): comparing the integer distances
// then makes linePass's choices, and (nearest - k)^2 + 0 in single precision
// is the integer square. In distmapfast a site is a feature with a nonzero
// label.
template <class L>
void firstPassLine(const uint8_t* mask, const L* labelsIn, float* f, L* lab, size_t n) {
    auto isSite = [&](size_t j) {
        if constexpr (kLabelled<L>)
            return mask[j] != 0 && labelsIn[j] != 0;
        else
            return mask[j] != 0;
    };
    auto take = [&](size_t k, size_t nearest, size_t dist) {
        f[k] = static_cast<float>(dist * dist);
        if constexpr (kLabelled<L>) lab[k] = labelsIn[nearest];
    };
    size_t first = 0;
    while (first < n && !isSite(first)) ++first;
    if (first == n) {  // no site: the line keeps its initial values
        for (size_t k = 0; k < n; ++k) {
            f[k] = mask[k] ? 0.0f : kUnreached;
            if constexpr (kLabelled<L>) lab[k] = mask[k] ? labelsIn[k] : L(0);
        }
        return;
    }
    for (size_t k = 0; k <= first; ++k) take(k, first, first - k);
    size_t before = first;  // the last site so far
    for (size_t s = first + 1; s < n; ++s) {
        if (!isSite(s)) continue;
        // The gap between two sites: the nearer one, the lower on a tie.
        for (size_t k = before + 1; k < s; ++k) {
            if (s - k < k - before)
                take(k, s, s - k);
            else
                take(k, before, k - before);
        }
        take(s, s, 0);
        before = s;
    }
    for (size_t k = before + 1; k < n; ++k) take(k, before, k - before);
}

// The block of a pass along a strided dimension: nb lines of len elements,
// element k of line b at lines[k * stride + b] in the array and at
// block[b * pitch + k] in the block.
template <class T>
void gatherLines(const T* lines, size_t stride, size_t len, size_t nb, T* block, size_t pitch) {
    for (size_t k = 0; k < len; ++k)
        for (size_t b = 0; b < nb; ++b) block[b * pitch + k] = lines[k * stride + b];
}
template <class T>
void scatterLines(const T* block, size_t pitch, size_t len, size_t nb, T* lines, size_t stride) {
    for (size_t k = 0; k < len; ++k)
        for (size_t b = 0; b < nb; ++b) lines[k * stride + b] = block[b * pitch + k];
}

// Work of fewer elements than this runs on the calling thread alone.
constexpr size_t kParallelElements = size_t(1) << 15;

// Elements of work in one chunk handed to a thread.
constexpr size_t kChunkElements = size_t(1) << 16;

// The line pass of every line along each dimension in turn.
template <class L>
void passes(const uint8_t* mask, const L* labelsIn, float* f, L* lab, const size_t* dims, size_t ndim, size_t total,
            size_t threads) {
    // Values of a line before any pass: 0 at features (with their labels),
    // kUnreached elsewhere. The first pass starts each line from them; an
    // array without a pass (every dimension 1) gets them here.
    auto initialise = [&](size_t i0, size_t i1) {
        for (size_t i = i0; i < i1; ++i) {
            f[i] = mask[i] ? 0.0f : kUnreached;
            if constexpr (kLabelled<L>) lab[i] = mask[i] ? labelsIn[i] : L(0);
        }
    };
    bool first = true;  // no pass has run yet
    // Dimension by dimension. A line of one element is unchanged by a pass,
    // so such dimensions are skipped; the first pass is always along lines
    // of consecutive elements.
    size_t stride = 1;
    for (size_t d = 0; d < ndim; ++d) {
        const size_t len = dims[d];
        if (len > 1 && stride == 1) {
            const bool direct = first && len <= 4096;
            imagethreads::forEachChunk(
                threads, total / len, std::max<size_t>(1, kChunkElements / len),
                [&] { return SiteStack<L>(direct ? 0 : len); },
                [&](SiteStack<L>& stack, size_t l0, size_t l1) {
                    for (size_t o = l0 * len; o < l1 * len; o += len) {
                        L* line = nullptr;
                        if constexpr (kLabelled<L>) line = lab + o;
                        const L* labelsLine = nullptr;
                        if constexpr (kLabelled<L>) labelsLine = labelsIn + o;
                        if (direct) {
                            firstPassLine<L>(mask + o, labelsLine, f + o, line, len);
                            continue;
                        }
                        if (first) initialise(o, o + len);
                        linePass<L>(f + o, line, len, stack);
                    }
                });
        } else if (len > 1) {
            // Lines of the block are held `pitch` floats apart: one cache
            // line more than the line length, so that the block's lines do
            // not all fall in the same cache sets when len is a power of two.
            const size_t pitch = len + 16;
            const size_t span = stride * len;  // elements of one hyper-slab
            const size_t blocksPerSlab = (stride + kBlock - 1) / kBlock;
            struct Scratch {
                SiteStack<L> stack;
                host::CallVector<float> blockF;
                host::CallVector<L> blockL;
            };
            imagethreads::forEachChunk(
                threads, total / span * blocksPerSlab, std::max<size_t>(1, kChunkElements / (kBlock * len)),
                [&] {
                    return Scratch{SiteStack<L>(len), host::CallVector<float>(kBlock * pitch),
                                   host::CallVector<L>(kLabelled<L> ? kBlock * pitch : 0)};
                },
                [&](Scratch& s, size_t u0, size_t u1) {
                    for (size_t u = u0; u < u1; ++u) {
                        const size_t base = u / blocksPerSlab * span, t0 = u % blocksPerSlab * kBlock;
                        const size_t nb = std::min(kBlock, stride - t0);
                        float* src = f + base + t0;
                        gatherLines(src, stride, len, nb, s.blockF.data(), pitch);
                        if constexpr (kLabelled<L>)
                            gatherLines(lab + base + t0, stride, len, nb, s.blockL.data(), pitch);
                        for (size_t b = 0; b < nb; ++b) {
                            L* line = nullptr;
                            if constexpr (kLabelled<L>) line = s.blockL.data() + b * pitch;
                            linePass<L>(s.blockF.data() + b * pitch, line, len, s.stack);
                        }
                        scatterLines(s.blockF.data(), pitch, len, nb, src, stride);
                        if constexpr (kLabelled<L>)
                            scatterLines(s.blockL.data(), pitch, len, nb, lab + base + t0, stride);
                    }
                });
        }
        if (len > 1) first = false;
        stride *= len;
    }
    if (first) initialise(0, total);
}

template <class L>
void transform(const uint8_t* mask, const L* labelsIn, float* f, L* lab, const size_t* dims, size_t ndim) {
    size_t total = 1;
    for (size_t d = 0; d < ndim; ++d) total *= dims[d];
    if (total == 0) return;
    // Every line of a pass is independent of the others, so the lines of
    // one pass are shared out over the threads; passes run one after the
    // other, each reading what the previous one left.
    const size_t threads = total < kParallelElements ? 1 : imagethreads::hostThreads();
    imagethreads::withThreads(threads, [&] { passes<L>(mask, labelsIn, f, lab, dims, ndim, total, threads); });

    // An element still unreached after every pass means there is no
    // feature at all (any feature reaches every element).
    if (f[0] == kUnreached) std::fill(f, f + total, std::numeric_limits<float>::infinity());
    if constexpr (kLabelled<L>)
        if (lab[0] == 0) std::fill(lab, lab + total, L(0));
}

}  // namespace

void transformSquared(const uint8_t* mask, float* f, const size_t* dims, size_t ndim) {
    transform<NoLabel>(mask, nullptr, f, nullptr, dims, ndim);
}
void transformSquared(const uint8_t* mask, const uint32_t* labelsIn, float* f, uint32_t* lab, const size_t* dims,
                      size_t ndim) {
    transform<uint32_t>(mask, labelsIn, f, lab, dims, ndim);
}
void transformSquared(const uint8_t* mask, const uint64_t* labelsIn, float* f, uint64_t* lab, const size_t* dims,
                      size_t ndim) {
    transform<uint64_t>(mask, labelsIn, f, lab, dims, ndim);
}

}  // namespace distance

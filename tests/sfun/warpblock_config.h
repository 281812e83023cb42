// The geometric-transform block's settings as tests write them: a
// configuration, the inputs of one step (a scene), the dialog parameters
// and the input frames that carry them to the block.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "sim_engine.h"

namespace warpblock_config {

using host::sim::Block;
using host::sim::Signal;
using host::sim::TypeSpec;

enum class Kind { Affine, Projective, Approx };
enum { WHOLE = 1, RECTS = 2, POLYGONS = 3 };
enum { NEAREST = 1, BILINEAR = 2, BICUBIC = 3 };

// A transformation in the (row, column) form the block uses: p' = L0 p +
// L1 q + L2, q' = L3 p + L4 q + L5, over W = L6 p + L7 q + L8 (0, 0, 1 when
// affine).
struct TForm {
    double L[9];
};

// A column-major array, written as a literal or sent as a signal.
struct Matrix {
    int rows, cols;
    std::vector<double> v;  // column-major
    double& at(int r, int c) { return v[size_t(c) * rows + r]; }
};

inline std::string number(double x) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

inline std::string literal(const Matrix& m) {
    std::string s = "[";
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) s += (c ? " " : "") + number(m.v[size_t(c) * m.rows + r]);
        s += r + 1 < m.rows ? "; " : "";
    }
    return s + "]";
}

template <class E>
inline Signal signalOf(const std::vector<double>& v, std::vector<int> dims, int type) {
    Signal s;
    s.type = TypeSpec::builtIn(type);
    s.dims = std::move(dims);
    s.bytes.resize(v.size() * sizeof(E));
    for (size_t k = 0; k < v.size(); ++k) {
        const E e = static_cast<E>(v[k]);
        std::memcpy(s.bytes.data() + k * sizeof(E), &e, sizeof(E));
    }
    return s;
}

inline Signal signalOf(const std::vector<double>& v, std::vector<int> dims, int type) {
    switch (type) {
        case 0: return signalOf<double>(v, std::move(dims), type);
        case 1: return signalOf<float>(v, std::move(dims), type);
        case 3: return signalOf<uint8_t>(v, std::move(dims), type);
        case 4: return signalOf<int16_t>(v, std::move(dims), type);
        default: return signalOf<int32_t>(v, std::move(dims), type);
    }
}

inline std::vector<double> valuesOf(const Signal& s) {
    std::vector<double> v;
    const int t = s.type.builtin;
    const size_t size = t == 0 ? 8 : t == 1 ? 4 : 1;
    for (size_t k = 0; k + size <= s.bytes.size(); k += size) {
        if (t == 0) {
            double d;
            std::memcpy(&d, &s.bytes[k], 8);
            v.push_back(d);
        } else if (t == 1) {
            float f;
            std::memcpy(&f, &s.bytes[k], 4);
            v.push_back(f);
        } else {
            v.push_back(s.bytes[k]);
        }
    }
    return v;
}

// ---- The block's configuration ------------------------------------------------------------

struct Config {
    int interp = NEAREST;
    Kind kind = Kind::Affine;
    int roiType = WHOLE;
    bool roiFromPort = false;
    bool tformFromPort = false;
    bool oneBased = false;
    bool single = false;
    bool vectorForm = false;  // transformations in vector form (always with several)
    std::vector<double> fill = {0.25};
    bool viewPort = false;  // output size and corner from the dialog
    int outRows = 0, outCols = 0, cornerRow = 0, cornerCol = 0;
    bool roiFlag = false, clipFlag = false;
    int roiPortType = -1;  // the region input's type; -1 the image's
    double tolerance = 1e-4;

    int base() const { return oneBased ? 1 : 0; }
    int imageType() const { return single ? 1 : 0; }
    double round(double x) const { return single ? double(float(x)) : x; }
};

// The inputs of one step, rounded to the block's types.
struct Scene {
    int rows = 0, cols = 0, planes = 1;
    std::vector<double> image;
    std::vector<TForm> tforms;
    std::vector<std::vector<double>> regions;  // rectangles (r, c, h, w) or polygons (p1, q1, ...)
};

inline Matrix transformArray(const Config& cfg, const std::vector<TForm>& tforms) {
    const bool affine = cfg.kind == Kind::Affine;
    const int n = affine ? 6 : 9, Q = int(tforms.size());
    // Logical element k at its place in one transform of each layout.
    if (!cfg.vectorForm) {
        const TForm& t = tforms[0];
        if (!cfg.oneBased) {
            Matrix m{affine ? 2 : 3, 3, {}};
            m.v.resize(size_t(m.rows) * 3);
            for (int k = 0; k < n; ++k) m.at(k / 3, k % 3) = t.L[k];
            return m;
        }
        // [x y 1]·M with x the column: M = [L4 L1 L7; L3 L0 L6; L5 L2 L8].
        Matrix m{3, affine ? 2 : 3, {}};
        m.v.resize(size_t(3) * m.cols);
        const int place[3][3] = {{4, 1, 7}, {3, 0, 6}, {5, 2, 8}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < m.cols; ++c) m.at(r, c) = t.L[place[r][c]];
        return m;
    }
    if (!cfg.oneBased) {  // one transformation per column, its matrix row by row
        Matrix m{n, Q, {}};
        m.v.resize(size_t(n) * Q);
        for (int q = 0; q < Q; ++q)
            for (int k = 0; k < n; ++k) m.at(k, q) = tforms[size_t(q)].L[k];
        return m;
    }
    // One per row, each its one-based matrix column by column.
    const int order[9] = {4, 3, 5, 1, 0, 2, 7, 6, 8};
    Matrix m{Q, n, {}};
    m.v.resize(size_t(n) * Q);
    for (int q = 0; q < Q; ++q)
        for (int k = 0; k < n; ++k) m.at(q, k) = tforms[size_t(q)].L[order[k]];
    return m;
}

inline Matrix regionArray(const Config& cfg, const std::vector<std::vector<double>>& regions) {
    const int R = int(regions.size()), n = int(regions[0].size());
    if (!cfg.oneBased) {
        Matrix m{n, R, {}};
        for (const auto& r : regions) m.v.insert(m.v.end(), r.begin(), r.end());
        return m;
    }
    // One per row, points column first, rectangles as (x, y, width, height).
    Matrix m{R, n, {}};
    m.v.resize(size_t(R) * n);
    for (int i = 0; i < R; ++i)
        for (int k = 0; k < n; ++k) m.at(i, k) = regions[size_t(i)][size_t(k ^ 1)];
    return m;
}

inline std::vector<host::Array> dialog(const Config& cfg, const Scene& scene) {
    std::vector<std::string> p(16);
    p[0] = cfg.tformFromPort ? "2" : "1";
    p[1] = cfg.tformFromPort ? (cfg.oneBased ? "[1 0; 0 1; 0 0]" : "[1 0 0; 0 1 0]")
                             : literal(transformArray(cfg, scene.tforms));
    p[2] = cfg.kind == Kind::Approx ? "1" : "0";
    p[3] = number(cfg.tolerance);
    p[4] = std::to_string(cfg.roiType);
    p[5] = cfg.roiFromPort ? "2" : "1";
    p[6] = cfg.roiType == RECTS && !cfg.roiFromPort ? literal(regionArray(cfg, scene.regions)) : "[1; 1; 4; 5]";
    p[7] = cfg.roiType == POLYGONS && !cfg.roiFromPort ? literal(regionArray(cfg, scene.regions))
                                                       : "[1; 1; 1; 6; 6; 1]";
    p[8] = cfg.roiFlag ? "1" : "0";
    p[9] = std::to_string(cfg.interp);
    std::string fill = "[";
    for (double f : cfg.fill) fill += number(f) + " ";
    p[10] = fill + "]";
    p[11] = cfg.viewPort ? "2" : "1";
    p[12] = "[" + std::to_string(cfg.outRows) + " " + std::to_string(cfg.outCols) + "]";
    p[13] = cfg.oneBased ? "[" + std::to_string(cfg.cornerCol) + " " + std::to_string(cfg.cornerRow) + "]"
                         : "[" + std::to_string(cfg.cornerRow) + " " + std::to_string(cfg.cornerCol) + "]";
    p[14] = cfg.clipFlag ? "1" : "0";
    p[15] = cfg.oneBased ? "1" : "0";
    std::vector<host::Array> params;
    for (const auto& s : p) params.push_back(calvora_test::lit(s));
    return params;
}

// The input ports' frames, one per scene.
struct Ports {
    int tform = -1, roi = -1, roiFlag = -1, clipFlag = -1;
};

inline Ports ports(const Config& cfg) {
    Ports p;
    int in = 1;
    if (cfg.tformFromPort) p.tform = in++;
    if (cfg.roiType != WHOLE && cfg.roiFromPort) p.roi = in;
    int out = 1;
    if (cfg.roiType != WHOLE && cfg.roiFlag) p.roiFlag = out++;
    if (cfg.clipFlag) p.clipFlag = out;
    return p;
}

inline void feed(Block& b, const Config& cfg, const std::vector<Scene>& scenes) {
    const Ports p = ports(cfg);
    std::vector<Signal> images, tforms, regions;
    for (const Scene& s : scenes) {
        std::vector<int> dims = {s.rows, s.cols};
        if (s.planes > 1) dims.push_back(s.planes);
        images.push_back(signalOf(s.image, dims, cfg.imageType()));
        if (p.tform >= 0) {
            const Matrix m = transformArray(cfg, s.tforms);
            tforms.push_back(signalOf(m.v, {m.rows, m.cols}, cfg.imageType()));
        }
        if (p.roi >= 0) {
            const int type = cfg.roiPortType >= 0 ? cfg.roiPortType : cfg.imageType();
            if (s.regions.empty()) {
                regions.push_back(signalOf({}, cfg.oneBased ? std::vector<int>{0, cfg.roiType == RECTS ? 4 : 6}
                                                            : std::vector<int>{cfg.roiType == RECTS ? 4 : 6, 0},
                                           type));
            } else {
                const Matrix m = regionArray(cfg, s.regions);
                regions.push_back(signalOf(m.v, {m.rows, m.cols}, type));
            }
        }
    }
    b.setInputFrames(0, images);
    if (p.tform >= 0) b.setInputFrames(p.tform, tforms);
    if (p.roi >= 0) b.setInputFrames(p.roi, regions);
}

struct Rng {
    std::mt19937 g;
    explicit Rng(unsigned seed) : g(seed) {}
    double u(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }
    int i(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
};

// Configuration `index` of a test matrix over the rule, the map kind, the
// region mode (0 whole image, 1 and 2 rectangles from the dialog and the
// port, 3 and 4 polygons), the layout and the element type; the transform
// source and form, colour planes and fill values, view port and integer
// region inputs vary with the index. Both flags are on.
inline Config matrixConfig(Rng& g, int index, int interp, Kind kind, int mode, bool oneBased, bool single,
                           int* planes) {
    Config cfg;
    cfg.interp = interp;
    cfg.kind = kind;
    cfg.roiType = mode == 0 ? WHOLE : mode <= 2 ? RECTS : POLYGONS;
    cfg.roiFromPort = mode == 2 || mode == 4;
    cfg.oneBased = oneBased;
    cfg.single = single;
    cfg.tformFromPort = index % 3 == 0;
    cfg.vectorForm = index % 4 == 1;
    *planes = index % 2 ? 3 : 1;
    cfg.fill = *planes == 3 && index % 4 == 3 ? std::vector<double>{0.5, -1, 2} : std::vector<double>{-0.75};
    cfg.viewPort = index % 5 == 2;
    cfg.outRows = 12;
    cfg.outCols = 10;
    cfg.cornerRow = cfg.base() + g.i(-3, 2);
    cfg.cornerCol = cfg.base() + g.i(-3, 2);
    cfg.roiFlag = cfg.roiType != WHOLE;
    cfg.clipFlag = true;
    if (cfg.roiFromPort && cfg.roiType == RECTS && index % 3 == 1) cfg.roiPortType = 4;     // int16
    if (cfg.roiFromPort && cfg.roiType == POLYGONS && index % 3 == 1) cfg.roiPortType = 3;  // uint8
    return cfg;
}

// An affine transformation from its first six elements.
inline TForm affine(double l0, double l1, double l2, double l3, double l4, double l5) {
    return {{l0, l1, l2, l3, l4, l5, 0, 0, 1}};
}

inline std::vector<double> randomImage(Rng& g, const Config& cfg, int rows, int cols, int planes) {
    std::vector<double> v(size_t(rows) * cols * planes);
    for (double& x : v) x = cfg.round(g.u(0, 1));
    return v;
}

// A turn with scaling and shear taking the input's centre near the
// output's centre, by up to `shift` pixels; projective ones tilt it by up
// to `tilt` per pixel, mildly for images far smaller than 1 / tilt.
inline TForm randomTurn(Rng& g, const Config& cfg, int rows, int cols, double shift = 2, double tilt = 0.02) {
    const double th = g.u(-0.7, 0.7), sr = g.u(0.7, 1.3), sc = g.u(0.7, 1.3), sh = g.u(-0.2, 0.2);
    const double A[2][2] = {{sr * std::cos(th), -sr * std::sin(th) + sh}, {sc * std::sin(th), sc * std::cos(th)}};
    const double cp = cfg.base() + (rows - 1) / 2.0, cq = cfg.base() + (cols - 1) / 2.0;
    const double op = cp + g.u(-shift, shift), oq = cq + g.u(-shift, shift);
    TForm t = {{A[0][0], A[0][1], op - A[0][0] * cp - A[0][1] * cq, A[1][0], A[1][1], oq - A[1][0] * cp - A[1][1] * cq,
                0, 0, 1}};
    if (cfg.kind != Kind::Affine) {
        const double gp = g.u(-tilt, tilt), gq = g.u(-tilt, tilt), w0 = 1 - gp * op - gq * oq;
        for (int k = 0; k < 3; ++k) t.L[6 + k] = gp * t.L[k] + gq * t.L[3 + k] + w0 * (k == 2 ? 1 : 0);
    }
    for (double& l : t.L) l = cfg.round(l);
    return t;
}

// Rectangles and polygons partly outside the image now and then, by up to
// `margin` pixels; the dialog's rectangles and integer region inputs hold
// whole non-negative values. A rectangle's corner lies up to `corner`
// pixels short of the far edges.
inline std::vector<double> randomLooseRegion(Rng& g, const Config& cfg, int rows, int cols, int vertices,
                                             int margin = 2, int corner = 3) {
    const int b = cfg.base();
    const bool whole = cfg.roiPortType >= 2, nonNegative = (cfg.roiType == RECTS && !cfg.roiFromPort) || whole;
    auto coordinate = [&](int size) {
        const double c = b + g.i(-margin, size + margin - 1) + (whole ? 0 : 0.25 * g.i(0, 3));
        return nonNegative ? std::max(0.0, c) : c;
    };
    if (cfg.roiType == RECTS)
        return {coordinate(rows - corner), coordinate(cols - corner), double(g.i(1, rows)), double(g.i(1, cols))};
    std::vector<double> v;
    for (int k = 0; k < vertices; ++k) {
        v.push_back(coordinate(rows));
        v.push_back(coordinate(cols));
    }
    return v;
}

// The block's reports, one a line, for failure messages.
inline std::string reportsOf(const Block& b) {
    std::string s;
    for (const auto& r : b.reports()) s += r.id + ": " + r.text + "\n";
    return s;
}

inline bool reported(const Block& b, const std::string& id) {
    for (const auto& r : b.reports())
        if (r.id == id) return true;
    return false;
}

}  // namespace warpblock_config

// The cascadeblock of the biquad benchmarks (biquad_bench.cpp,
// codegen_filters_bench.cpp) and its input samples: six stable direct-form II
// transposed sections; biquad_peer.py computes the same formulas.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "sim_engine.h"

namespace biquad_bench {

const int kSections = 6;

// The sections, M x 6, row-major.
inline std::vector<double> sosRows()
{
    std::vector<double> sos;
    for (int m = 0; m < kSections; ++m) {
        const double r = 0.5 + 0.08 * m, th = 0.4 + 0.45 * m;
        sos.insert(sos.end(), {0.3 + 0.1 * m, -0.2, 0.1, 1.0, -2 * r * std::cos(th), r * r});
    }
    return sos;
}

// Sample n of channel c: a sum of two sines.
inline double sample(long n, int c) { return 0.5 * std::sin(0.001 * n * (c + 1)) + 0.4 * std::sin(0.37 * n + c); }

// The dialog: structure 3, the sections from the dialog, columns as
// channels; fixed-point settings of 16-bit data, 32-bit products, 40-bit
// accumulators.
inline std::vector<std::string> cascadeDialog()
{
    const std::vector<double> sos = sosRows();
    std::string m = "[";
    char buf[40];
    for (int r = 0; r < kSections; ++r) {
        for (int c = 0; c < 6; ++c) {
            std::snprintf(buf, sizeof buf, "%.17g", sos[static_cast<size_t>(6 * r + c)]);
            m += std::string(buf) + (c < 5 ? " " : "");
        }
        m += r + 1 < kSections ? "; " : "]";
    }
    return {"1",  "3",  m,    "1",  "0",  "1",  "0",  "0",  "0",  "1",  "1",  "16", "15", "14", "14",
            "2",  "2",  "16", "13", "16", "13", "2",  "16", "13", "28", "32", "13", "0",  "16", "14",
            "0",  "32", "28", "0",  "40", "32", "0",  "16", "13", "0",  "16", "13", "4",  "2"};
}

inline std::unique_ptr<host::sim::Block> cascade()
{
    std::vector<host::Array> params;
    for (const std::string& p : cascadeDialog()) params.push_back(calvora_test::lit(p));
    auto b = host::sim::Block::load("cascadeblock", CALVORA_MODULE_DIR);
    b->setDialogParams(std::move(params));
    return b;
}

}  // namespace biquad_bench

// Pieces of the geometric-transform block's benchmarks: numbers written as
// dialog literals and a polygon region.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

inline std::string number(double x) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// A hexagon around the image's centre reaching 80 % of the way to its edges,
// one vertex after another as (row, column).
inline std::string hexagon(int rows, int cols) {
    std::string s = "[";
    for (int k = 0; k < 6; ++k) {
        const double t = 3.14159265358979 * k / 3;
        s += number(std::round(rows / 2.0 + 0.4 * rows * std::sin(t))) + "; " +
             number(std::round(cols / 2.0 + 0.4 * cols * std::cos(t))) + (k == 5 ? "]" : "; ");
    }
    return s;
}

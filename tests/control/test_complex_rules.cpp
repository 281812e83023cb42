// The structural-zero complex quotient and product against the values they
// must give bit for bit, including signed zeros, NaN and infinities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "../../control/freqresp/complex_rules.h"

using freqresp::cplx;

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Same value and, for zeros, the same sign; NaN matches NaN.
bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

struct Case {
    cplx x, y, expected;
};

TEST(ComplexRules, QuotientCases) {
    const Case cases[] = {
        {{3, 0}, {2, 0}, {1.5, 0}},
        {{0, 4}, {2, 0}, {0, 2}},
        {{0, 4}, {-2, 0}, {0, -2}},    // real part +0, not -0
        {{0, 0}, {0, 0}, {nan, 0}},    // first row: 0/0 real, imaginary exactly 0
        {{1, 1}, {2, -2}, {0, 0.5}},   // |c| = |d|
        {{1, 0}, {inf, 1}, {0, 0}},    // third row, r = 0
        {{-0.0, 5}, {0, 2}, {2.5, 0}}, // second row: b/d, -a/d with a = 0 gives 0
        {{3, 0}, {0, 2}, {0, -1.5}},   // second row: b = 0, a != 0 gives real 0
        {{1, 2}, {3, 2}, {(1 + (2.0 / 3) * 2) / (3 + (2.0 / 3) * 2), (2 - (2.0 / 3) * 1) / (3 + (2.0 / 3) * 2)}},
        {{1, 2}, {4, 3}, {(1 + 0.75 * 2) / (4 + 0.75 * 3), (2 - 0.75 * 1) / (4 + 0.75 * 3)}},
        {{1, 2}, {3, 5}, {(0.6 * 1 + 2) / (5 + 0.6 * 3), (0.6 * 2 - 1) / (5 + 0.6 * 3)}},
        {{1, 2}, {-3, -3}, {(1 * -0.5 + 2 * -0.5) / 3, (2 * -0.5 - 1 * -0.5) / 3}},
    };
    for (const auto& c : cases) {
        const cplx q = freqresp::quotient(c.x, c.y);
        EXPECT_TRUE(same(q.real(), c.expected.real()) && same(q.imag(), c.expected.imag()))
            << c.x << " / " << c.y << " = " << q << ", expected " << c.expected;
    }
    // A NaN part of the divisor fails both magnitude comparisons: last row.
    const cplx q = freqresp::quotient({1, 1}, {nan, 1});
    EXPECT_TRUE(std::isnan(q.real()) && std::isnan(q.imag()));
}

TEST(ComplexRules, ProductCasesInBothOrders) {
    const Case cases[] = {
        {{2, 0}, {3, 0}, {6, 0}},
        {{-2, 0}, {-3, 0}, {6, 0}},
        {{inf, 0}, {0, 1}, {0, inf}},     // the Inf * 0 term is left out
        {{2, 0}, {0, -3}, {0, -6}},
        {{2, 0}, {1, 3}, {2, 6}},
        {{0, 2}, {0, 3}, {-6, 0}},
        {{0, 2}, {5, 3}, {-6, 10}},
        {{1, 2}, {0, 3}, {-6, 3}},
        {{1, 2}, {3, 4}, {1 * 3 - 2 * 4, 1 * 4 + 2 * 3}},
        {{nan, 0}, {0, 1}, {0, nan}},
    };
    for (const auto& c : cases)
        for (bool swap : {false, true}) {
            const cplx p = swap ? freqresp::product(c.y, c.x) : freqresp::product(c.x, c.y);
            EXPECT_TRUE(same(p.real(), c.expected.real()) && same(p.imag(), c.expected.imag()))
                << c.x << " * " << c.y << (swap ? " (swapped)" : "") << " = " << p << ", expected "
                << c.expected;
        }
}

}  // namespace

// The fixed-point cases of the decimation block's tests, as
// decim_fixpt_cases.py writes them (see its description of the format).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace decim_test {

// Word and fraction lengths of one role's type, with its product and accumulator lengths; each of
// the four type lines of a case carries all of them, and fixedBlock takes the product lengths from
// the coefficient line.
struct TypeLine {
    uint32_t W = 0;
    int32_t F = 0;
    bool isSigned = true, isComplex = false;
    uint32_t prodW = 0;
    int32_t prodF = 0;
    uint32_t accW = 0;
    int32_t accF = 0;
};

// One step of a run: the input words, then either no read-out or M * Fo output words, doubled when
// the output is complex.
struct Step {
    std::vector<int64_t> inputs;
    bool readOut = false;
    std::vector<int64_t> outputs;
};

struct Case {
    std::string name;
    int alg = 1, D = 1, N = 1, M = 1, Fi = 1, Fo = 1, multirate = 0, sampleSet = 0, phase = 0, steps = 0;
    int rounding = 0, overflow = 0;
    TypeLine in, coeff, acc, out;
    std::vector<int64_t> coeffs, ic;
    int32_t state[6] = {};
    std::vector<Step> run;
};

inline std::vector<int64_t> readInts(std::istream& is, size_t n) {
    std::vector<int64_t> v(n);
    for (auto& e : v) is >> e;
    return v;
}

// Reads whitespace-separated tokens up to the end of the stream; the label tokens are skipped
// unchecked except "case" and "end", and a mismatch is only reported through EXPECT, so parsing
// goes on after it.
inline std::vector<Case> loadFixptCases(const std::string& path) {
    std::ifstream f(path);
    EXPECT_TRUE(f.good()) << path;
    std::vector<Case> cases;
    std::string tok;
    while (f >> tok) {
        EXPECT_EQ(tok, "case");
        Case c;
        f >> c.name >> c.alg >> c.D >> c.N >> c.M >> c.Fi >> c.Fo >> c.multirate >> c.sampleSet >> c.phase >>
            c.steps >> c.rounding >> c.overflow;
        for (TypeLine* t : {&c.in, &c.coeff, &c.acc, &c.out}) {
            std::string role;
            int s, x;
            f >> tok >> role >> t->W >> t->F >> s >> x >> t->prodW >> t->prodF >> t->accW >> t->accF;
            t->isSigned = s != 0;
            t->isComplex = x != 0;
        }
        f >> tok;
        // N coefficient words, or 2 N when complex, real and imaginary alternating.
        c.coeffs = readInts(f, size_t(c.N) * (c.coeff.isComplex ? 2 : 1));
        size_t icCount;
        f >> tok >> icCount;
        c.ic = readInts(f, icCount * (c.out.isComplex ? 2 : 1));
        f >> tok;
        // The six state words are read but not checked.
        for (int32_t& v : c.state) f >> v;
        const int W = c.M * c.Fo;
        for (int s = 0; s < c.steps; ++s) {
            Step st;
            f >> tok;
            st.inputs = readInts(f, size_t(c.M) * c.Fi * (c.in.isComplex ? 2 : 1));
            // Skips the output label; the second token is either "none" or the first output word,
            // which is parsed from the token before the remaining words are read. For example, M =
            // 2 and Fo = 3, real: the token plus 5 more words.
            f >> tok >> tok;
            if (tok != "none") {
                st.readOut = true;
                std::istringstream first(tok);
                int64_t v0;
                first >> v0;
                st.outputs.push_back(v0);
                const std::vector<int64_t> rest = readInts(f, size_t(W) * (c.out.isComplex ? 2 : 1) - 1);
                st.outputs.insert(st.outputs.end(), rest.begin(), rest.end());
            }
            c.run.push_back(std::move(st));
        }
        f >> tok;
        EXPECT_EQ(tok, "end") << c.name;
        cases.push_back(std::move(c));
    }
    return cases;
}

}  // namespace decim_test

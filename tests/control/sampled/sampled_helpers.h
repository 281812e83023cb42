// Builders of the models, options and conditions that the sampled-response
// and simulation functions take, and a reference of the response stop rule.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "calvora_test.h"

namespace sampled_test {

using calvora_test::makeDouble;
using Field = std::pair<std::string, host::Array>;
using Mat = std::vector<double>;  // column-major

inline host::Array mat(size_t r, size_t c, const Mat& v) {
    if (r * c == 0) return calvora_test::lit("reshape([], [" + std::to_string(r) + " " + std::to_string(c) + "])");
    return makeDouble({r, c}, v);
}
inline host::Array scalar(double v) { return host::Array(vxCreateDoubleScalar(v)); }
inline host::Array text(const char* s) { return host::Array(vxCreateString(s)); }

inline host::Array structOf(std::vector<Field> fields) {
    std::vector<const char*> names;
    for (auto& f : fields) names.push_back(f.first.c_str());
    host::Array s(vxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data()));
    for (size_t k = 0; k < fields.size(); ++k) vxSetFieldByNumber(s.get(), 0, static_cast<int>(k), fields[k].second.release());
    return s;
}

// A rows x cols cell array from column-major elements.
inline host::Array cells(size_t r, size_t c, std::vector<host::Array> v) {
    host::Array a(vxCreateCellMatrix(r, c));
    for (size_t k = 0; k < v.size(); ++k) vxSetCell(a.get(), k, v[k].release());
    return a;
}

// An object array of n models (n x 1), model j's properties given in order.
inline host::Array objects(const std::string& cls, std::vector<std::vector<Field>> models) {
    std::vector<std::string> names;
    for (auto& f : models.at(0)) names.push_back(f.first);
    host::Array a(host::testing::newObjectArray(cls, models.size(), 1, names));
    for (size_t j = 0; j < models.size(); ++j)
        for (size_t k = 0; k < models[j].size(); ++k)
            vxSetFieldByNumber(a.get(), j, static_cast<int>(k), models[j][k].second.release());
    return a;
}

inline host::Array object(const std::string& cls, std::vector<Field> fields) {
    std::vector<std::vector<Field>> one;
    one.push_back(std::move(fields));
    return objects(cls, std::move(one));
}

inline host::Array options(double T, double S, size_t p, size_t q, const Mat& final) {
    std::vector<Field> f;
    f.emplace_back("DivThreshold", scalar(T));
    f.emplace_back("MaxSample", scalar(S));
    f.emplace_back("FinalValue", mat(p, q, final));
    return structOf(std::move(f));
}

// Replaces each argument in turn by arrays of other classes and shapes: every
// call must end in a result or in an error of the function, never in a read
// outside the arrays (the sanitizers watch) or an escaped exception.
inline void sweepOtherArguments(host::Module& m, int nlhs, const std::vector<const vxArray*>& valid) {
    std::vector<host::Array> other;
    for (const char* t : {"{1, 'a'}", "struct('a', 1)", "'abc'", "int8([1 2; 3 4])", "[]", "logical([1 0])",
                          "complex([1 2], [3 4])", "{}", "reshape([], [0 3])", "[1 2 3; 4 5 6]"})
        other.push_back(calvora_test::lit(t));
    for (size_t pos = 0; pos < valid.size(); ++pos) {
        for (const auto& o : other) {
            std::vector<const vxArray*> args(valid);
            args[pos] = o.get();
            auto r = m.call(nlhs, args);
            if (!r.ok) {
                EXPECT_TRUE(r.errorId.rfind("control:", 0) == 0 || r.errorId.rfind("Calvora:", 0) == 0) << r.errorId;
                EXPECT_NE(r.errorId, "Calvora:host:unhandledException") << r.errorText;
            }
        }
    }
}

// The stop rule applied to complete channel sequences y[c][k] (k enough
// samples), written over index ranges of the stored sequences: what the
// response functions must return for N, the final values and the kept length.
struct StopOutcome {
    long N;
    std::vector<double> final;
    long kept;
};

inline StopOutcome referenceStop(const std::vector<std::vector<double>>& y, const std::vector<double>& finalIn,
                                 double T, long S, long D, bool impulse) {
    const size_t nch = y.size();
    const long L = 5 * D + 50, k0 = impulse ? 1 : 0;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<long> windowStart(nch, k0);  // window = samples windowStart..n (restart: just the last one)
    std::vector<bool> restartedAtNaN(nch, false);
    std::vector<double> band(nch, 0.0);
    long settled = 0;
    for (long n = 9;; n += 10) {
        if (n >= S) return {S > 0 ? S : 0, std::vector<double>(nch, nan), 0};
        bool allSettled = true, allIn = true;
        for (size_t c = 0; c < nch; ++c) {
            double wmax = -inf, wmin = inf, omax = -inf, omin = inf;
            bool nanWindow = restartedAtNaN[c];
            for (long k = windowStart[c]; k <= n; ++k) {
                if (std::isnan(y[c][k])) continue;
                nanWindow = false;
                wmax = std::max(wmax, y[c][k]);
                wmin = std::min(wmin, y[c][k]);
            }
            if (nanWindow) wmax = wmin = nan;
            for (long k = k0; k <= n; ++k)
                if (!std::isnan(y[c][k])) omax = std::max(omax, y[c][k]), omin = std::min(omin, y[c][k]);
            if (omax > T || omin < -T) return {n + 1, std::vector<double>(nch, inf), -1};
            const double cand = 0.01 * (omax - omin);
            if (!std::isnan(cand)) band[c] = std::max(band[c], cand);
            if (allSettled) allSettled = wmax - wmin <= band[c];
            if (allIn) allIn = wmax - band[c] <= finalIn[c] && finalIn[c] <= wmin + band[c];
        }
        if (!allSettled) {
            for (size_t c = 0; c < nch; ++c) {
                windowStart[c] = n;
                restartedAtNaN[c] = std::isnan(y[c][n]);
            }
            settled = 0;
            continue;
        }
        settled += 10;
        const bool stop = allIn ? settled >= std::max(L, n / 4) : settled >= std::max(10 * L, n / 2);
        if (!stop) continue;
        const long N = n + 1;
        std::vector<double> fin(finalIn);
        for (size_t c = 0; c < nch; ++c)
            if (!std::isfinite(fin[c]) || std::fabs(fin[c] - y[c][n]) > 10 * band[c]) fin[c] = y[c][n];
        long kept = static_cast<long>(1.15 * static_cast<double>(N - settled));
        kept = std::min(std::max({kept, 20L, 4 * D}), N);
        return {N, fin, kept};
    }
}

}  // namespace sampled_test

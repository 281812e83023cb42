// Helpers of the block-simulator tests: the test block, signals and reports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "sim_engine.h"

namespace blocksim_test {

using host::sim::Block;
using host::sim::Signal;

// The test block (tests/fixtures/testblock.cpp) with its six dialog
// parameters: D, gain, rates (1 port-based, 2 inherited), initial sum,
// fault, publish by special hit (1) or by count (0).
struct TestParams {
    double d = 3, gain = 0.5, rates = 1, ic = 10, fault = 0, special = 1;
};

inline std::vector<host::Array> dialog(const TestParams& p) {
    std::vector<host::Array> v;
    for (double x : {p.d, p.gain, p.rates, p.ic, p.fault, p.special}) v.emplace_back(vxCreateDoubleScalar(x));
    return v;
}

inline std::unique_ptr<Block> loadTestBlock(const TestParams& p = TestParams()) {
    auto b = Block::load("testblock", CALVORA_TEST_MODULE_DIR);
    b->setDialogParams(dialog(p));
    return b;
}

inline Signal doubles(std::vector<double> v, std::vector<int> dims = {}) {
    Signal s;
    s.type = host::sim::TypeSpec::builtIn(0);
    s.dims = dims.empty() ? std::vector<int>{1, static_cast<int>(v.size())} : dims;
    s.bytes.resize(v.size() * sizeof(double));
    if (!v.empty()) std::memcpy(s.bytes.data(), v.data(), s.bytes.size());
    return s;
}

inline std::vector<Signal> scalarFrames(const std::vector<double>& v) {
    std::vector<Signal> f;
    for (double x : v) f.push_back(doubles({x}));
    return f;
}

inline std::vector<double> values(const Signal& s) {
    std::vector<double> v(s.bytes.size() / sizeof(double));
    std::memcpy(v.data(), s.bytes.data(), v.size() * sizeof(double));
    return v;
}

inline std::vector<std::string> reportIds(const Block& b) {
    std::vector<std::string> ids;
    for (const auto& r : b.reports()) ids.push_back(r.id);
    return ids;
}

inline int count(const std::vector<std::string>& log, const std::string& name) {
    return static_cast<int>(std::count(log.begin(), log.end(), name));
}

// Output hits as "tick:port=value" for scalar and row double outputs.
inline std::vector<std::string> hits(const std::vector<host::sim::CapturedOutput>& c) {
    std::vector<std::string> v;
    for (const auto& h : c) v.push_back(std::to_string(h.tick) + ":" + std::to_string(h.port) + "=" +
                                        host::sim::formatSignal(h.value));
    return v;
}

// The arguments of a report as texts: "18", "output".
inline std::vector<std::string> argTexts(const host::sim::Report& r) {
    std::vector<std::string> v;
    for (const auto& a : r.args) {
        if (const int64_t* i = boost::get<int64_t>(&a)) v.push_back(std::to_string(*i));
        else if (const std::string* s = boost::get<std::string>(&a)) v.push_back(*s);
        else v.push_back("<16-bit text>");
    }
    return v;
}

inline std::string describe(const Block& b) {
    std::string s;
    for (const auto& r : b.reports()) s += r.id + ": " + r.text + "\n";
    return s;
}

}  // namespace blocksim_test

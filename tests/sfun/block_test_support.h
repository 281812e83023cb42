// Helpers of the block-module tests: a block loaded with its default dialog
// parameters and some overridden, report arguments as text, and the checks
// that every identifier a block reports or names is in the block message
// catalog.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "calvora_test.h"
#include "catalog/block_messages.h"
#include "sim_engine.h"

namespace block_test {

// Dialog parameters by index, as literals.
using Params = std::map<int, std::string>;

// The block of `module` (from CALVORA_MODULE_DIR) given every dialog
// parameter: the literal in `overrides` where there is one, else the default.
template <size_t Count>
std::unique_ptr<host::sim::Block> loadWithDefaults(const char* module, const char* const (&defaults)[Count],
                                                   const Params& overrides) {
    auto b = host::sim::Block::load(module, CALVORA_MODULE_DIR);
    std::vector<host::Array> params;
    for (size_t i = 0; i < Count; ++i) {
        auto it = overrides.find(int(i));
        params.push_back(calvora_test::lit(it != overrides.end() ? it->second : defaults[i]));
    }
    b->setDialogParams(std::move(params));
    return b;
}

// A fraction length for one role of a random fixed-point run whose lengths
// go to the extremes: `usual` half the time, else 0, one at or near either
// end of the 32-bit range, or one far beyond the word length W either way.
// Sums and differences of such lengths (a product's, a shift's) leave 32
// bits.
inline int32_t fractionLengthOrExtreme(std::mt19937_64& g, int32_t usual, int W) {
    const int32_t near = static_cast<int32_t>(g() % 40);
    switch (g() % 14) {
    case 0: return INT32_MAX;
    case 1: return INT32_MIN;
    case 2: return -INT32_MAX;
    case 3: return INT32_MAX - near;
    case 4: return INT32_MIN + near;
    case 5: return 0;
    case 6: return W + 70 + near;
    case 7: return -W - 70 - near;
    default: return usual;
    }
}

// A fixed-point block made by `make`, run `steps` steps with min/max logging
// off and on: without a log it computes on its buffers' words (narrowReal:
// every value real and of at most 64 bits) and publishes no records, with a
// log on the host's values, which publish theirs. Both runs give the same
// output hits and final work vectors, bit for bit.
inline void expectLoggingKeepsTheBits(const std::function<std::unique_ptr<host::sim::Block>()>& make, int64_t steps,
                                      bool narrowReal) {
    struct Run {
        std::vector<host::sim::CapturedOutput> hits;
        std::vector<std::vector<uint8_t>> work;
        size_t records = 0;
    };
    auto run = [&](int logging) {
        Run r;
        auto b = make();
        b->setMinMaxOverflowLogging(logging);
        if (!b->setup()) {
            std::string reports;
            for (const auto& rep : b->reports()) reports += rep.id + ": " + rep.text + "; ";
            ADD_FAILURE() << "set-up failed: " << reports;
            return r;
        }
        EXPECT_TRUE(b->step(steps));
        b->flushPending();
        r.hits = b->takeCaptured();
        for (const auto& w : b->workVectors())
            r.work.emplace_back(static_cast<const uint8_t*>(w.data), static_cast<const uint8_t*>(w.data) + w.bytes);
        b->terminate();
        r.records = b->logRecords().size();
        return r;
    };
    const Run plain = run(0), logged = run(1);
    if (::testing::Test::HasFailure()) return;
    ASSERT_EQ(plain.hits.size(), logged.hits.size());
    for (size_t k = 0; k < plain.hits.size(); ++k) {
        EXPECT_EQ(plain.hits[k].tick, logged.hits[k].tick);
        EXPECT_EQ(plain.hits[k].value.bytes, logged.hits[k].value.bytes) << "output hit " << k;
    }
    EXPECT_EQ(plain.work, logged.work);
    EXPECT_GT(logged.records, 0u);
    if (narrowReal) {
        EXPECT_EQ(plain.records, 0u);
    }
}

inline std::string argText(const resource_core::MsgArg& a) {
    if (const int64_t* v = boost::get<int64_t>(&a)) return std::to_string(*v);
    if (const std::string* s = boost::get<std::string>(&a)) return *s;
    return "?";
}

inline std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

// Every block identifier the block reported is in the catalog.
inline void expectCatalogued(const host::sim::Block& b) {
    const auto& catalog = host::sim::blockMessageCatalog();
    for (const host::sim::Report& r : b.reports())
        if (r.id.rfind("Calvora:", 0) != 0) {
            EXPECT_NE(std::find(catalog.begin(), catalog.end(), r.id), catalog.end()) << r.id;
        }
}

// Every message class and fragment the sources name (by full namespace, or
// by the alias `fragment::` for the fragments) is in the catalog; answers how
// many were found. `files` are relative to the source tree.
inline int expectSourcesCatalogued(std::initializer_list<const char*> files) {
    const auto& catalog = host::sim::blockMessageCatalog();
    const std::pair<std::string, std::string> spellings[] = {
        {"vision::system::", "vision:system:"},
        {"dsp::system::", "dsp:system:"},
        {"dspshared::system::", "dspshared:system:"},
        {"dspshared::systemmessagefragment::", "dspshared:systemmessagefragment:"},
        {"fragment::", "dspshared:systemmessagefragment:"},
    };
    auto word = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    int found = 0;
    for (const char* file : files) {
        std::ifstream in(std::string(CALVORA_SOURCE_DIR) + file);
        EXPECT_TRUE(in) << file;
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (const auto& sp : spellings)
            for (size_t at = s.find(sp.first); at != std::string::npos; at = s.find(sp.first, at + 1)) {
                if (at > 0 && word(s[at - 1])) continue;
                size_t end = at + sp.first.size();
                while (end < s.size() && word(s[end])) ++end;
                const std::string id = sp.second + s.substr(at + sp.first.size(), end - at - sp.first.size());
                EXPECT_NE(std::find(catalog.begin(), catalog.end(), id), catalog.end()) << id << " in " << file;
                ++found;
            }
    }
    return found;
}

}  // namespace block_test

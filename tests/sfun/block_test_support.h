// Helpers of the block-module tests: a block loaded with its default dialog
// parameters and some overridden, report arguments as text, and the checks
// that every identifier a block reports or names is in the block message
// catalog.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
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

// The host's message catalogs: every identifier that host/include/catalog/
// declares has a text of its own that names each argument the message
// takes, and raised or reported messages carry that text.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "calvora_test.h"
#include "catalog/block_messages.h"
#include "catalog/distmap.h"
#include "catalog/medtaglookup.h"
#include "catalog/tileread.h"
#include "msg_id.h"

namespace {

// The cast to unsigned char keeps isalnum defined for chars with the high bit set, so only ASCII
// letters, digits and '_' count as word characters.
bool word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "a:b" or longer: names joined by colons.
bool isIdentifier(const std::string& s) {
    // At least one colon is required, so a bare word such as "text" or an include path never
    // counts as an identifier.
    if (s.find(':') == std::string::npos) return false;
    size_t start = 0;
    // Visits each colon-separated name in turn. Letting start reach s.size() makes a trailing
    // colon yield an empty last name, which is then refused: for "a:b:", the names "a" and "b"
    // pass, then start == end == 4 and the result is false.
    for (size_t end; start <= s.size(); start = end + 1) {
        end = s.find(':', start);
        if (end == std::string::npos) end = s.size();
        // An empty name (from a leading, doubled or trailing colon) or a name that begins with a
        // digit rejects the whole string, so "images:2d" is not an identifier.
        if (end == start || std::isdigit(static_cast<unsigned char>(s[start]))) return false;
        for (size_t k = start; k < end; ++k)
            if (!word(s[k])) return false;
    }
    return true;
}

// The identifiers the catalog headers spell out in quotes, and the block
// messages and fragments that block_messages.h declares through its lists.
std::set<std::string> declaredIdentifiers() {
    // Seeds the set with the block message catalog, because those identifiers come from lists in
    // block_messages.h rather than from quoted text. The set also merges any identifier quoted in
    // more than one header.
    std::set<std::string> ids(host::sim::blockMessageCatalog().begin(), host::sim::blockMessageCatalog().end());
    const std::filesystem::path dir = std::filesystem::path(CALVORA_SOURCE_DIR) / "host/include/catalog";
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        // Pairs each opening quote with the next quote and then resumes after the closing one, so
        // text lying between two literals is never tested. Escaped quotes get no special
        // treatment.
        for (size_t open = s.find('"'); open != std::string::npos;) {
            const size_t close = s.find('"', open + 1);
            // An unmatched final quote ends the scan of that file.
            if (close == std::string::npos) break;
            const std::string quoted = s.substr(open + 1, close - open - 1);
            if (isIdentifier(quoted)) ids.insert(quoted);
            open = s.find('"', close + 1);
        }
    }
    return ids;
}

// The k of every {k} in a text.
std::set<size_t> placeholders(const std::string& text) {
    std::set<size_t> named;
    // Examines every '{'. Only a brace, one or more digits and a closing brace count: "{12}" adds
    // 12, while "{}", "{a}" and a "{1" left open at the end add nothing.
    for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        size_t end = open + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end > open + 1 && end < text.size() && text[end] == '}')
            named.insert(std::stoul(text.substr(open + 1, end - open - 1)));
    }
    return named;
}

}  // namespace

TEST(MessageCatalog, EveryDeclaredIdentifierHasAText) {
    const std::set<std::string> declared = declaredIdentifiers();
    EXPECT_GT(declared.size(), 180u) << "the headers were read";
    std::map<std::string, const host::CatalogMessage*> held;
    // emplace reports false when an identifier is already held, so a duplicate entry in
    // messageCatalog fails here.
    for (const auto& m : host::messageCatalog()) EXPECT_TRUE(held.emplace(m.identifier, &m).second) << m.identifier;
    for (const auto& id : declared) EXPECT_TRUE(held.count(id)) << "no text for " << id;
    // The two loops check both directions, so the catalog and the headers must hold exactly the
    // same identifiers.
    for (const auto& h : held) EXPECT_TRUE(declared.count(h.first)) << "not declared in the catalog headers: " << h.first;
}

TEST(MessageCatalog, TextsAreSentencesThatNameEveryArgument) {
    for (const auto& m : host::messageCatalog()) {
        SCOPED_TRACE(m.identifier + ": " + m.text);
        ASSERT_FALSE(m.text.empty());
        EXPECT_EQ(m.text.find(m.identifier), std::string::npos) << "the text must say more than the identifier";
        // Takes the last name of the identifier, e.g. "maskMustBeLogical" from
        // "images:distmap:maskMustBeLogical". If there is no colon, rfind returns npos, npos + 1
        // wraps to 0, and the whole identifier is used.
        const std::string reason = m.identifier.substr(m.identifier.rfind(':') + 1);
        EXPECT_NE(m.text, reason);
        // rfind(prefix, 0) == 0 tests whether the identifier starts with the prefix.
        const bool fragment = m.identifier.rfind("dspshared:systemmessagefragment:", 0) == 0;
        // A fragment's text is a parameter's name; every other text is a sentence.
        EXPECT_EQ(m.text.back() == '.', !fragment);
        const std::set<size_t> named = placeholders(m.text);
        std::set<size_t> wanted;
        // The wanted set is {1..arguments}; for 3 arguments that is {1, 2, 3}. A text with only
        // {1} and {3} fails, and a message with no arguments may hold no placeholder at all.
        for (size_t k = 1; k <= m.arguments; ++k) wanted.insert(k);
        EXPECT_EQ(named, wanted) << "each of the " << m.arguments << " arguments appears once or more, no other";
    }
    // The classes with arguments, as the catalog counts them.
    std::map<std::string, size_t> counts;
    for (const auto& m : host::messageCatalog()) counts[m.identifier] = m.arguments;
    EXPECT_EQ(counts.at("dsp:system:inFltWdLenMismatch"), 3u);
    EXPECT_EQ(counts.at("dspshared:system:sgnFixptWdLenWrong1"), 1u);
    EXPECT_EQ(counts.at("images:dicomutils:dictionaryOpen"), 1u);
    EXPECT_EQ(counts.at("images:tielread:unsupportedBitDepth"), 1u);
    EXPECT_EQ(counts.at("images:distmap:maskMustBeLogical"), 0u);
}

TEST(MessageCatalog, ArgumentsAreWrittenIntoTheText) {
    using resource_core::MsgArg;
    // The arguments fill {1}, {2} and {3} in the order they are passed.
    EXPECT_EQ(host::messageText(dsp::system::inFltWdLenMismatch(18, 12, 16)),
              "The filter object expects an input of word length 18 and fraction length 12, but the input's word "
              "length is 16.");
    EXPECT_EQ(host::messageText(dspshared::system::sgnFixptWdLenWrong1(MsgArg(std::string("product output")))),
              "The product output word length must be a whole number from 2 to 128.");
    EXPECT_EQ(host::messageText(dspshared::system::fixptFracLenNotInt1(MsgArg(std::u16string(u"accumulator")))),
              "The accumulator fraction length must be a whole number.");
    EXPECT_EQ(host::messageText(images::tielread::unsupportedBitDepth(12)),
              "12 bits per sample are not supported: use 1 to 32 or 64.");
    // The {1} inside the argument appears literally in the result; substituted text is not scanned
    // again for placeholders.
    EXPECT_EQ(host::messageText(images::dicomutils::dictionaryOpen("/no/such {1} file")),
              "The data dictionary '/no/such {1} file' could not be opened or read.")
        << "an argument is written as it stands";
    EXPECT_EQ(host::messageText(dspshared::systemmessagefragment::mapBlkSosMatrix()), "SOS matrix");
    // An identifier that no catalog holds keeps its identifier and arguments.
    EXPECT_EQ(host::messageText(resource_core::BaseMsgID("images:nowhere:odd", {MsgArg(int64_t(7))})),
              "Message images:nowhere:odd (7)");
}

TEST(MessageCatalog, ModulesRaiseTheCatalogText) {
    auto distmap = calvora_test::loadModule("distmap");
    // The input is a double matrix rather than a logical one, which makes distmap raise its mask
    // error.
    auto r = calvora_test::call(*distmap, 1, {calvora_test::lit("[1 0; 0 1]").get()});
    EXPECT_CALL_ERROR(r, "images:distmap:maskMustBeLogical");
    EXPECT_EQ(r.errorText, "The mask must be a logical array.");
}

TEST(MessageCatalog, CountsAgreeInNumber) {
    EXPECT_EQ(host::countOf(0, "input"), "0 inputs");
    EXPECT_EQ(host::countOf(1, "input"), "1 input");
    EXPECT_EQ(host::countOf(44, "dialog parameter"), "44 dialog parameters");
}

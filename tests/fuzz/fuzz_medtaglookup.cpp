// medtaglookup against a dictionary parser written from the file format:
// the text split into lines at line feeds (a NUL ends a line's text), keys
// "(gggg,eeee)", three blank-separated words, and the two wildcard forms.
// The dictionary lies in an in-memory file named alternately by two
// spellings of its path, so that every input is parsed afresh; a second
// lookup of the first key then comes from the kept dictionary.
#include <cstdio>

#include "fuzz_common.h"

FUZZ_TARGET_MODULE("medtaglookup")

namespace {

struct Entry {
    unsigned group, element;
    std::string vr, name, vm;
};

bool blank(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
bool hexDigit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Blanks, an optional 0x before a digit, then hexadecimal digits; the low 16 bits.
unsigned hex16(const std::string& s) {
    size_t k = 0;
    while (k < s.size() && blank(s[k])) ++k;
    if (k + 2 < s.size() && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X') && hexDigit(s[k + 2])) k += 2;
    unsigned v = 0;
    for (; k < s.size() && hexDigit(s[k]); ++k) {
        const char ch = s[k];
        const unsigned d = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
        v = (v * 16 + d) & 0xFFFF;
    }
    return v;
}

std::vector<Entry> parse(const std::string& text) {
    std::vector<Entry> entries;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        line = line.substr(0, line.find('\0'));
        if (line.size() < 11 || line[0] != '(' || line[5] != ',' || line[10] != ')') continue;
        std::string words[3];
        size_t k = 11;
        for (std::string& w : words) {
            while (k < line.size() && blank(line[k])) ++k;
            while (k < line.size() && !blank(line[k])) w += line[k++];
        }
        std::string group = line.substr(1, 4), element = line.substr(6, 4);
        auto entry = [&](unsigned g, unsigned el, const std::string& name) {
            entries.push_back({g & 0xFFFF, el & 0xFFFF, words[0].substr(0, 8), name.substr(0, 130), words[2].substr(0, 5)});
        };
        auto suffixed = [&](unsigned i) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "_%X", i);
            return words[1] + buf;
        };
        if (group.substr(2) == "xx") {
            const unsigned base = hex16(group.substr(0, 2) + "00");
            for (unsigned i = 0; i < 256; i += 2) entry(base + i, hex16(element), suffixed(i));
        } else if (element.substr(2) == "xx") {
            const unsigned base = hex16(element.substr(0, 2) + "00");
            for (unsigned i = 0; i < 255; ++i) entry(hex16(group), base + i, suffixed(i));
        } else {
            entry(hex16(group), hex16(element), words[1]);
        }
    }
    return entries;
}

void checkLookup(const host::CallResult& r, const std::vector<Entry>& entries, unsigned group, unsigned element) {
    FUZZ_CHECK(r.ok, "error %s: %s", r.errorId.c_str(), r.errorText.c_str());
    const Entry* found = nullptr;
    for (const Entry& e : entries)
        if (e.group == group && e.element == element) {
            found = &e;
            break;
        }
    const vxArray* out = r.outputs[0].get();
    if (!found) {
        FUZZ_CHECK(vxIsDouble(out) && vxIsEmpty(out), "(%04X,%04X) found, but it is not in the dictionary", group,
                   element);
        return;
    }
    FUZZ_CHECK(vxIsStruct(out) && vxGetNumberOfElements(out) == 1, "(%04X,%04X) not found", group, element);
    auto utf8 = [](const vxArray* a) {
        char* t = vxArrayToString(a);
        std::string s(t ? t : "<none>");
        vxFree(t);
        return s;
    };
    auto textOf = [&](const char* field) { return utf8(vxGetField(out, 0, field)); };
    // The entry's bytes become a char array as UTF-8 (others as U+FFFD).
    auto asText = [&](const std::string& bytes) { return utf8(fuzz::text(bytes).get()); };
    FUZZ_CHECK(vxGetScalar(vxGetField(out, 0, "Group")) == group, "Group differs");
    FUZZ_CHECK(vxGetScalar(vxGetField(out, 0, "Element")) == element, "Element differs");
    FUZZ_CHECK(textOf("VR") == asText(found->vr), "VR of (%04X,%04X) differs", group, element);
    FUZZ_CHECK(textOf("Name") == asText(found->name), "Name of (%04X,%04X) differs", group, element);
    FUZZ_CHECK(textOf("VM") == asText(found->vm), "VM of (%04X,%04X) differs", group, element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    const unsigned group = in.u16(), element = in.u16();
    const bool asText = in.byte() & 1;
    std::string text = in.rest();
    if (text.size() > 2048) text.resize(2048);  // wildcard lines make 255 entries each
    // Bytes above 127 in a text of the file are kept; the tags are numbers
    // or hexadecimal text.
    const fuzz::MemoryFile file(text);
    static int spelling = 0;
    spelling ^= 1;
    host::Array path = fuzz::text(file.path(spelling));
    auto tag = [&](unsigned v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%x", v);
        return asText ? fuzz::text(buf) : fuzz::number(v);
    };
    host::Array g = tag(group), e = tag(element);
    host::Module& m = targetModule();
    const std::vector<Entry> entries = parse(text);
    checkLookup(fuzz::call(m, 1, {g.get(), e.get(), path.get()}), entries, group, element);
    if (!entries.empty()) {
        host::Array g0 = fuzz::number(entries.front().group), e0 = fuzz::number(entries.front().element);
        checkLookup(fuzz::call(m, 1, {g0.get(), e0.get(), path.get()}), entries, entries.front().group,
                    entries.front().element);
    }
    return 0;
}

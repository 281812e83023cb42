// medtaglookup(group, element, dictionaryPath): looks a DICOM attribute tag
// up in a data-dictionary text file and returns its entry as a struct, or a
// 0-by-0 double when the tag is not there.
//
// The parsed dictionary is kept between calls (persistent host memory) and
// parsed again only when a call names another path; the at-exit callback
// frees it when the module is unloaded.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "catalog/medtaglookup.h"
#include "regular_file.h"
#include "xtn_api.h"

namespace {

constexpr size_t kVRWidth = 8;
constexpr size_t kNameWidth = 130;
constexpr size_t kVMWidth = 5;

// One dictionary entry, the record of a DICOM attribute.
struct Attr {
    uint32_t Location;
    uint16_t Group;
    uint16_t Element;
    char VR[kVRWidth + 1];
    uint32_t Length;
    uint8_t* Data;
    char* Name;  // kNameWidth + 1 zeroed bytes of its own
    char VM[kVMWidth + 1];
    uint8_t IsLittleEndian;
    Attr* next;
    Attr* items;
};

// The container of one parsed file: its entries in file order.
struct Grouping {
    Attr* first;
    Grouping* next;
};

Grouping* gDictionary = nullptr;
char* gCachedPath = nullptr;

// A text or the path copy could not be allocated.
[[noreturn]] void outOfMemory() { xtnErrMsgIdAndTxt("Calvora:nomem", "Out of memory."); }

void freeDictionary() {
    for (Grouping* g = gDictionary; g;) {
        for (Attr* a = g->first; a;) {
            Attr* next = a->next;
            vxFree(a->Name);
            vxFree(a->Data);
            vxFree(a);
            a = next;
        }
        Grouping* next = g->next;
        vxFree(g);
        g = next;
    }
    gDictionary = nullptr;
    vxFree(gCachedPath);
    gCachedPath = nullptr;
}

// Reads a number the way "%hx" does: optional white space, an optional
// "0x", hexadecimal digits of either case up to the first other character.
// Keeps the low 16 bits; text without digits gives 0.
uint16_t readHex16(const char* s) {
    while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2]))) s += 2;
    unsigned v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*s)); ++s) {
        int c = std::tolower(static_cast<unsigned char>(*s));
        v = ((v << 4) | static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10)) & 0xFFFFu;
    }
    return static_cast<uint16_t>(v);
}

uint16_t parseTag(const vxArray* a) {
    if (vxIsChar(a)) {
        char* text = vxArrayToString(a);
        if (!text) outOfMemory();
        uint16_t v = readHex16(text);
        vxFree(text);
        return v;
    }
    if (!vxIsNumeric(a)) vxErrMsgId(images::medlookup::badInput());
    // Truncated to a signed 32-bit integer, of which the low 16 bits count;
    // NaN and values outside that range give 0.
    double x = vxGetScalar(a);
    if (!(x > -2147483649.0 && x < 2147483648.0)) return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(x)));
}

// Copies at most width characters of text into dst (width + 1 bytes).
void copyCut(char* dst, const std::string& text, size_t width) {
    size_t n = text.size() < width ? text.size() : width;
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// White space as the C locale has it.
bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A dictionary line: its key "(gggg,eeee)" and three words (VR, name, VM),
// each kept only up to the width its entry can hold.
struct Line {
    char group[5], element[5];
    std::string vr, name, vm;
};

// Reads the next line of the file, a character at a time, so that memory
// stays bounded however long a line is. A line ends at a line feed or at
// the end of the file (so a last line without a line break counts); a NUL
// byte ends its text. Returns false when the file has no more lines;
// `keyed` tells whether the line begins with the key and so gives entries.
// Lines beginning with "#" or a line break give none.
bool nextLine(std::FILE* f, Line& line, bool& keyed) {
    int c = getc_unlocked(f);
    if (c == EOF) return false;
    keyed = false;
    auto endOfText = [&] { return c == EOF || c == '\n' || c == '\0'; };
    char key[11];
    size_t n = 0;
    const bool skipped = c == '#' || c == '\r';
    while (!endOfText() && n < sizeof key) {
        key[n++] = static_cast<char>(c);
        c = getc_unlocked(f);
    }
    if (!skipped && n == sizeof key && key[0] == '(' && key[5] == ',' && key[10] == ')') {
        keyed = true;
        std::memcpy(line.group, key + 1, 4);
        line.group[4] = '\0';
        std::memcpy(line.element, key + 6, 4);
        line.element[4] = '\0';
        const std::pair<std::string*, size_t> words[] = {
            {&line.vr, kVRWidth}, {&line.name, kNameWidth}, {&line.vm, kVMWidth}};
        for (const auto& w : words) {
            w.first->clear();
            while (!endOfText() && isBlank(c)) c = getc_unlocked(f);
            for (; !endOfText() && !isBlank(c); c = getc_unlocked(f))
                if (w.first->size() < w.second) w.first->push_back(static_cast<char>(c));
        }
    }
    while (c != EOF && c != '\n') c = getc_unlocked(f);
    return true;
}

// Appends entries to a list under construction (call-scoped memory until the
// whole file is parsed; an error on the way leaves nothing behind).
struct ListBuilder {
    Grouping* grouping;
    Attr* last = nullptr;

    void append(uint16_t group, uint16_t element, const Line& line, const std::string& name) {
        Attr* a = static_cast<Attr*>(vxCalloc(1, sizeof(Attr)));
        if (!a) vxErrMsgId(images::dicomparse::memAllocateAttr());
        a->Name = static_cast<char*>(vxCalloc(kNameWidth + 1, 1));
        if (!a->Name) vxErrMsgId(images::dicomparse::memAllocateAttrName());
        a->Group = group;
        a->Element = element;
        copyCut(a->VR, line.vr, kVRWidth);
        copyCut(a->Name, name, kNameWidth);
        copyCut(a->VM, line.vm, kVMWidth);
        a->IsLittleEndian = 1;
        if (last)
            last->next = a;
        else
            grouping->first = a;
        last = a;
    }
};

std::string suffixed(const std::string& name, unsigned i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%X", i);
    return name + suffix;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Only a regular file is read: a directory, a FIFO or a device counts as a
// file that cannot be opened, and a read error ends the call the same way
// instead of passing for the end of the file.
Grouping* parseDictionary(const char* path) {
    std::unique_ptr<std::FILE, FileCloser> file(images::openRegularFile(path, "r"));
    if (!file) vxErrMsgId(images::dicomutils::dictionaryOpen(path));
    Grouping* grouping = static_cast<Grouping*>(vxCalloc(1, sizeof(Grouping)));
    if (!grouping) vxErrMsgId(images::dicomparse::memAllocateGrouping());
    ListBuilder list{grouping};

    Line line;
    bool keyed = false;
    while (nextLine(file.get(), line, keyed)) {
        if (!keyed) continue;
        if (line.group[2] == 'x' && line.group[3] == 'x') {
            line.group[2] = line.group[3] = '0';
            const uint16_t base = readHex16(line.group);
            const uint16_t element = readHex16(line.element);
            for (unsigned i = 0; i <= 254; i += 2)
                list.append(static_cast<uint16_t>(base + i), element, line, suffixed(line.name, i));
        } else if (line.element[2] == 'x' && line.element[3] == 'x') {
            line.element[2] = line.element[3] = '0';
            const uint16_t group = readHex16(line.group);
            const uint16_t base = readHex16(line.element);
            for (unsigned i = 0; i <= 254; ++i)
                list.append(group, static_cast<uint16_t>(base + i), line, suffixed(line.name, i));
        } else {
            list.append(readHex16(line.group), readHex16(line.element), line, line.name);
        }
    }
    if (std::ferror(file.get())) vxErrMsgId(images::dicomutils::dictionaryOpen(path));
    return grouping;
}

void makePersistent(Grouping* g) {
    xtnMakeMemoryPersistent(g);
    for (Attr* a = g->first; a; a = a->next) {
        xtnMakeMemoryPersistent(a);
        xtnMakeMemoryPersistent(a->Name);
    }
}

const Attr* findAttr(uint16_t group, uint16_t element, const char* path) {
    if (gDictionary && std::strcmp(path, gCachedPath) != 0) freeDictionary();
    if (!gDictionary) {
        Grouping* parsed = parseDictionary(path);
        size_t n = std::strlen(path);
        char* cached = static_cast<char*>(vxMalloc(n + 1));
        if (!cached) outOfMemory();
        std::memcpy(cached, path, n + 1);
        makePersistent(parsed);
        xtnMakeMemoryPersistent(cached);
        gDictionary = parsed;
        gCachedPath = cached;
        xtnAtExit(freeDictionary);
    }
    for (const Grouping* g = gDictionary; g; g = g->next)
        for (const Attr* a = g->first; a; a = a->next)
            if (a->Group == group && a->Element == element) return a;
    return nullptr;
}

vxArray* attrToStruct(const Attr& a) {
    const char* names[] = {"Group", "Element", "VR", "Length", "VM", "Name", "Data", "Location", "IsLittleEndian"};
    vxArray* s = vxCreateStructMatrix(1, 1, 9, names);
    vxSetFieldByNumber(s, 0, 0, vxCreateDoubleScalar(a.Group));
    vxSetFieldByNumber(s, 0, 1, vxCreateDoubleScalar(a.Element));
    vxSetFieldByNumber(s, 0, 2, vxCreateString(a.VR));
    vxSetFieldByNumber(s, 0, 3, vxCreateDoubleScalar(a.Length));
    vxSetFieldByNumber(s, 0, 4, vxCreateString(a.VM));
    vxSetFieldByNumber(s, 0, 5, vxCreateString(a.Name));
    vxSetFieldByNumber(s, 0, 6, vxCreateNumericMatrix(0, 0, vxUINT8_CLASS, vxREAL));
    vxSetFieldByNumber(s, 0, 7, vxCreateDoubleScalar(a.Location));
    vxSetFieldByNumber(s, 0, 8, vxCreateDoubleScalar(a.IsLittleEndian));
    return s;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs != 3) vxErrMsgId(images::medtaglookup::nargin());
    const uint16_t group = parseTag(prhs[0]);
    const uint16_t element = parseTag(prhs[1]);
    if (!vxIsChar(prhs[2])) vxErrMsgId(images::medtaglookup::badPath());
    char* path = vxArrayToString(prhs[2]);
    if (!path) outOfMemory();
    const Attr* found = findAttr(group, element, path);
    plhs[0] = found ? attrToStruct(*found) : vxCreateDoubleMatrix(0, 0, vxREAL);
    vxFree(path);
}

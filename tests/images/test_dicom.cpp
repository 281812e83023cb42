// DICOM dictionary lookup and RLE segment decoding, called through the host
// loader.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "special_files.h"

#if defined(__SANITIZE_ADDRESS__)
// Bytes the sanitizer's allocator holds for the program right now.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

using namespace calvora_test;

namespace {

// ---- medtaglookup ---------------------------------------------------------

const std::string kDictionary = std::string()
    + "# A small data dictionary\n"
    "(0008,0005)\tCS\tSpecificCharacterSet\t1-n\n"
    "\n"
    "\r\n"
    "(0010,0010)\tPN\tPatientName\t1\n"
    "(0010,0010)\tLO\tShadowedByTheLineAbove\t1\n"
    "(50xx,0005)\tUS\tCurveDimensions\t1\n"
    "(0020,31xx)\tCS\tSourceImageIDs\t1-n\n"
    "  (0028,0010)\tUS\tIndentedLine\t1\n"
    "(7fe0,0010)\tOW/OB\tPixelData\t1\n"
    "(0018,0010) LO ContrastBolusAgent 1\n"
    "(0018,0012)\tDA\n"
    "(0018,0014)\tTOOLONGVR\t" + std::string(200, 'N') + "\t1-2n-3\n"
    "(0018,0015)\t" + std::string(300, 'V') + "\tLongLine\t1\n"
    "(0018,0016)\tUS\tLastLineWithoutBreak\t1";

// Puts the file in the test temp directory and adds the process id, so test processes running at
// once each get their own dictionary files.
std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "medtag_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode keeps the text byte for byte, including the "\r\n" line of kDictionary, and the
// stream truncates any earlier contents. The file is closed when f leaves scope, so it is complete
// before the next lookup opens it.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Each test starts with a fresh copy of kDictionary on disk and a newly loaded module. Tests that
// rewrite the file or point at another path rely on this starting state.
class MedTagLookup : public ::testing::Test {
protected:
    void SetUp() override {
        path = tempPath("dict.txt");
        writeFile(path, kDictionary);
        module = loadModule("medtaglookup");
    }
    void TearDown() override {
        module.reset();
        std::remove(path.c_str());
    }
    // The path travels as a string array built from p; the overload below turns literal texts for
    // group and element into arrays first.
    host::CallResult lookup(const host::Array& g, const host::Array& e, const std::string& p) {
        host::Array file(vxCreateString(p.c_str()));
        return call(*module, 1, {g.get(), e.get(), file.get()}, host::CallOptions{true});
    }
    host::CallResult lookup(const char* g, const char* e, const std::string& p) { return lookup(lit(g), lit(e), p); }
    // Gives the Name field of the found entry. A failed call or a non-struct result, which is what
    // a missing tag produces (see the 0x0 double checked below), gives "<not found>" so table
    // tests can compare names directly.
    std::string name(const char* g, const char* e) {
        auto r = lookup(g, e, path);
        EXPECT_CALL_OK(r);
        if (!r.ok || !vxIsStruct(r.outputs[0].get())) return "<not found>";
        return charText(vxGetField(r.outputs[0].get(), 0, "Name"));
    }
    std::string path;
    std::shared_ptr<host::Module> module;
};

// A found tag gives a 1x1 struct whose nine fields come in a fixed order. Length and Location are
// 0, Data is an empty 0x0 uint8, IsLittleEndian is 1, and the numbers are doubles.
TEST_F(MedTagLookup, ExactTagGivesTheWholeEntry) {
    auto r = lookup("'0008'", "'0005'", path);
    ASSERT_CALL_OK(r);
    const vxArray* s = r.outputs[0].get();
    ASSERT_TRUE(vxIsStruct(s));
    ASSERT_EQ(vxGetNumberOfElements(s), 1u);
    const char* order[] = {"Group", "Element", "VR", "Length", "VM", "Name", "Data", "Location", "IsLittleEndian"};
    ASSERT_EQ(vxGetNumberOfFields(s), 9);
    for (int k = 0; k < 9; ++k) EXPECT_STREQ(vxGetFieldNameByNumber(s, k), order[k]);
    EXPECT_EQ(re(vxGetField(s, 0, "Group")), (std::vector<double>{8}));
    EXPECT_EQ(re(vxGetField(s, 0, "Element")), (std::vector<double>{5}));
    EXPECT_EQ(charText(vxGetField(s, 0, "VR")), "CS");
    EXPECT_EQ(charText(vxGetField(s, 0, "VM")), "1-n");
    EXPECT_EQ(charText(vxGetField(s, 0, "Name")), "SpecificCharacterSet");
    EXPECT_EQ(re(vxGetField(s, 0, "Length")), (std::vector<double>{0}));
    EXPECT_EQ(re(vxGetField(s, 0, "Location")), (std::vector<double>{0}));
    EXPECT_EQ(re(vxGetField(s, 0, "IsLittleEndian")), (std::vector<double>{1}));
    const vxArray* data = vxGetField(s, 0, "Data");
    EXPECT_EQ(vxGetClassID(data), vxUINT8_CLASS);
    EXPECT_EQ(dims(data), (std::vector<size_t>{0, 0}));
    EXPECT_TRUE(vxIsDouble(vxGetField(s, 0, "Group")));
}

// Tags may be hex text with or without 0x, in any case or with fewer digits, or numbers, which are
// truncated. Only the low 16 bits count, for example '17fe0' is 0x17fe0 and becomes 0x7fe0, and
// 65552 is 0x10010 and becomes 0x0010. In these cases the group wildcard 50xx matches 5000, 5002
// and 50FE but not 5001. The element wildcard 31xx matches 3100 and 31FE but not 31ff. A match
// appends _ and the byte in uppercase hex without a leading zero, giving _0 or _FE.
TEST_F(MedTagLookup, TagFormsAndWildcards) {
    struct Case {
        const char* group;
        const char* element;
        const char* name;
    } cases[] = {
        {"'7fe0'", "'0010'", "PixelData"},
        {"'7FE0'", "'10'", "PixelData"},
        {"'0x7fe0'", "16", "PixelData"},
        {"32736", "int8(16)", "PixelData"},
        {"' 7fe0zz'", "16.9", "PixelData"},       // stops at the first other character; truncation
        {"'17fe0'", "65552", "PixelData"},        // low 16 bits of both
        {"'0010'", "'0010'", "PatientName"},      // the first of two lines with one tag
        {"'5000'", "'0005'", "CurveDimensions_0"},
        {"'5002'", "'0005'", "CurveDimensions_2"},
        {"'50FE'", "'0005'", "CurveDimensions_FE"},
        {"'5001'", "'0005'", "<not found>"},
        {"'5100'", "'0005'", "<not found>"},
        {"'0020'", "'3100'", "SourceImageIDs_0"},
        {"'0020'", "'31FE'", "SourceImageIDs_FE"},
        {"'0020'", "'31ff'", "<not found>"},
        {"'0028'", "'0010'", "<not found>"},      // the line begins with blanks
        {"'0018'", "'0010'", "ContrastBolusAgent"},
        {"'0018'", "'0016'", "LastLineWithoutBreak"},
        {"'zz'", "'0'", "<not found>"},           // no hexadecimal digits: group 0
        {"NaN", "'0005'", "<not found>"},
        {"[]", "'0005'", "<not found>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.element);
        EXPECT_EQ(name(c.group, c.element), c.name);
    }
    // A tag that is not found is not an error: the output is an empty 0x0 double.
    auto r = lookup("'5001'", "'0005'", path);
    EXPECT_EQ(vxGetClassID(r.outputs[0].get()), vxDOUBLE_CLASS);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{0, 0}));
}

// VR keeps 8 characters ("TOOLONGVR" becomes "TOOLONGV"), Name keeps 130 (200 N become 130), and
// VM keeps 5 ("1-2n-3" becomes "1-2n-").
TEST_F(MedTagLookup, TextsAreCutToTheirWidthsAndLongLinesStayWhole) {
    auto r = lookup("'0018'", "'0014'", path);
    ASSERT_CALL_OK(r);
    const vxArray* s = r.outputs[0].get();
    EXPECT_EQ(charText(vxGetField(s, 0, "VR")), "TOOLONGV");
    EXPECT_EQ(charText(vxGetField(s, 0, "Name")), std::string(130, 'N'));
    EXPECT_EQ(charText(vxGetField(s, 0, "VM")), "1-2n-");

    // The 300-character word is one word of one line, not the start of a
    // new line read in pieces.
    r = lookup("'0018'", "'0015'", path);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "VR")), "VVVVVVVV");
    EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "Name")), "LongLine");

    // Missing words leave empty texts.
    r = lookup("'0018'", "'0012'", path);
    // The line for (0018,0012) holds only the tag and "DA", so Name and VM come back as empty
    // texts rather than an error.
    ASSERT_CALL_OK(r);
    EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "VR")), "DA");
    EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "Name")), "");
    EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "VM")), "");
}

// The 130-character Name width applies after the suffix is added. With 129 L plus "_04" there is
// room for only the underscore, so the result is 129 L then "_".
TEST_F(MedTagLookup, WildcardNamesAreCutAfterTheSuffix) {
    std::string longName(129, 'L');
    writeFile(path, "(60xx,0010)\tUS\t" + longName + "\t1\n");
    auto r = lookup("'6004'", "'0010'", path);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "Name")), longName + "_");
}

// The parsed dictionary is kept by path text, not by file identity. Repeating the same text never
// rereads the file, while a different spelling of the same file counts as a new path. Switching
// paths back and forth rereads at every call, so the earlier parse does not survive a switch.
TEST_F(MedTagLookup, TheParsedFileIsKeptPerPath) {
    ASSERT_EQ(name("'0008'", "'0005'"), "SpecificCharacterSet");
    // Same path: served from the parsed dictionary, the changed file unseen.
    writeFile(path, "(0008,0005)\tCS\tChanged\t1\n");
    EXPECT_EQ(name("'0008'", "'0005'"), "SpecificCharacterSet");

    // Another path (here another spelling of the same file) parses again.
    std::string other = tempPath("other.txt");
    writeFile(other, "(0008,0005)\tCS\tOther\t1\n");
    // Inserts "./" after the temp directory prefix. The result names the same file through a path
    // text that differs from path.
    std::string respelled = ::testing::TempDir() + "./" + path.substr(::testing::TempDir().size());
    auto r = lookup(lit("'0008'"), lit("'0005'"), respelled);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "Name")), "Changed");
    // Alternating paths read the files at every call.
    for (int k = 0; k < 2; ++k) {
        std::string mark = "Other" + std::to_string(k);
        writeFile(other, "(0008,0005)\tCS\t" + mark + "\t1\n");
        r = lookup(lit("'0008'"), lit("'0005'"), other);
        EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "Name")), mark);
        writeFile(path, "(0008,0005)\tCS\tChanged" + mark + "\t1\n");
        EXPECT_EQ(name("'0008'", "'0005'"), "Changed" + mark);
    }
    std::remove(other.c_str());
}

// A path that cannot be opened raises dictionaryOpen with the path in the message. It also
// discards the dictionary held from before, so the next lookup on the original path rereads the
// rewritten file.
TEST_F(MedTagLookup, FailedOpenDropsTheDictionaryAndTheNextCallParsesAgain) {
    ASSERT_EQ(name("'0008'", "'0005'"), "SpecificCharacterSet");
    std::string missing = tempPath("missing.txt");
    auto r = lookup(lit("'0008'"), lit("'0005'"), missing);
    EXPECT_CALL_ERROR(r, "images:dicomutils:dictionaryOpen");
    EXPECT_NE(r.errorText.find(missing), std::string::npos);
    writeFile(path, "(0008,0005)\tCS\tReparsed\t1\n");
    EXPECT_EQ(name("'0008'", "'0005'"), "Reparsed");
}

// Allocation k is made to fail. Numbering: 1 and 2 are the group and element texts, 3 is the path,
// 4 is the grouping, then each entry takes two, its record and then its name. So 5 and 6 hit the
// first entry, and 41 and 42 hit the record and name of a later entry.
TEST_F(MedTagLookup, AllocationFailuresEndTheCallAndLeaveNoDictionary) {
    // Allocations of a call with text tags: the group and element texts, the
    // path text, the grouping, then per entry its record and its name buffer.
    struct Case {
        int k;
        const char* id;
    } cases[] = {
        {1, "Calvora:nomem"},
        {3, "Calvora:nomem"},
        {4, "images:dicomparse:memAllocateGrouping"},
        {5, "images:dicomparse:memAllocateAttr"},
        {6, "images:dicomparse:memAllocateAttrName"},
        {41, "images:dicomparse:memAllocateAttr"},
        {42, "images:dicomparse:memAllocateAttrName"},
    };
    auto g = lit("'0008'"), e = lit("'0005'");
    host::Array file(vxCreateString(path.c_str()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        host::testing::failAllocation(c.k, true);
        auto r = module->call(1, {g.get(), e.get(), file.get()});
        host::testing::failAllocation(0);
        EXPECT_CALL_ERROR(r, c.id);
        // After each failure the same path parses completely, so a failed parse leaves nothing
        // behind that would hide the original names.
        EXPECT_EQ(name("'0008'", "'0005'"), "SpecificCharacterSet");
        // Held now; drop it by naming another file, so the next case parses again.
        writeFile(path + ".2", "");
        EXPECT_EQ(name("'0008'", "'0005'"), "SpecificCharacterSet");
        auto other = lookup("'0008'", "'0005'", path + ".2");
        EXPECT_TRUE(vxIsEmpty(other.outputs[0].get()));
    }
    std::remove((path + ".2").c_str());
}

// Only a regular file is read as a dictionary: a directory, a FIFO or a
// device raises the open error at once (no read that never ends, no open
// that blocks), and nothing is cached for the path.
TEST_F(MedTagLookup, SpecialFilesAreRefusedAsDictionaries) {
    // SpecialFiles supplies label and path pairs for non-regular files. Each path is tried twice:
    // the second call must fail the same way, which shows the first refusal left nothing cached
    // for that path.
    SpecialFiles special;
    ASSERT_GE(special.files().size(), 2u);
    for (const auto& f : special.files()) {
        SCOPED_TRACE(f.first);
        auto r = lookup("'0008'", "'0005'", f.second);
        EXPECT_CALL_ERROR(r, "images:dicomutils:dictionaryOpen");
        EXPECT_NE(r.errorText.find(f.second), std::string::npos) << r.errorText;
        r = lookup("'0008'", "'0005'", f.second);
        EXPECT_CALL_ERROR(r, "images:dicomutils:dictionaryOpen");
    }
    // The refusals do not disturb lookups on the fixture's regular file.
    EXPECT_EQ(name("'0008'", "'0005'"), "SpecificCharacterSet");
}

// Lines of any length cost no memory of their own: a 4 MiB line before an
// entry parses under a call limit of 1 MiB. An allocation that fails on a
// later line ends the call, and the next call reads the whole file again.
TEST_F(MedTagLookup, LongLinesAndFailuresLateInTheFile) {
    // The middle entry's name is 4 MiB of N (4 << 20 = 4194304 bytes), four times the 1 MiB limit
    // set below. Both lookups succeeding, with the long name cut to 130 N, shows the line is not
    // held whole in memory.
    writeFile(path, "(0008,0005)\tCS\tFirst\t1\n(0008,0006)\tLO\t" + std::string(size_t(4) << 20, 'N') +
                        "\t1\n(0008,0007)\tCS\tLast\t1\n");
    host::testing::setCallMemoryLimit(size_t(1) << 20);
    EXPECT_EQ(name("'0008'", "'0007'"), "Last");
    EXPECT_EQ(name("'0008'", "'0006'"), std::string(130, 'N'));
    host::testing::setCallMemoryLimit(0);

    // The fixture path now holds only 0008 entries, so this lookup misses. It also leaves the
    // fixture file's dictionary held, making the next call on other parse from scratch.
    const std::string other = path + ".other";
    writeFile(other, "(0010,0010)\tPN\tPatientName\t1\n(0010,0020)\tLO\tPatientID\t1\n");
    ASSERT_EQ(name("'0010'", "'0020'"), "<not found>");
    // Allocations: the two tag texts, the path, the grouping, then two per
    // entry: the 7th and 8th belong to the last entry.
    for (int k : {7, 8}) {
        auto g = lit("'0010'"), e = lit("'0020'");
        host::Array file(vxCreateString(other.c_str()));
        host::testing::failAllocation(k, true);
        auto r = module->call(1, {g.get(), e.get(), file.get()});
        host::testing::failAllocation(0);
        EXPECT_CALL_ERROR(r, k == 7 ? "images:dicomparse:memAllocateAttr" : "images:dicomparse:memAllocateAttrName");
        // Had the failed parse kept its first entry as a dictionary, this lookup would find the
        // struct missing. Finding PatientID shows the whole file was read again.
        r = lookup("'0010'", "'0020'", other);
        ASSERT_CALL_OK(r);
        ASSERT_TRUE(vxIsStruct(r.outputs[0].get())) << "the failed parse left a dictionary without the last entry";
        EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "Name")), "PatientID");
        // Switching back to the fixture path discards other's dictionary, so the next k starts by
        // parsing other afresh.
        EXPECT_EQ(name("'0008'", "'0005'"), "First");  // drop it again
    }
    std::remove(other.c_str());
}

// A path with characters above 127 reaches the file system as UTF-8.
TEST_F(MedTagLookup, PathsWithCharactersBeyondAscii) {
    // The file name contains multi-byte UTF-8 sequences, and the lookup must open it by exactly
    // these bytes.
    const std::string named = tempPath("w\xC3\xB6rterbuch \xE2\x82\xAC.txt");
    writeFile(named, "(0008,0005)\tCS\tUnicodePath\t1\n");
    auto r = lookup(lit("'0008'"), lit("'0005'"), named);
    ASSERT_CALL_OK(r);
    ASSERT_TRUE(vxIsStruct(r.outputs[0].get()));
    EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "Name")), "UnicodePath");
    writeFile(named, "(0008,0005)\tCS\tThroughALiteral\t1\n");
    // The path arrives as a char literal rather than a string array. This call fails because the
    // ".2" file does not exist yet; after the rename the same literal path opens it, showing the
    // char text is converted to the same bytes.
    r = call(*module, 1, {lit("'0008'").get(), lit("'0005'").get(), lit("'" + named + ".2'").get()});
    EXPECT_CALL_ERROR(r, "images:dicomutils:dictionaryOpen");
    std::rename(named.c_str(), (named + ".2").c_str());
    r = call(*module, 1, {lit("'0008'").get(), lit("'0005'").get(), lit("'" + named + ".2'").get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "Name")), "ThroughALiteral");
    std::remove((named + ".2").c_str());
}

// Checked cases: wrong input counts, logical or cell tags, and a numeric path. The error
// identifiers use different prefixes, and each case expects its own.
TEST_F(MedTagLookup, ArgumentErrors) {
    auto g = lit("'0008'"), logical = lit("logical(1)"), cell = lit("{1}"), number = lit("5");
    host::Array file(vxCreateString(path.c_str()));
    struct Case {
        std::vector<const vxArray*> in;
        const char* id;
    } cases[] = {
        {{g.get(), g.get()}, "images:medtaglookup:nargin"},
        {{g.get(), g.get(), file.get(), file.get()}, "images:medtaglookup:nargin"},
        {{logical.get(), g.get(), file.get()}, "images:medlookup:badInput"},
        {{g.get(), cell.get(), file.get()}, "images:medlookup:badInput"},
        {{g.get(), g.get(), number.get()}, "images:medtaglookup:badPath"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_CALL_ERROR(module->call(1, c.in, host::CallOptions{true}), c.id);
    }
    // The output count is not checked; the entry goes to the first slot.
    auto r = module->call(0, {g.get(), g.get(), file.get()});
    EXPECT_CALL_OK(r);
}

#if defined(__SANITIZE_ADDRESS__)
// Runs only under AddressSanitizer, which reports the bytes currently allocated. The module is
// unloaded before the baseline is read, so memory from the fixture's earlier load is not counted
// in before.
TEST_F(MedTagLookup, UnloadingReleasesTheDictionary) {
    // A dictionary of about 2000 entries; unloading must give its memory back.
    std::string big;
    // Groups "0010" to "0017" come from 10 + g written in decimal and read as hex. Each line has
    // element wildcard 00xx, giving about 255 entries per line and 2040 in all.
    for (int g = 0; g < 8; ++g) big += "(00" + std::to_string(10 + g) + ",00xx)\tUS\tWide\t1\n";
    writeFile(path, big);
    module->unload();
    module.reset();
    const size_t before = __sanitizer_get_current_allocated_bytes();
    module = loadModule("medtaglookup");
    ASSERT_EQ(name("'0010'", "'0001'"), "Wide_1");
    const size_t loaded = __sanitizer_get_current_allocated_bytes();
    // Loading must add more than 8 * 255 * 131 = 267240 bytes, and unloading must bring the count
    // back below 8 * 255 * 16 = 32640 bytes over the baseline.
    EXPECT_GT(loaded, before + 8 * 255 * 131);
    module->unload();
    module.reset();
    const size_t after = __sanitizer_get_current_allocated_bytes();
    EXPECT_LT(after, before + 8 * 255 * 16);
}
#endif

// ---- runlengthseg ---------------------------------------------------------

host::Array bytes(const std::vector<uint8_t>& v, bool column = false) {
    // A row (1xN) by default or a column (Nx1); the random test alternates between them to show
    // either orientation decodes the same.
    host::Array a(column ? vxCreateNumericMatrix(v.size(), 1, vxUINT8_CLASS, vxREAL)
                         : vxCreateNumericMatrix(1, v.size(), vxUINT8_CLASS, vxREAL));
    std::copy(v.begin(), v.end(), static_cast<uint8_t*>(vxGetData(a.get())));
    return a;
}

std::vector<uint8_t> u8(const vxArray* a) {
    const uint8_t* p = static_cast<const uint8_t*>(vxGetData(a));
    return std::vector<uint8_t>(p, p + vxGetNumberOfElements(a));
}

// The decoding rules spelled out byte by byte: a header, then its run.
struct Decoded {
    // Exactly n bytes, zero where nothing was written.
    std::vector<uint8_t> out;
    // Set only when a header byte is the last byte of the input.
    bool ranOut = false;
};
// Each header is read as a signed byte h. For h from 0 to 127 the next h+1 bytes are copied, for h
// from -127 to -1 the next byte is repeated 1-h times, and -128 does nothing. Bytes past n are
// dropped. Example: {253, 7} with n = 4 gives h = -3, so 7 is written 4 times.
Decoded reference(const std::vector<uint8_t>& in, size_t n) {
    Decoded d;
    d.out.assign(n, 0);
    // Returning before the first read keeps n = 0 from touching in. Any other call needs a
    // non-empty in, which the random test guarantees with sizes of 1 to 60.
    if (n == 0) return d;
    size_t p = 0, q = 0;
    while (true) {
        int h = static_cast<int8_t>(in[p++]);
        // Checked right after every header, so the replicate branch below always has its byte to
        // read.
        if (p == in.size()) {
            d.ranOut = true;
            return d;
        }
        if (h >= 0) {
            for (int k = 0; k <= h; ++k) {
                // A literal cut short by the input's end stops quietly; unlike a trailing header,
                // it does not set ranOut.
                if (p == in.size()) return d;
                uint8_t b = in[p++];
                if (q < n) d.out[q] = b;
                ++q;
            }
        } else if (h > -128) {
            uint8_t b = in[p++];
            for (int k = 0; k < 1 - h; ++k, ++q)
                if (q < n) d.out[q] = b;
        }
        // Decoding ends when the input is used up or the output is full, so bytes after a full
        // output are ignored.
        if (p == in.size() || q >= n) return d;
    }
}

class RunLengthSeg : public ::testing::Test {
protected:
    std::shared_ptr<host::Module> module = loadModule("runlengthseg");
    // The length goes in as a double scalar and the already-warned flag as a logical scalar. Two
    // outputs are asked for by default: the bytes and the updated flag.
    host::CallResult decode(const host::Array& seg, double n, bool warned, int nlhs = 2) {
        host::Array len(vxCreateDoubleScalar(n));
        host::Array flag(vxCreateLogicalScalar(warned));
        return call(*module, nlhs, {seg.get(), len.get(), flag.get()}, host::CallOptions{true});
    }
};

// Each case runs with the flag false and true. The returned flag is warned || ranOut, and the
// warning is raised only when ranOut and not already warned. A length of 2.9 gives 2 bytes, so the
// length is truncated.
TEST_F(RunLengthSeg, HandBuiltSegments) {
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        double n;
        std::vector<uint8_t> out;
        bool ranOut;
    } cases[] = {
        {"length 0", {0, 1, 2}, 0, {}, false},
        {"one byte", {5}, 3, {0, 0, 0}, true},
        {"one literal byte", {0, 65}, 3, {65, 0, 0}, false},
        {"replicate 4", {253, 7}, 4, {7, 7, 7, 7}, false},
        {"no-op then literal", {128, 0, 9}, 1, {9}, false},
        {"literal cut by the input's end", {2, 1, 2}, 5, {1, 2, 0, 0, 0}, false},
        {"header as the last byte", {0, 1, 255}, 5, {1, 0, 0, 0, 0}, true},
        {"run of 128 into 3", {129, 5}, 3, {5, 5, 5}, false},
        {"literal past the output", {3, 1, 2, 3, 4, 254, 9}, 2, {1, 2}, false},
        {"mixed runs", {1, 10, 20, 254, 30, 128, 0, 40}, 7, {10, 20, 30, 30, 30, 40, 0}, false},
        {"odd length, repeat last", {254, 1, 255}, 4, {1, 1, 1, 0}, true},
        {"output full, rest ignored", {255, 6, 200}, 2, {6, 6}, false},
        {"non-integer length", {255, 6}, 2.9, {6, 6}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool warned : {false, true}) {
            auto r = decode(bytes(c.in), c.n, warned);
            ASSERT_CALL_OK(r);
            EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{1, c.out.size()}));
            EXPECT_EQ(vxGetClassID(r.outputs[0].get()), vxUINT8_CLASS);
            EXPECT_EQ(u8(r.outputs[0].get()), c.out);
            ASSERT_TRUE(vxIsLogical(r.outputs[1].get()));
            EXPECT_EQ(vxIsLogicalScalarTrue(r.outputs[1].get()), warned || c.ranOut);
            // Exactly one warning when the segment runs out and no earlier warning was recorded;
            // otherwise none.
            size_t warnings = c.ranOut && !warned ? 1 : 0;
            ASSERT_EQ(r.warnings.size(), warnings);
            if (warnings) {
                EXPECT_EQ(r.warnings[0].id, "images:runlengthseg:passedInputEnd");
            }
        }
    }
}

// 400 random segments of 1 to 60 bytes and lengths of 0 to 199, checked against reference for
// bytes, the flag and the warning count.
TEST_F(RunLengthSeg, MatchesTheByteByByteRulesOnRandomSegments) {
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<uint8_t> in(1 + rng() % 60);
        for (auto& b : in) {
            // Mostly headers near the edges of their ranges.
            uint32_t r = rng() % 8;
            // These favour the edge headers: 128 does nothing, 127 is the longest literal (128
            // bytes) and 129 is the longest run (h = -127, 128 copies).
            b = r == 0 ? 128 : r == 1 ? 127 : r == 2 ? 129 : static_cast<uint8_t>(rng());
        }
        size_t n = rng() % 200;
        SCOPED_TRACE(trial);
        auto r = decode(bytes(in, trial % 2 == 0), static_cast<double>(n), false);
        ASSERT_CALL_OK(r);
        Decoded want = reference(in, n);
        ASSERT_EQ(u8(r.outputs[0].get()), want.out);
        ASSERT_EQ(vxIsLogicalScalarTrue(r.outputs[1].get()), want.ranOut);
        ASSERT_EQ(r.warnings.size(), want.ranOut ? 1u : 0u);
    }
}

// With one output slot the flag is dropped but the warning is still raised, and zero slots is also
// accepted.
TEST_F(RunLengthSeg, OneOutputSlotIsEnough) {
    auto r = decode(bytes({5}), 2, false, 1);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(r.outputs.size(), 1u);
    EXPECT_EQ(r.warnings.size(), 1u);
    r = decode(bytes({5}), 2, false, 0);
    EXPECT_CALL_OK(r);
}

// Anything other than a logical scalar true counts as not yet warned, so the one-byte segment {5}
// warns every time and returns true.
TEST_F(RunLengthSeg, FlagIsAnythingButLogicalTrueIsFalse) {
    auto seg = bytes({5});
    auto len = lit("2");
    for (const char* flag : {"1", "[]", "logical([1 1])", "'a'"}) {
        SCOPED_TRACE(flag);
        auto f = lit(flag);
        auto r = call(*module, 2, {seg.get(), len.get(), f.get()});
        ASSERT_CALL_OK(r);
        EXPECT_EQ(r.warnings.size(), 1u);
        EXPECT_TRUE(vxIsLogicalScalarTrue(r.outputs[1].get()));
    }
}

// Checks come in this order: input count, output count above two, segment class and shape, then
// the length. Empty uint8 arrays of 0x0 or 1x0 and a 2x2 matrix are refused. The length must be a
// real double scalar.
TEST_F(RunLengthSeg, ArgumentErrorsInOrder) {
    auto seg = bytes({0, 1}), len = lit("2"), flag = lit("logical(0)");
    const size_t d00[2] = {0, 0}, d10[2] = {1, 0}, d22[2] = {2, 2}, d113[3] = {1, 1, 3};
    host::Array e00(vxCreateNumericArray(2, d00, vxUINT8_CLASS, vxREAL));
    host::Array e10(vxCreateNumericArray(2, d10, vxUINT8_CLASS, vxREAL));
    host::Array m22(vxCreateNumericArray(2, d22, vxUINT8_CLASS, vxREAL));
    host::Array v113(vxCreateNumericArray(3, d113, vxUINT8_CLASS, vxREAL));
    auto i8 = lit("int8([0 1])"), i32 = lit("int32(2)"), two = lit("[2 2]"), single = lit("single(2)");
    struct Case {
        int nlhs;
        std::vector<const vxArray*> in;
        const char* id;
    } cases[] = {
        {1, {seg.get(), len.get()}, "images:runlengthseg:threeInputArgsRequired"},
        {3, {seg.get(), len.get(), flag.get()}, "images:runlengthseg:tooManyOutputArgs"},
        {1, {i8.get(), len.get(), flag.get()}, "images:runlengthseg:segmentMustBeUint8Vector"},
        {1, {e00.get(), len.get(), flag.get()}, "images:runlengthseg:segmentMustBeUint8Vector"},
        {1, {e10.get(), len.get(), flag.get()}, "images:runlengthseg:segmentMustBeUint8Vector"},
        {1, {m22.get(), len.get(), flag.get()}, "images:runlengthseg:segmentMustBeUint8Vector"},
        {1, {seg.get(), i32.get(), flag.get()}, "images:runlengthseg:segmentMustBeRealScalar"},
        {1, {seg.get(), two.get(), flag.get()}, "images:runlengthseg:segmentMustBeRealScalar"},
        {1, {seg.get(), single.get(), flag.get()}, "images:runlengthseg:segmentMustBeRealScalar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_CALL_ERROR(module->call(c.nlhs, c.in, host::CallOptions{true}), c.id);
    }
    // A 1x1x3 segment is a vector along its third dimension.
    auto r = module->call(1, {v113.get(), len.get(), flag.get()});
    EXPECT_CALL_OK(r);
}

// The length must fit an unsigned 32-bit count: negatives (even -0.5, which would truncate to 0),
// NaN, 2^32 = 4294967296 and both infinities are refused. -0.0 compares equal to zero, so it is
// accepted and gives a 1x0 output.
TEST_F(RunLengthSeg, LengthsWithoutAnUnsigned32BitCountAreRefused) {
    auto seg = bytes({0, 1});
    for (double n : {-1.0, -0.5, std::nan(""), 4294967296.0, HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(n);
        EXPECT_CALL_ERROR(decode(seg, n, false), "images:runlengthseg:invalidOutputLength");
    }
    auto r = decode(seg, -0.0, false);
    ASSERT_CALL_OK(r);
    EXPECT_EQ(dims(r.outputs[0].get()), (std::vector<size_t>{1, 0}));
}

}  // namespace

// libpixprims, used the way its clients use it: a client module keeps one
// Pixprims object, and a stand-in performance library (or none) lies under
// a test installation root.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "special_files.h"
#include "pixprims.h"
#include "sv_services.h"

using namespace calvora_test;
namespace fs = std::filesystem;

namespace {

// Each test root holds its own library under the same relative path: "full", "partial" and
// "datanames", plus "none", which has no library file; the tests switch between them with
// setCalvoraRoot before building an object.
const std::string kRoots = PIXPRIMS_TEST_ROOTS;
const std::string kFull = kRoots + "/full";        // the complete stand-in library
const std::string kPartial = kRoots + "/partial";  // without status texts and thread count
// The library's place below a root; the tests join it to a root themselves so that dlopen can
// check whether the loader loaded that very file.
const std::string kLibraryPath = "/bin/lx64ia/libipptqpkt.so";
// The line getLibraryInfo is expected to give when the library loaded, made from the fields of the
// fake library's version record: name, version text, version numbers, target characters and build
// text.
const std::string kVersionLine = "ippiFake 7.1.2.3 (fake)  7.1.2.3   AVX2 Dec 17 2026";

// RTLD_NOLOAD makes dlopen return a handle only when the library is already in the process, never
// loading it; the reference that check takes is dropped at once with dlclose, so asking does not
// keep the library loaded.
bool loaded(const std::string& root) {
    void* h = dlopen((root + kLibraryPath).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// Wraps an array maker as a host function that ignores its inputs, puts a new array in its first
// output and returns 0; make is captured by value so it outlives the caller.
host::testing::CalvoraFn returning(std::function<vxArray*()> make) {
    return [make](int, vxArray** out, int, vxArray**) {
        out[0] = make();
        return 0;
    };
}

class PixprimsClient : public ::testing::Test {
protected:
    // Every test starts from the same host state: switch variable unset, no overridden functions
    // or features, 0 threads, the full root; the old root is saved for TearDown, and the client
    // loads only after the root is set.
    void SetUp() override {
        unsetenv("PKT_IPPL_OFF");
        host::testing::resetCalvoraFunctions();
        host::testing::resetFeatures();
        host::testing::setNumComputationalThreads(0);
        savedRoot = host::testing::calvoraRoot();
        host::testing::setCalvoraRoot(kFull);
        client = host::Module::load("pixprims_client", CALVORA_TEST_MODULE_DIR);
    }
    void TearDown() override {
        // The client's object is deleted while the module is still loaded, so the library it holds
        // is released before the module goes; the host state is then reset as SetUp set it.
        run(1, {"delete"});
        client.reset();
        unsetenv("PKT_IPPL_OFF");
        host::testing::resetCalvoraFunctions();
        host::testing::resetFeatures();
        host::testing::setNumComputationalThreads(0);
        host::testing::setCalvoraRoot(savedRoot);
    }
    // Calls the client with text arguments, or numbers where given as such.
    host::CallResult run(int nlhs, std::vector<std::string> text, std::vector<double> numbers = {}) {
        // Text arguments come first, then numbers, so run(1, {"call", name}, {0}) passes the
        // command, then name, then 0 as the third argument.
        std::vector<host::Array> in;
        for (const auto& t : text) in.emplace_back(vxCreateString(t.c_str()));
        for (double v : numbers) in.emplace_back(vxCreateDoubleScalar(v));
        return call(*client, nlhs, in);
    }
    // The client destroys any previous object before it builds the new one, so each call replaces
    // the object and retakes the loading decision.
    bool make(const char* kind) { return run(1, {"new", kind}).ok; }
    // A failed call records a test failure and counts as not found.
    bool lookup(const std::string& name) {
        auto r = run(1, {"lookup", name});
        EXPECT_CALL_OK(r);
        return r.ok && vxIsLogicalScalarTrue(r.outputs[0].get());
    }
    // Two outputs are asked for, the line and whether getLibraryInfo succeeded; a failed call
    // gives empty text and false.
    std::pair<std::string, bool> info() {
        auto r = run(2, {"info"});
        EXPECT_CALL_OK(r);
        if (!r.ok) return {"", false};
        return {charText(r.outputs[0].get()), vxIsLogicalScalarTrue(r.outputs[1].get())};
    }
    std::string savedRoot;
    std::shared_ptr<host::Module> client;
};

// A function client enables the library by the "UseIPPL" preference from pktgetpref unless
// PKT_IPPL_OFF is set: true or nonzero numbers, NaN included, enable; false, zero, text, empties
// and cells disable; the variable set to any value, even empty or "0", disables.
TEST_F(PixprimsClient, FunctionClientEnableRule) {
    struct Case {
        const char* what;
        const char* env;  // null: unset
        std::function<vxArray*()> preference;
        bool enabled;
    } cases[] = {
        {"default true", nullptr, [] { return vxCreateLogicalScalar(true); }, true},
        {"logical false", nullptr, [] { return vxCreateLogicalScalar(false); }, false},
        {"numeric 0", nullptr, [] { return vxCreateDoubleScalar(0); }, false},
        {"numeric 2", nullptr, [] { return lit("int8(2)").release(); }, true},
        {"NaN", nullptr, [] { return vxCreateDoubleScalar(NAN); }, true},
        {"char", nullptr, [] { return vxCreateString("on"); }, false},
        {"empty", nullptr, [] { return vxCreateDoubleMatrix(0, 0, vxREAL); }, false},
        {"empty logical", nullptr, [] { return vxCreateLogicalMatrix(0, 1); }, false},
        {"cell", nullptr, [] { return lit("{1}").release(); }, false},
        {"switched off, empty value", "", [] { return vxCreateLogicalScalar(true); }, false},
        {"switched off", "0", [] { return vxCreateLogicalScalar(true); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.env)
            setenv("PKT_IPPL_OFF", c.env, 1);
        else
            unsetenv("PKT_IPPL_OFF");
        std::string asked;
        // The override captures c and asked by reference and records the text of its single
        // argument, empty when there is none, so the test can check which preference was asked.
        host::testing::setCalvoraFunction("pktgetpref", [&](int, vxArray** out, int nrhs, vxArray** in) {
            char* t = nrhs == 1 ? vxArrayToString(in[0]) : nullptr;
            asked = t ? t : "";
            vxFree(t);
            out[0] = c.preference();
            return 0;
        });
        // The object is built only after the variable and override are set, because the decision
        // is taken at construction.
        ASSERT_TRUE(make("function"));
        EXPECT_EQ(lookup("ippiFakeStatus"), c.enabled);
        EXPECT_EQ(loaded(kFull), c.enabled);
        if (!c.env) {
            EXPECT_EQ(asked, "UseIPPL");
        }
        auto line = info();
        EXPECT_EQ(line.second, c.enabled);
        EXPECT_EQ(line.first, c.enabled ? kVersionLine : "Library libipptqpkt.so was disabled.");
        // Deleting the object must unload the library again, so the next case starts without it.
        ASSERT_CALL_OK(run(1, {"delete"}));
        EXPECT_FALSE(loaded(kFull));
    }
}

// The variable set after construction changes what isIpplEnabled computes now, but the existing
// object still finds the primitive.
TEST_F(PixprimsClient, TheDecisionIsTakenOnceAtConstruction) {
    ASSERT_TRUE(make("function"));
    setenv("PKT_IPPL_OFF", "1", 1);
    auto now = run(1, {"enabledNow"});
    ASSERT_CALL_OK(now);
    EXPECT_FALSE(vxIsLogicalScalarTrue(now.outputs[0].get()));
    EXPECT_TRUE(lookup("ippiFakeStatus"));  // the object keeps its decision
}

// pktgetpref says false and PKT_IPPL_OFF is set, yet a block client loads: it follows only the
// "ippSim" feature, which construction registers when it is missing.
TEST_F(PixprimsClient, BlockClientFollowsTheFeatureSwitchOnly) {
    setenv("PKT_IPPL_OFF", "", 1);
    host::testing::setCalvoraFunction("pktgetpref", returning([] { return vxCreateLogicalScalar(false); }));
    EXPECT_FALSE(svIsFeatureRegistered("ippSim"));
    ASSERT_TRUE(make("block"));
    EXPECT_TRUE(svIsFeatureRegistered("ippSim"));  // registered with default 1
    EXPECT_TRUE(lookup("ippiFakeStatus"));
    EXPECT_TRUE(info().second);

    // The feature now exists with value 0, so a new block object finds it switched off: nothing
    // loads and the info line says disabled.
    host::testing::setFeature("ippSim", true, 0);  // switched off: found, not registered again
    ASSERT_TRUE(make("block"));
    EXPECT_EQ(svIsFeatureEnabled("ippSim"), 0);
    EXPECT_FALSE(lookup("ippiFakeStatus"));
    EXPECT_FALSE(loaded(kFull));
    EXPECT_EQ(info().first, "Library libipptqpkt.so was disabled.");
}

// With 3 computational threads the loader passes the count to ippSetNumThreads, and
// fakeThreadCount reads it back; its 0 argument is unused.
TEST_F(PixprimsClient, LoadedLibraryGivesFunctionsThreadsAndVersion) {
    host::testing::setNumComputationalThreads(3);
    ASSERT_TRUE(make("function"));
    EXPECT_TRUE(loaded(kFull));
    EXPECT_TRUE(lookup("ippiGetLibVersion"));
    EXPECT_FALSE(lookup("ippiNoSuchFunction"));
    auto threads = run(1, {"call", "fakeThreadCount"}, {0});
    ASSERT_CALL_OK(threads);
    EXPECT_EQ(re(threads.outputs[0].get()), (std::vector<double>{3}));
    auto line = info();
    EXPECT_TRUE(line.second);
    EXPECT_EQ(line.first, kVersionLine);
    ASSERT_CALL_OK(run(1, {"delete"}));
    EXPECT_FALSE(loaded(kFull));
}

// A function client turns any nonzero status into an error, a block client into a warning, with
// ids under images: or pxwblks:; the text comes from ippGetStatusString, and without it (partial
// root or no library) it is the unknown-error text.
TEST_F(PixprimsClient, StatusReports) {
    struct Case {
        const char* kind;
        const char* root;  // null: a root without the library
        double status;
        const char* id;    // null: nothing reported
        const char* text;
        bool warning;
    } cases[] = {
        {"function", "full", 0, nullptr, nullptr, false},
        {"function", "full", -8, "images:pixprims:ipplError", "ippStsSizeErr: fake size error", false},
        {"function", "full", 3, "images:pixprims:ipplError", "ippStsFakeWarning: fake warning", false},
        {"block", "full", -8, "pxwblks:pixprims:ipplError", "ippStsSizeErr: fake size error", true},
        {"block", "full", 3, "pxwblks:pixprims:ipplError", "ippStsFakeWarning: fake warning", true},
        {"block", "full", 0, nullptr, nullptr, true},
        {"function", "partial", -8, "images:pixprims:unknownIpplError", "Unknown error occurred in IPPL.", false},
        {"block", "partial", 3, "pxwblks:pixprims:unknownIpplError", "Unknown error occurred in IPPL.", true},
        {"function", nullptr, -2, "images:pixprims:unknownIpplError", "Unknown error occurred in IPPL.", false},
        {"block", nullptr, 1, "pxwblks:pixprims:unknownIpplError", "Unknown error occurred in IPPL.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + (c.root ? c.root : "none") + " " + std::to_string(c.status));
        // A null root selects the "none" root, which has no library file.
        host::testing::setCalvoraRoot(c.root ? kRoots + "/" + c.root : kRoots + "/none");
        ASSERT_TRUE(make(c.kind));
        auto r = run(1, {"status"}, {c.status});
        if (c.id && !c.warning) {
            EXPECT_CALL_ERROR(r, c.id);
            EXPECT_EQ(r.errorText, c.text);
        } else {
            ASSERT_CALL_OK(r);
            // Status 0 must give no warning, any other status exactly one.
            ASSERT_EQ(r.warnings.size(), c.id ? 1u : 0u);
            if (c.id) {
                EXPECT_EQ(r.warnings[0].id, c.id);
                EXPECT_EQ(r.warnings[0].text, c.text);
            }
        }
    }
    // A status returned by a primitive goes the same way.
    host::testing::setCalvoraRoot(kFull);
    ASSERT_TRUE(make("function"));
    // The client calls the primitive as int(int) and hands its return value to ipplCheckStatus.
    EXPECT_CALL_ERROR(run(1, {"check", "ippiFakeStatus"}, {-8}), "images:pixprims:ipplError");
    EXPECT_CALL_OK(run(1, {"check", "ippiFakeStatus"}, {0}));
}

// The partial library lacks both entry points, so the thread count is never set: fakeThreadCount
// gives its initial 0 though 5 threads were asked, while the version line still reads.
TEST_F(PixprimsClient, PartialLibraryLacksThreadsAndStatusTexts) {
    host::testing::setCalvoraRoot(kPartial);
    host::testing::setNumComputationalThreads(5);
    ASSERT_TRUE(make("function"));
    EXPECT_FALSE(lookup("ippGetStatusString"));
    EXPECT_FALSE(lookup("ippSetNumThreads"));
    auto threads = run(1, {"call", "fakeThreadCount"}, {0});
    ASSERT_CALL_OK(threads);
    EXPECT_EQ(re(threads.outputs[0].get()), (std::vector<double>{0}));  // never set
    EXPECT_EQ(info().first, kVersionLine);
}

// A library that exports the names of the loader's own entry points as
// data: none of them is called (the constructor would call the thread
// count's data address), each counts as missing, and a primitive exported
// as an indirect function is found and called.
TEST_F(PixprimsClient, NamesExportedAsDataCountAsMissing) {
    // Both client kinds must treat the data-named entry points as missing; the info line then
    // reports no load, status texts fall back to the unknown text, yet the primitive still
    // resolves and returns its argument, 7.
    host::testing::setCalvoraRoot(kRoots + "/datanames");
    for (const char* kind : {"function", "block"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(make(kind));
        for (const char* name : {"ippSetNumThreads", "ippGetStatusString", "ippiGetLibVersion"})
            EXPECT_FALSE(lookup(name)) << name;
        EXPECT_EQ(info(), std::make_pair(std::string("Library libipptqpkt.so could not be loaded."), false));
        auto r = run(1, {"status"}, {-8});
        if (std::string(kind) == "function") {
            EXPECT_CALL_ERROR(r, "images:pixprims:unknownIpplError");
        } else {
            ASSERT_CALL_OK(r);
            ASSERT_EQ(r.warnings.size(), 1u);
            EXPECT_EQ(r.warnings[0].id, "pxwblks:pixprims:unknownIpplError");
        }
        auto primitive = run(1, {"call", "ippiFakeStatus"}, {7});
        ASSERT_CALL_OK(primitive);
        EXPECT_EQ(re(primitive.outputs[0].get()), (std::vector<double>{7}));
    }
}

TEST_F(PixprimsClient, MissingLibraryIsRetriedAtEveryLookup) {
    // A per-process root, cleared first so that a leftover file cannot act as a library; at first
    // only the directory exists.
    fs::path root = fs::path(::testing::TempDir()) / ("pixprims_root_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin" / "lx64ia");
    host::testing::setCalvoraRoot(root.string());
    ASSERT_TRUE(make("function"));
    EXPECT_FALSE(lookup("ippiFakeStatus"));
    auto line = info();
    EXPECT_FALSE(line.second);
    EXPECT_EQ(line.first, "Library libipptqpkt.so could not be loaded.");

    // A file that is no library fails to load, and is not kept.
    std::ofstream(root / "bin" / "lx64ia" / "libipptqpkt.so") << "not a shared object";
    // Each lookup retries the load: a non-library file fails without being cached, so after the
    // real library is copied over, the next lookup finds the primitive.
    EXPECT_FALSE(lookup("ippiFakeStatus"));
    fs::copy_file(kFull + kLibraryPath, root / "bin" / "lx64ia" / "libipptqpkt.so",
                  fs::copy_options::overwrite_existing);
    EXPECT_TRUE(lookup("ippiFakeStatus"));
    EXPECT_TRUE(info().second);
    // The status texts were looked up at construction, when nothing loaded.
    EXPECT_CALL_ERROR(run(1, {"status"}, {-8}), "images:pixprims:unknownIpplError");
    ASSERT_CALL_OK(run(1, {"delete"}));
    fs::remove_all(root);
}

TEST_F(PixprimsClient, LoadsOnlyByAnAbsolutePathUnderTheInstallationRoot) {
    // Deployed: the root comes from dpkroot, not calvoraroot.
    host::testing::setCalvoraFunction("isdeployed", returning([] { return vxCreateLogicalScalar(true); }));
    host::testing::setCalvoraFunction("dpkroot", returning([] { return vxCreateString(kFull.c_str()); }));
    host::testing::setCalvoraRoot(kRoots + "/none");
    ASSERT_TRUE(make("function"));
    EXPECT_TRUE(lookup("ippiFakeStatus"));
    ASSERT_CALL_OK(run(1, {"delete"}));
    ASSERT_TRUE(make("block"));  // blocks locate the file the same way
    EXPECT_TRUE(lookup("ippiFakeStatus"));
    ASSERT_CALL_OK(run(1, {"delete"}));
    host::testing::resetCalvoraFunctions();

    // A relative root names a file that exists from here, but is refused.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // From kRoots the relative root "full" names an existing file, so a refusal shows only
    // absolute paths are accepted; the working directory is restored afterwards for the later
    // steps and tests.
    ASSERT_EQ(chdir(kRoots.c_str()), 0);
    host::testing::setCalvoraRoot("full");
    ASSERT_TRUE(make("function"));
    EXPECT_FALSE(lookup("ippiFakeStatus"));
    EXPECT_FALSE(loaded(kFull));
    ASSERT_CALL_OK(run(1, {"delete"}));
    ASSERT_EQ(chdir(cwd), 0);

    // A path longer than the 259 characters the buffer holds would be cut
    // into another path: no load.
    host::testing::setCalvoraRoot(kFull + std::string(260, '/'));
    ASSERT_TRUE(make("function"));
    EXPECT_FALSE(lookup("ippiFakeStatus"));
    // The relative library path alone is 26 characters, so 250 slashes plus any root already
    // exceed the 259 the buffer holds.
    host::testing::setCalvoraRoot(std::string(250, '/') + kFull);
    ASSERT_TRUE(make("function"));
    EXPECT_FALSE(lookup("ippiFakeStatus"));
    EXPECT_EQ(info().first, "Library libipptqpkt.so could not be loaded.");
}

// An empty root is no root: the joined path would be /bin/lx64ia/..., which
// fullfile here turns into the stand-in library, and nothing may load.
TEST_F(PixprimsClient, AnEmptyRootIsAFailedLoad) {
    // fullfile is overridden to always give the full library's path, so only the empty-root check
    // can stop the load; the same override with a real root does load.
    host::testing::setCalvoraFunction("fullfile",
                                      returning([] { return vxCreateString((kFull + kLibraryPath).c_str()); }));
    host::testing::setCalvoraRoot("");
    ASSERT_TRUE(make("function"));
    EXPECT_FALSE(lookup("ippiFakeStatus"));
    EXPECT_FALSE(loaded(kFull));
    EXPECT_EQ(info().first, "Library libipptqpkt.so could not be loaded.");
    ASSERT_CALL_OK(run(1, {"delete"}));
    host::testing::setCalvoraRoot(kFull);  // the same stand-in with a root loads
    ASSERT_TRUE(make("function"));
    EXPECT_TRUE(lookup("ippiFakeStatus"));
}

// A FIFO or a directory where the library file should be fails to load at
// once (a FIFO without a writer would block the loader's open).
TEST_F(PixprimsClient, SpecialFilesAreNoLibrary) {
    SpecialFiles special;
    fs::path root = fs::path(special.dir()) / "root";
    fs::create_directories(root / "bin" / "lx64ia");
    const fs::path file = root / "bin" / "lx64ia" / "libipptqpkt.so";
    host::testing::setCalvoraRoot(root.string());
    for (const char* kind : {"FIFO", "directory"}) {
        SCOPED_TRACE(kind);
        // Each kind replaces whatever the previous pass left at the library's path.
        fs::remove_all(file);
        if (kind[0] == 'F')
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_directory(file);
        ASSERT_TRUE(make("function"));
        EXPECT_FALSE(lookup("ippiFakeStatus"));
        EXPECT_EQ(info().first, "Library libipptqpkt.so could not be loaded.");
        ASSERT_CALL_OK(run(1, {"delete"}));
    }
    fs::remove_all(root);
}

// The library exports its version and build texts as non-null, non-empty C strings.
TEST(PixprimsLibrary, ExportsItsVersionTexts) {
    ASSERT_NE(libpixprims_version, nullptr);
    ASSERT_NE(libpixprims_build_date, nullptr);
    EXPECT_STRNE(libpixprims_version, "");
    EXPECT_STRNE(libpixprims_build_date, "");
}

}  // namespace

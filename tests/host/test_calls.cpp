// The call path: frames, reclamation, errors, warnings, module services and
// the loader's refusals, through the test-only module "hostprobe".
#include <cstdio>
#include <cstdlib>

#include "calvora_test.h"
#include "ut_lib.h"

using namespace calvora_test;

namespace {

std::shared_ptr<host::Module> probe() { return host::Module::load("hostprobe", CALVORA_TEST_MODULE_DIR); }

host::CallResult run(host::Module& m, int nlhs, const std::string& mode, std::vector<host::Array> more = {}) {
    std::vector<host::Array> in;
    in.push_back(lit("'" + mode + "'"));
    for (auto& a : more) in.push_back(std::move(a));
    return call(m, nlhs, in);
}

}  // namespace

TEST(Calls, EchoHandsBackOutputs) {
    auto m = probe();
    std::vector<host::Array> in;
    in.push_back(lit("[1 2; 3 4]"));
    in.push_back(lit("'text'"));
    auto r = run(*m, 2, "echo", std::move(in));
    ASSERT_CALL_OK(r);
    ASSERT_EQ(r.outputs.size(), 2u);
    EXPECT_EQ(host::formatLiteral(r.outputs[0].get()), "[1 2; 3 4]");
    EXPECT_EQ(host::formatLiteral(r.outputs[1].get()), "'text'");
}

TEST(Calls, ReclaimsOnReturnAndOnError) {
    auto m = probe();
    size_t before = host::testing::liveArrayCount();
    {
        auto r = run(*m, 1, "leak");
        ASSERT_CALL_OK(r);
        EXPECT_EQ(host::testing::liveArrayCount(), before + 1) << "only the output survives";
    }
    EXPECT_EQ(host::testing::liveArrayCount(), before);
    // An error in the middle: allocations, the unreturned array and the one
    // already in an output slot are all reclaimed (LeakSanitizer checks the
    // memory; the module's std::vector is destroyed by unwinding).
    auto r = run(*m, 1, "leakthenerror");
    EXPECT_CALL_ERROR(r, "hostprobe:failed");
    EXPECT_EQ(r.errorText, "Failed after 3 allocations.");
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_EQ(host::testing::liveArrayCount(), before);
}

TEST(Calls, PersistentMemorySurvivesUntilUnload) {
    unsetenv("HOSTPROBE_ATEXIT");
    auto m = probe();
    for (int k = 0; k < 2; ++k) {
        auto r = run(*m, 1, "persist");
        ASSERT_CALL_OK(r);
        EXPECT_EQ(host::formatLiteral(r.outputs[0].get()), "'kept'");
    }
    EXPECT_TRUE(m->unload());
    EXPECT_STREQ(std::getenv("HOSTPROBE_ATEXIT"), "ran") << "at-exit callback ran at unload";
}

TEST(Calls, LockedModuleStaysLoaded) {
    auto m = probe();
    ASSERT_CALL_OK(run(*m, 1, "lock"));
    EXPECT_TRUE(m->locked());
    EXPECT_FALSE(m->unload());
}

TEST(Calls, WarningsAndPrintedText) {
    auto m = probe();
    auto r = run(*m, 1, "warn");
    ASSERT_CALL_OK(r);
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0].id, "hostprobe:careful");
    EXPECT_EQ(r.warnings[0].text, "Value 2.5 is large.");
    EXPECT_EQ(r.warnings[1].id, "images:hostprobe:careful");
    EXPECT_EQ(r.printed, "line 1\n");
}

TEST(Calls, ErrorKinds) {
    auto m = probe();
    struct Case {
        const char* mode;
        const char* id;
    } cases[] = {
        {"msgerror", "images:hostprobe:badThing"},
        {"txterror", ""},
        {"maxlhs", "Calvora:maxlhs"},
        {"throwstd", "Calvora:host:unhandledException"},
        {"destroyinput", "Calvora:host:destroyInput"},
        {"nosuchmode", "hostprobe:badMode"},
    };
    for (const auto& c : cases) {
        std::vector<host::Array> more;
        more.push_back(lit("1"));
        auto r = run(*m, 1, c.mode, std::move(more));
        EXPECT_CALL_ERROR(r, c.id) << c.mode;
    }
    auto r = run(*m, 1, "msgerror");
    EXPECT_NE(r.errorText.find("(42)"), std::string::npos) << r.errorText;
    EXPECT_EQ(run(*m, 1, "txterror").errorText, "Plain text error here.");
    auto none = call(*m, 1, {});
    EXPECT_CALL_ERROR(none, "Calvora:minrhs");
}

TEST(Calls, RequestedOutputLeftEmpty) {
    auto m = probe();
    EXPECT_CALL_ERROR(run(*m, 1, "noassign"), "Calvora:unassignedOutputs");
    EXPECT_CALL_OK(run(*m, 0, "noassign"));
}

TEST(Calls, ExtraSlotsAreReclaimed) {
    auto m = probe();
    size_t before = host::testing::liveArrayCount();
    std::vector<host::Array> more;
    more.push_back(lit("5"));
    auto r = run(*m, 1, "slots", std::move(more));
    ASSERT_CALL_OK(r);
    EXPECT_EQ(r.outputs.size(), 1u);
    r.outputs.clear();
    EXPECT_EQ(host::testing::liveArrayCount(), before);
}

TEST(Calls, InputsStayTheCallers) {
    auto m = probe();
    host::Array x = lit("[2.5]");
    auto r = call(*m, 1, {lit("'inplace'").get(), x.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(vxGetScalar(x.get()), 3.5) << "in-place kernels write the caller's array";
    auto back = call(*m, 1, {lit("'returninput'").get(), x.get()});
    ASSERT_CALL_OK(back);
    EXPECT_NE(back.outputs[0].get(), x.get()) << "an input handed back is copied";
    EXPECT_TRUE(host::arraysEqual(back.outputs[0].get(), x.get()));
}

TEST(Calls, AllocationFailureEndsTheCall) {
    auto m = probe();
    host::testing::failAllocation(2);  // the mode text is the first allocation
    EXPECT_CALL_ERROR(run(*m, 1, "nomem"), "Calvora:nomem");
    host::testing::failAllocation(0);
    EXPECT_CALL_OK(run(*m, 1, "nomem"));
}

TEST(Calls, FunctionsCalledByName) {
    auto m = probe();
    auto callByName = [&](std::vector<host::Array> args) {
        std::vector<host::Array> in;
        in.push_back(lit("'call'"));
        for (auto& a : args) in.push_back(std::move(a));
        auto r = call(*m, 1, in);
        EXPECT_CALL_OK(r);
        return r.ok ? host::formatLiteral(r.outputs[0].get()) : std::string();
    };
    std::vector<host::Array> a;
    a.push_back(lit("'fullfile'"));
    a.push_back(lit("'/opt//x/'"));
    a.push_back(lit("'lib.so'"));
    EXPECT_EQ(callByName(std::move(a)), "'/opt/x/lib.so'");
    std::vector<host::Array> b;
    b.push_back(lit("'nosuchfunction'"));
    EXPECT_EQ(callByName(std::move(b)), "-1");
    host::testing::setCalvoraFunction("pktgetpref", [](int, vxArray* plhs[], int, vxArray*[]) {
        plhs[0] = vxCreateDoubleScalar(7);
        return 0;
    });
    std::vector<host::Array> c;
    c.push_back(lit("'pktgetpref'"));
    EXPECT_EQ(callByName(std::move(c)), "7");
    host::testing::resetCalvoraFunctions();
    std::vector<host::Array> d;
    d.push_back(lit("'pktgetpref'"));
    EXPECT_EQ(callByName(std::move(d)), "logical(1)");
}

TEST(Calls, MustBeAndSerialiseInsideACall) {
    auto m = probe();
    auto r = call(*m, 1, {lit("'mustbe'").get(), lit("int8([1 -2])").get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(host::formatLiteral(r.outputs[0].get()), "[1 -2]");
    host::Array v = lit("struct('a', {1, 'b'})");
    auto s = call(*m, 1, {lit("'serialize'").get(), v.get()});
    ASSERT_CALL_OK(s);
    auto back = host::deserialize(static_cast<const uint8_t*>(s.outputs[0]->pr), vxGetN(s.outputs[0].get()));
    EXPECT_TRUE(host::arraysEqual(back.get(), v.get()));
}

TEST(Loader, Refusals) {
    EXPECT_THROW(host::Module::load("nosuchmodule", CALVORA_TEST_MODULE_DIR), host::LoadError);
    EXPECT_THROW(host::Module::load("../test-modules/hostprobe", CALVORA_TEST_MODULE_DIR), host::LoadError);
    EXPECT_THROW(host::Module::load("noentry", CALVORA_TEST_MODULE_DIR), host::LoadError);
    EXPECT_THROW(host::Module::load("", CALVORA_TEST_MODULE_DIR), host::LoadError);
    // A module whose entry point's name is exported as data.
    EXPECT_THROW(host::Module::load("symbolkinds", CALVORA_TEST_MODULE_DIR), host::LoadError);
}

// What the host hands out to be called must be a function: a name exported
// as data is none, an indirect function is one (its resolver's choice is
// called), and a name taken from a library's dependency is judged there.
TEST(Loader, OnlyFunctionsAreHandedOutToBeCalled) {
    const std::string path = std::string(CALVORA_TEST_MODULE_DIR) + "/symbolkinds.so";
    int error = 1;
    void* library = utLoadLibrary(path.c_str(), &error);
    ASSERT_TRUE(library && error == 0);
    enum Kind { function, data, missing };
    struct Case {
        const char* name;
        Kind kind;
        int result;  // of a call, for a function of this library
    } cases[] = {
        {"plainFunction", function, 5}, {"indirectFunction", function, 9}, {"exportedData", data, 0},
        {"xtnFunction", data, 0},       {"noSuchName", missing, 0},        {"strlen", function, 0},
        {"stdout", data, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* f = utFindFunctionInLibrary(library, c.name);
        EXPECT_EQ(f != nullptr, c.kind == function);
        if (f && c.result) {
            EXPECT_EQ(reinterpret_cast<int (*)(void)>(f)(), c.result);
        }
        // Data keeps its address for whoever asks for one.
        EXPECT_EQ(utFindSymbolInLibrary(library, c.name) != nullptr, c.kind != missing);
    }
    EXPECT_EQ(utUnloadLibrary(library), 0);
}

// What one call may hold: its blocks and the data of the arrays it made,
// counted while held. Released memory and persistent blocks do not count;
// a request past the limit ends the call, also one no allocator could meet.
TEST(Calls, CallMemoryLimit) {
    auto m = probe();
    const size_t defaultLimit = host::testing::callMemoryLimit();
    EXPECT_GT(defaultLimit, size_t(64) << 20);
    host::testing::setCallMemoryLimit(size_t(1) << 20);
    const double half = 512 * 1024;
    auto num = [](double v) { return host::Array(vxCreateDoubleScalar(v)); };

    EXPECT_CALL_OK(run(*m, 1, "churn", [&] { std::vector<host::Array> v; v.push_back(num(half)); return v; }()));
    auto held = [&](double bytes, double count) {
        std::vector<host::Array> v;
        v.push_back(num(bytes));
        v.push_back(num(count));
        return v;
    };
    EXPECT_CALL_OK(run(*m, 1, "hold", held(300000, 3)));
    auto r = run(*m, 1, "hold", held(half, 3));
    EXPECT_CALL_ERROR(r, "Calvora:nomem");
    EXPECT_NE(r.errorText.find("CALVORA_CALL_MEMORY_LIMIT"), std::string::npos) << r.errorText;
    EXPECT_CALL_ERROR(run(*m, 1, "holdarray", held(1 << 17, 2)), "Calvora:nomem");
    EXPECT_CALL_OK(run(*m, 1, "holdarray", held(1 << 16, 1)));
    EXPECT_CALL_OK(run(*m, 1, "persistbig", [&] { std::vector<host::Array> v; v.push_back(num(half)); return v; }()));
    // A container over the host's allocator: 2^16 doubles (grown through
    // 2^15 of them) fit, 2^17 do not; an error frees one on the way out.
    EXPECT_CALL_OK(run(*m, 1, "vector", held(1 << 16, 0)));
    EXPECT_CALL_ERROR(run(*m, 1, "vector", held(1 << 17, 0)), "Calvora:nomem");
    EXPECT_CALL_ERROR(run(*m, 1, "vector", held(1 << 16, 1)), "hostprobe:failed");

    // 2^61 and 2^62 bytes: refused by the host, never asked of the allocator.
    host::testing::setCallMemoryLimit(0);
    EXPECT_EQ(host::testing::callMemoryLimit(), defaultLimit);
    EXPECT_CALL_ERROR(run(*m, 1, "holdarray", held(288230376151711744.0, 1)), "Calvora:nomem");
    EXPECT_CALL_ERROR(run(*m, 1, "hold", held(4611686018427387904.0, 1)), "Calvora:nomem");
}

// CALVORA_CALL_MEMORY_LIMIT sets the limit of a process; a value that is no
// byte count is reported and the default kept.
TEST(Calls, CallMemoryLimitFromTheEnvironment) {
    auto xtnrun = [](const std::string& env, const std::string& args) {
        std::string cmd = env + " " + XTNRUN_PATH + " --modules " + CALVORA_TEST_MODULE_DIR + " hostprobe \"'hold'\" " +
                          args + " 2>&1";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        if (p) pclose(p);
        return out;
    };
    EXPECT_NE(xtnrun("CALVORA_CALL_MEMORY_LIMIT=1M", "700000 2").find("error Calvora:nomem"), std::string::npos);
    EXPECT_NE(xtnrun("CALVORA_CALL_MEMORY_LIMIT=2m", "700000 2").find("out1 = 2"), std::string::npos);
    EXPECT_NE(xtnrun("CALVORA_CALL_MEMORY_LIMIT=3000000", "700000 4").find("out1 = 4"), std::string::npos);
    const std::string bad = xtnrun("CALVORA_CALL_MEMORY_LIMIT=lots", "700000 2");
    EXPECT_NE(bad.find("not a byte count"), std::string::npos) << bad;
    EXPECT_NE(bad.find("out1 = 2"), std::string::npos) << bad;
}

// Texts cross the host as UTF-8: a char array holds UTF-16 units, and
// characters above 127 come back as the bytes they were.
TEST(Calls, TextsAreUtf8) {
    auto m = probe();
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E";  // e acute, euro, a G clef
    host::Array a(vxCreateString(text.c_str()));
    const std::vector<double> units = re(a.get());
    EXPECT_EQ(units, (std::vector<double>{'c', 'a', 'f', 0xE9, ' ', 0x20AC, ' ', 0xD834, 0xDD1E}));
    auto r = call(*m, 2, {lit("'text'").get(), a.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(vxGetScalar(r.outputs[0].get()), static_cast<double>(text.size()));
    EXPECT_TRUE(host::arraysEqual(r.outputs[1].get(), a.get()));
    // The literal notation reads and writes UTF-8 as well.
    EXPECT_TRUE(host::arraysEqual(lit("'" + text + "'").get(), a.get()));
    EXPECT_EQ(host::formatLiteral(a.get()), "'" + text + "'");

    // A cut never splits a character; malformed UTF-8 becomes U+FFFD.
    char buf[5];
    EXPECT_NE(vxGetString(a.get(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "caf");
    char whole[32];
    EXPECT_EQ(vxGetString(a.get(), whole, sizeof whole), 0);
    EXPECT_EQ(std::string(whole), text);
    host::Array bad(vxCreateString("a\xFF" "b\xC3"));
    EXPECT_EQ(re(bad.get()), (std::vector<double>{'a', 0xFFFD, 'b', 0xFFFD}));
}

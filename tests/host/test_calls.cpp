// The call path: frames, reclamation, errors, warnings, module services and
// the loader's refusals, through the test-only module "hostprobe".
#include <cstdlib>

#include "calvora_test.h"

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
}

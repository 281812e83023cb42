// Instrumentation-log functions and coder registration, called through the
// host loader.
#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "special_files.h"
#include "ebk_rt_testing.h"

using namespace calvora_test;

namespace {

// One source location of a logged location. loggedArray writes its four numbers as the scalars
// VxInfoID, TextStart, TextLength and Reason. The deposit test expects each start to arrive one
// lower (1 becomes 0, 20 becomes 19) and the reason 65537 to arrive as 1.
struct Loc {
    double id, start, length, reason;
};
// One logged location. simMin, simMax, wraps, sats and integer hold one entry per data record and
// are meant to be equally long; fields names the record fields and locs lists the source
// locations. The tests show how records and fields must match: two records with two fields pass,
// one record with no fields passes, and two records with no fields are refused.
struct Logged {
    std::vector<double> simMin, simMax, wraps, sats;
    std::vector<bool> integer;
    std::vector<std::string> fields;
    std::vector<Loc> locs;
};
// One function of a log. id is a double so that fractional values can be sent; deposit truncates
// it, so 9.7 becomes 9.
struct Fn {
    std::string name;
    double id;
    std::vector<Logged> logged;
};

// Builds a 1-by-n double row from v. An empty v gives a 1-by-0 array, which is how a logged
// location with no records or fields is written.
vxArray* row(const std::vector<double>& v) {
    vxArray* a = vxCreateDoubleMatrix(1, v.size(), vxREAL);
    for (size_t k = 0; k < v.size(); ++k) vxGetPr(a)[k] = v[k];
    return a;
}

// Builds the 1-by-N struct array of logged locations, one element per Logged with seven fields.
// Each field receives a newly created array.
vxArray* loggedArray(const std::vector<Logged>& ls) {
    const char* names[] = {"SimMin", "SimMax", "OverflowWraps", "Saturations", "IsAlwaysInteger", "Fields", "Locations"};
    vxArray* s = vxCreateStructMatrix(1, ls.size(), 7, names);
    for (size_t k = 0; k < ls.size(); ++k) {
        const Logged& l = ls[k];
        vxSetField(s, k, "SimMin", row(l.simMin));
        vxSetField(s, k, "SimMax", row(l.simMax));
        vxSetField(s, k, "OverflowWraps", row(l.wraps));
        vxSetField(s, k, "Saturations", row(l.sats));
        // IsAlwaysInteger is written as a logical array, not a double, because that class is what
        // the module reads for this field.
        vxArray* b = vxCreateLogicalMatrix(1, l.integer.size());
        for (size_t j = 0; j < l.integer.size(); ++j) vxGetLogicals(b)[j] = l.integer[j];
        vxSetField(s, k, "IsAlwaysInteger", b);
        // Fields is a cell row of strings, one cell per field name. It is 1-by-0 when the location
        // is not struct valued.
        vxArray* c = vxCreateCellMatrix(1, l.fields.size());
        for (size_t j = 0; j < l.fields.size(); ++j) vxSetCell(c, j, vxCreateString(l.fields[j].c_str()));
        vxSetField(s, k, "Fields", c);
        const char* ln[] = {"VxInfoID", "TextStart", "TextLength", "Reason"};
        // Locations is a nested 1-by-M struct array with four scalar double fields per source
        // location.
        vxArray* locs = vxCreateStructMatrix(1, l.locs.size(), 4, ln);
        for (size_t j = 0; j < l.locs.size(); ++j) {
            vxSetField(locs, j, "VxInfoID", vxCreateDoubleScalar(l.locs[j].id));
            vxSetField(locs, j, "TextStart", vxCreateDoubleScalar(l.locs[j].start));
            vxSetField(locs, j, "TextLength", vxCreateDoubleScalar(l.locs[j].length));
            vxSetField(locs, j, "Reason", vxCreateDoubleScalar(l.locs[j].reason));
        }
        vxSetField(s, k, "Locations", locs);
    }
    return s;
}

// Builds the complete 1-by-1 log struct for the deposit module. report is source text that lit
// evaluates, so tests can store any value as the compilation report. The default "[1 2 3]" is what
// the deposit test deserializes and compares against.
host::Array makeLog(const std::string& file, const std::vector<Fn>& fns, const std::string& report = "[1 2 3]") {
    const char* names[] = {"XtnFileName", "TimeStamp", "buildDir", "Functions", "CompilationReport"};
    host::Array log(vxCreateStructMatrix(1, 1, 5, names));
    vxSetField(log.get(), 0, "XtnFileName", vxCreateString(file.c_str()));
    vxSetField(log.get(), 0, "TimeStamp", vxCreateString("2026-12-17 01:00"));
    vxSetField(log.get(), 0, "buildDir", vxCreateString("/tmp/build"));
    const char* fnames[] = {"FunctionName", "FunctionID", "loggedLocations"};
    vxArray* fs = vxCreateStructMatrix(1, fns.size(), 3, fnames);
    for (size_t k = 0; k < fns.size(); ++k) {
        vxSetField(fs, k, "FunctionName", vxCreateString(fns[k].name.c_str()));
        vxSetField(fs, k, "FunctionID", vxCreateDoubleScalar(fns[k].id));
        vxSetField(fs, k, "loggedLocations", loggedArray(fns[k].logged));
    }
    vxSetField(log.get(), 0, "Functions", fs);
    // release hands the raw array from lit to the field, so the temporary does not keep it.
    vxSetField(log.get(), 0, "CompilationReport", lit(report).release());
    return log;
}

// A log with a struct-valued location (two fields, two data records, three
// source locations) and a plain one, plus a function with nothing logged.
std::vector<Fn> sampleFunctions() {
    // Struct-valued location: two data records (each vector has two entries), the two fields re
    // and im, and three source locations. The first reason, 65537, tests how the reason is
    // narrowed.
    Logged a{{-1.5, 0}, {2.25, 7}, {3.9, 0}, {0, -2.7}, {false, true}, {"re", "im"},
             {{10, 1, 4, 65537}, {11, 20, 3, 2}, {12, 33, 1, -1}}};
    // Plain location with one record and no fields. wraps 1e12 is beyond int32 and sats is NaN, so
    // the test checks saturation to INT32_MAX and the conversion of NaN to 0.
    Logged b{{-8}, {8}, {1e12}, {NAN}, {true}, {}, {{13, 5, 2, 0}}};
    // "idle" has a fractional id and nothing logged, so it adds a function with zero logged
    // locations.
    return {{"stepper", 4, {a, b}}, {"idle", 9.7, {}}};
}

// Each test starts and ends with an empty log store and no sanity-check override, so deposits and
// overrides never carry over between tests. The four modules are loaded again for each fixture
// instance.
class Instr : public ::testing::Test {
protected:
    void SetUp() override {
        host::testing::resetLogStore();
        host::testing::resetCalvoraFunctions();
    }
    void TearDown() override {
        host::testing::resetLogStore();
        host::testing::resetCalvoraFunctions();
    }
    std::shared_ptr<host::Module> deposit = loadModule("instrdeposit");
    std::shared_ptr<host::Module> fetch = loadModule("instrfetch");
    std::shared_ptr<host::Module> enumerate = loadModule("instrenum");
    std::shared_ptr<host::Module> purge = loadModule("instrpurge");
};

// The deposit flattens the nested log: functions in order, then the data records of every logged
// location one after another (a's two, then b's one), then all source locations in the same loop
// order.
TEST_F(Instr, DepositPassesTheFlatRecordsInLoopOrder) {
    auto log = makeLog("/work/ext/stepper.so", sampleFunctions());
    auto r = call(*deposit, 0, {log.get()});
    ASSERT_CALL_OK(r);
    auto journal = host::testing::depositJournal();
    ASSERT_EQ(journal.size(), 1u);
    const auto& d = journal[0];
    EXPECT_EQ(d.xtnFileName, "/work/ext/stepper.so");
    EXPECT_EQ(d.timeStamp, "2026-12-17 01:00");
    EXPECT_EQ(d.buildDir, "/tmp/build");
    EXPECT_EQ(d.numFunctions, 2);
    ASSERT_EQ(d.functions.size(), 2u);
    EXPECT_EQ(d.functions[0].name, "stepper");
    EXPECT_EQ(d.functions[0].FunctionID, 4);
    EXPECT_EQ(d.functions[0].numLoggedLocations, 2);
    EXPECT_EQ(d.functions[1].FunctionID, 9);  // 9.7 truncated
    EXPECT_EQ(d.functions[1].numLoggedLocations, 0);

    // Three records: a contributes data[0] and data[1], b contributes data[2].
    ASSERT_EQ(d.data.size(), 3u);
    EXPECT_EQ(d.data[0].SimMin, -1.5);
    EXPECT_EQ(d.data[0].SimMax, 2.25);
    EXPECT_EQ(d.data[0].OverflowWraps, 3);  // 3.9 truncated toward zero
    EXPECT_EQ(d.data[1].Saturations, -2);   // -2.7 truncated toward zero
    EXPECT_EQ(d.data[0].IsAlwaysInteger, 0);
    EXPECT_EQ(d.data[1].IsAlwaysInteger, 1);
    EXPECT_EQ(d.data[2].OverflowWraps, INT32_MAX);  // beyond int32: saturated
    EXPECT_EQ(d.data[2].Saturations, 0);            // NaN

    // notLast is 1 for every source location except the last one of its logged location: a's third
    // entry and b's only entry both have 0.
    struct Want {
        int id, start, length, reason, notLast;
    } want[] = {{10, 0, 4, 1, 1}, {11, 19, 3, 2, 1}, {12, 32, 1, -1, 0}, {13, 4, 2, 0, 0}};
    ASSERT_EQ(d.locations.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(d.locations[k].VxInfoID, want[k].id);
        EXPECT_EQ(d.locations[k].TextStart, want[k].start);
        EXPECT_EQ(d.locations[k].TextLength, want[k].length);
        EXPECT_EQ(d.locations[k].Reason, want[k].reason);
        EXPECT_EQ(d.locations[k].notLast, want[k].notLast);
    }
    // fieldCounts has one entry per logged location (2 for a, 0 for b). fieldNames is the flat
    // concatenation of all field names.
    EXPECT_EQ(d.fieldCounts, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(d.fieldNames, (std::vector<std::string>{"re", "im"}));

    // The report reaches the journal as serialized bytes, so the test deserializes it before
    // comparing it with the value it sent.
    auto report = host::deserialize(d.report.data(), d.report.size());
    EXPECT_TRUE(host::arraysEqual(report.get(), lit("[1 2 3]").get()));
    EXPECT_FALSE(d.functionsNull || d.dataNull || d.locationsNull || d.reportNull || d.fieldCountsNull ||
                 d.fieldNamesNull);
}

// When there is nothing to flatten, the module passes a null pointer instead of an empty buffer.
// Two functions with no logged locations leave data, locations and both field arrays null, and a
// log with no functions also makes functions null.
TEST_F(Instr, ArraysWithoutElementsArePassedAsNull) {
    auto log = makeLog("empty.so", {{"a", 1, {}}, {"b", 2, {}}});
    ASSERT_CALL_OK(call(*deposit, 0, {log.get()}));
    auto d = host::testing::depositJournal().at(0);
    EXPECT_FALSE(d.functionsNull);
    EXPECT_EQ(d.functions.size(), 2u);
    EXPECT_TRUE(d.dataNull);
    EXPECT_TRUE(d.locationsNull);
    EXPECT_TRUE(d.fieldCountsNull);
    EXPECT_TRUE(d.fieldNamesNull);

    auto none = makeLog("none.so", {});
    ASSERT_CALL_OK(call(*deposit, 0, {none.get()}));
    EXPECT_TRUE(host::testing::depositJournal().at(1).functionsNull);
}

// Round trip: deposit, then fetch by full file name. Every field must come back as it was sent,
// except that numeric counts and ids come back as truncated by the store.
TEST_F(Instr, StoredLogComesBackFieldForFieldAndIsGoneAfterPurge) {
    auto log = makeLog("/work/ext/stepper.so", sampleFunctions(), "struct('note', 'ok', 'n', int8([1 2]))");
    ASSERT_CALL_OK(call(*deposit, 0, {log.get()}));
    auto name = lit("'/work/ext/stepper.so'");
    auto r = call(*fetch, 1, {name.get()});
    ASSERT_CALL_OK(r);
    const vxArray* got = r.outputs[0].get();
    ASSERT_TRUE(vxIsStruct(got));
    for (const char* f : {"XtnFileName", "TimeStamp", "buildDir"})
        EXPECT_EQ(charText(vxGetField(got, 0, f)), charText(vxGetField(log.get(), 0, f))) << f;
    EXPECT_TRUE(host::arraysEqual(vxGetField(got, 0, "CompilationReport"), vxGetField(log.get(), 0, "CompilationReport")));

    const vxArray* fs = vxGetField(got, 0, "Functions");
    const auto fns = sampleFunctions();
    ASSERT_EQ(vxGetNumberOfElements(fs), fns.size());
    for (size_t f = 0; f < fns.size(); ++f) {
        EXPECT_EQ(charText(vxGetField(fs, f, "FunctionName")), fns[f].name);
        // FunctionID comes back truncated, so 9.7 is read back as 9.
        EXPECT_EQ(vxGetScalar(vxGetField(fs, f, "FunctionID")), std::trunc(fns[f].id));
        const vxArray* ll = vxGetField(fs, f, "loggedLocations");
        ASSERT_EQ(vxGetNumberOfElements(ll), fns[f].logged.size());
        for (size_t l = 0; l < fns[f].logged.size(); ++l) {
            const Logged& w = fns[f].logged[l];
            EXPECT_EQ(re(vxGetField(ll, l, "SimMin")), w.simMin);
            EXPECT_EQ(re(vxGetField(ll, l, "SimMax")), w.simMax);
            // IsAlwaysInteger was sent as logicals, and re reads values as doubles, so the
            // expected bools are converted before the comparison.
            std::vector<double> integer(w.integer.begin(), w.integer.end());
            EXPECT_EQ(re(vxGetField(ll, l, "IsAlwaysInteger")), integer);
            const vxArray* fields = vxGetField(ll, l, "Fields");
            ASSERT_EQ(vxGetNumberOfElements(fields), w.fields.size());
            for (size_t k = 0; k < w.fields.size(); ++k) EXPECT_EQ(charText(vxGetCell(fields, k)), w.fields[k]);
            const vxArray* locs = vxGetField(ll, l, "Locations");
            ASSERT_EQ(vxGetNumberOfElements(locs), w.locs.size());
            for (size_t k = 0; k < w.locs.size(); ++k) {
                EXPECT_EQ(vxGetScalar(vxGetField(locs, k, "VxInfoID")), w.locs[k].id);
                EXPECT_EQ(vxGetScalar(vxGetField(locs, k, "TextStart")), w.locs[k].start);
                EXPECT_EQ(vxGetScalar(vxGetField(locs, k, "TextLength")), w.locs[k].length);
            }
        }
    }
    // The truncated counts come back as the run time stored them.
    EXPECT_EQ(re(vxGetField(vxGetField(fs, 0, "loggedLocations"), 0, "OverflowWraps")), (std::vector<double>{3, 0}));

    // enumerate returns a cell of stored file names; after one deposit it holds exactly that name.
    auto listed = call(*enumerate, 1, {});
    ASSERT_CALL_OK(listed);
    ASSERT_EQ(vxGetNumberOfElements(listed.outputs[0].get()), 1u);
    EXPECT_EQ(charText(vxGetCell(listed.outputs[0].get(), 0)), "/work/ext/stepper.so");

    // Purging a stored name returns a logical scalar true. After that, fetch returns an empty
    // array and enumerate an empty list.
    auto purged = call(*purge, 1, {name.get()});
    ASSERT_CALL_OK(purged);
    EXPECT_EQ(re(purged.outputs[0].get()), (std::vector<double>{1}));
    EXPECT_TRUE(vxIsLogical(purged.outputs[0].get()));
    auto after = call(*fetch, 1, {name.get()});
    ASSERT_CALL_OK(after);
    EXPECT_TRUE(vxIsEmpty(after.outputs[0].get()));
    EXPECT_TRUE(vxIsEmpty(call(*enumerate, 1, {}).outputs[0].get()));
}

// With the '-xtnfunction' flag, fetch matches the bare name "beta" to the log stored as
// "/work/ext/beta.so". Without the flag the same text is taken as a full file name and matches
// nothing. purge with no argument removes every stored log and also returns 1.
TEST_F(Instr, FetchByExtensionFunctionNameAndPurgeAll) {
    auto a = makeLog("/work/ext/alpha.so", {{"f", 1, {}}});
    auto b = makeLog("/work/ext/beta.so", {{"g", 2, {}}});
    ASSERT_CALL_OK(call(*deposit, 0, {a.get()}));
    ASSERT_CALL_OK(call(*deposit, 0, {b.get()}));
    auto name = lit("'beta'"), flag = lit("'-xtnfunction'");
    auto r = call(*fetch, 1, {name.get(), flag.get()});
    ASSERT_CALL_OK(r);
    EXPECT_EQ(charText(vxGetField(r.outputs[0].get(), 0, "XtnFileName")), "/work/ext/beta.so");
    EXPECT_TRUE(vxIsEmpty(call(*fetch, 1, {name.get()}).outputs[0].get()));  // no flag: full name wanted

    EXPECT_EQ(vxGetNumberOfElements(call(*enumerate, 1, {}).outputs[0].get()), 2u);
    auto all = call(*purge, 1, {});
    ASSERT_CALL_OK(all);
    EXPECT_EQ(re(all.outputs[0].get()), (std::vector<double>{1}));
    EXPECT_TRUE(vxIsEmpty(call(*enumerate, 1, {}).outputs[0].get()));
}

// The deposit calls the overridable function fixed.internal.logIsSane. If that function returns an
// error, the deposit reports BadSanityCheck. Any result other than a scalar logical true,
// including false, a double 1 or a two-element true array, is reported as BadInput, and nothing is
// deposited in either case.
TEST_F(Instr, SanityCheckIsHonouredBothWays) {
    auto log = makeLog("s.so", sampleFunctions());
    struct Case {
        const char* what;
        host::testing::CalvoraFn fn;
        const char* id;  // null: the call succeeds
    } cases[] = {
        {"fails", [](int, vxArray**, int, vxArray**) { return 1; }, "LocationLogging:instrdeposit:BadSanityCheck"},
        {"false", [](int, vxArray** o, int, vxArray**) { o[0] = vxCreateLogicalScalar(false); return 0; },
         "LocationLogging:instrdeposit:BadInput"},
        {"double 1", [](int, vxArray** o, int, vxArray**) { o[0] = vxCreateDoubleScalar(1); return 0; },
         "LocationLogging:instrdeposit:BadInput"},
        {"two trues",
         [](int, vxArray** o, int, vxArray**) {
             // A 1-by-2 logical with both elements true: every value is true but it is not a
             // scalar, so the deposit still refuses it.
             o[0] = vxCreateLogicalMatrix(1, 2);
             vxGetLogicals(o[0])[0] = vxGetLogicals(o[0])[1] = true;
             return 0;
         },
         "LocationLogging:instrdeposit:BadInput"},
        {"true", [](int, vxArray** o, int, vxArray**) { o[0] = vxCreateLogicalScalar(true); return 0; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host::testing::setCalvoraFunction("fixed.internal.logIsSane", c.fn);
        // The store is cleared for each case, so the journal check sees only that case's deposit.
        host::testing::resetLogStore();
        auto r = call(*deposit, 0, {log.get()});
        if (c.id) {
            EXPECT_CALL_ERROR(r, c.id);
            EXPECT_TRUE(host::testing::depositJournal().empty());
        } else {
            EXPECT_CALL_OK(r);
            EXPECT_EQ(host::testing::depositJournal().size(), 1u);
        }
    }
}

// The default sanity check refuses plain text, a simMax shorter than simMin, a logged location
// with no source locations, and two data records with no field names. None of these reaches the
// journal.
TEST_F(Instr, DefaultSanityCheckRefusesMisshapenLogs) {
    auto good = sampleFunctions();
    auto shortMax = good;
    shortMax[0].logged[0].simMax = {1};
    auto noLocations = good;
    noLocations[0].logged[1].locs.clear();
    auto countMismatch = good;  // two data records but no fields
    countMismatch[0].logged[0].fields.clear();
    auto text = lit("'not a log'");
    EXPECT_CALL_ERROR(call(*deposit, 0, {text.get()}), "LocationLogging:instrdeposit:BadInput");
    for (const auto& fns : {shortMax, noLocations, countMismatch}) {
        auto log = makeLog("m.so", fns);
        EXPECT_CALL_ERROR(call(*deposit, 0, {log.get()}), "LocationLogging:instrdeposit:BadInput");
    }
    EXPECT_TRUE(host::testing::depositJournal().empty());
}

// With the sanity check forced to pass, the module's own reads must still refuse inputs whose
// lengths, classes or fields do not match what it expects.
TEST_F(Instr, ShortOrMisclassedArraysAreNeverReadPastTheirEnd) {
    // The sanity check is forced to pass; the module itself must refuse
    // what it cannot read safely.
    host::testing::setCalvoraFunction("fixed.internal.logIsSane", [](int, vxArray** o, int, vxArray**) {
        o[0] = vxCreateLogicalScalar(true);
        return 0;
    });
    auto shortMax = sampleFunctions();
    shortMax[0].logged[0].simMax = {1};
    auto log = makeLog("m.so", shortMax);
    EXPECT_CALL_ERROR(call(*deposit, 0, {log.get()}), "LocationLogging:instrdeposit:BadInput");

    auto wrongClass = makeLog("m.so", sampleFunctions());
    vxArray* ll = vxGetField(vxGetField(wrongClass.get(), 0, "Functions"), 0, "loggedLocations");
    // SimMin is replaced by an int8 array of the correct length, so only the class differs from a
    // valid log.
    vxSetField(ll, 0, "SimMin", lit("int8([1 2])").release());
    EXPECT_CALL_ERROR(call(*deposit, 0, {wrongClass.get()}), "LocationLogging:instrdeposit:BadInput");

    // A struct that has only XtnFileName lacks the other fields the module reads.
    auto missing = lit("struct('XtnFileName', 'x.so')");
    EXPECT_CALL_ERROR(call(*deposit, 0, {missing.get()}), "LocationLogging:instrdeposit:BadInput");
    EXPECT_TRUE(host::testing::depositJournal().empty());
}

// Each row gives the error id that a module reports for one argument problem. The flag must match
// exactly: a different case or a trailing space is refused. enumerate reports its errors under the
// instrfetch prefix. purge accepts only a nonempty string.
TEST_F(Instr, ArgumentChecksInOrder) {
    auto revision = loadModule("instrrevision");
    auto s = lit("'a'"), s2 = lit("'b'"), num = lit("3"), empty = lit("''");
    const size_t twoByTwo[2] = {2, 2};
    // A 2-by-2 char array is text but not a single row, so purge treats it as the wrong input
    // type.
    host::Array tworow(vxCreateCharArray(2, twoByTwo));
    auto log = makeLog("x.so", {});
    auto bad = lit("'-XTNFUNCTION'"), trailing = lit("'-xtnfunction '");
    struct Case {
        host::Module* m;
        int nlhs;
        std::vector<const vxArray*> in;
        const char* id;
    } cases[] = {
        {deposit.get(), 0, {}, "LocationLogging:instrdeposit:WrongNumberOfInputs"},
        {deposit.get(), 0, {log.get(), log.get()}, "LocationLogging:instrdeposit:WrongNumberOfInputs"},
        {deposit.get(), 1, {log.get()}, "LocationLogging:instrdeposit:TooManyOutputArguments"},
        {fetch.get(), 1, {}, "LocationLogging:instrfetch:WrongNumberOfInputs"},
        {fetch.get(), 1, {num.get()}, "LocationLogging:instrfetch:WrongNumberOfInputs"},
        {fetch.get(), 1, {s.get(), num.get()}, "LocationLogging:instrfetch:WrongNumberOfInputs"},
        {fetch.get(), 1, {s.get(), s.get(), s.get()}, "LocationLogging:instrfetch:WrongNumberOfInputs"},
        {fetch.get(), 2, {s.get()}, "LocationLogging:instrfetch:TooManyOutputArguments"},
        {fetch.get(), 1, {s.get(), bad.get()}, "LocationLogging:instrfetch:WrongFlag"},
        {fetch.get(), 1, {s.get(), trailing.get()}, "LocationLogging:instrfetch:WrongFlag"},
        {fetch.get(), 1, {s.get(), s2.get()}, "LocationLogging:instrfetch:WrongFlag"},
        {enumerate.get(), 1, {s.get()}, "LocationLogging:instrfetch:TooManyInputArguments"},
        {enumerate.get(), 2, {}, "LocationLogging:instrfetch:TooManyOutputArguments"},
        {purge.get(), 2, {s.get()}, "LocationLogging:instrpurge:TooManyOutputArguments"},
        {purge.get(), 1, {num.get()}, "LocationLogging:instrpurge:WrongInputType"},
        {purge.get(), 1, {empty.get()}, "LocationLogging:instrpurge:WrongInputType"},
        {purge.get(), 1, {tworow.get()}, "LocationLogging:instrpurge:WrongInputType"},
        {purge.get(), 1, {s.get(), s.get()}, "LocationLogging:instrpurge:TooManyInputArguments"},
        {revision.get(), 1, {}, "LocationLogging:instrrevision:WrongNumberOfInputs"},
        {revision.get(), 1, {num.get()}, "LocationLogging:instrrevision:WrongNumberOfInputs"},
        {revision.get(), 1, {s.get(), s.get()}, "LocationLogging:instrrevision:WrongNumberOfInputs"},
        {revision.get(), 2, {s.get()}, "LocationLogging:instrrevision:TooManyOutputArguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto r = c.m->call(c.nlhs, c.in, host::CallOptions{true});
        EXPECT_CALL_ERROR(r, c.id);
    }
    // The exact error texts for three cases are checked as well as the ids.
    auto r = call(*deposit, 0, {});
    EXPECT_EQ(r.errorText, "'instrdeposit' requires 1 input argument.");
    r = call(*fetch, 1, {s.get(), bad.get()});
    EXPECT_EQ(r.errorText, "'instrfetch' accepts only the flag '-xtnfunction'.");
    r = call(*purge, 1, {s.get(), s.get()});
    EXPECT_EQ(r.errorText, "'instrpurge' requires 0 input arguments or 1 string input argument.");
}

// Path of a test shared library built into the module directory.
std::string fixture(const char* name) { return std::string(CALVORA_TEST_MODULE_DIR) + "/" + name + ".so"; }

// RTLD_NOLOAD returns a handle only if the library is already loaded and never loads it. The
// dlclose releases the reference this dlopen added, so the check itself does not keep the library
// loaded.
bool stillLoaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// The revision module loads a library, reads its version and must unload it whether or not the
// read succeeds.
TEST(InstrRevision, ReportsTheVersionAndUnloadsOnEveryPath) {
    auto m = loadModule("instrrevision");
    // The entry point as a function, and as an indirect function whose
    // resolver picks the implementation.
    const std::pair<const char*, double> reporting[] = {{"instrlib_versioned", 7}, {"instrlib_indirect", 9}};
    // For each library with a version, the result is a double scalar equal to the expected number
    // (7 or 9), and afterwards the library is no longer loaded.
    for (const auto& lib : reporting) {
        SCOPED_TRACE(lib.first);
        auto path = host::Array(vxCreateString(fixture(lib.first).c_str()));
        auto r = call(*m, 1, {path.get()});
        ASSERT_CALL_OK(r);
        EXPECT_TRUE(vxIsDouble(r.outputs[0].get()));
        EXPECT_EQ(re(r.outputs[0].get()), (std::vector<double>{lib.second}));
        EXPECT_FALSE(stillLoaded(fixture(lib.first)));
    }
    auto versioned = host::Array(vxCreateString(fixture("instrlib_versioned").c_str()));

    const std::string unversionedPath = fixture("instrlib_unversioned");
    auto unversioned = host::Array(vxCreateString(unversionedPath.c_str()));
    auto missing = host::Array(vxCreateString((std::string(CALVORA_TEST_MODULE_DIR) + "/nosuch.so").c_str()));
    auto folder = host::Array(vxCreateString(CALVORA_TEST_MODULE_DIR));
    auto bare = lit("'libm.so.6'");  // on the library search path, but not a file here
    auto notLibrary = host::Array(vxCreateString((std::string(CALVORA_SOURCE_DIR) + "/README.md").c_str()));
    // The entry point's name exported as data: never called.
    const std::string dataPath = fixture("instrlib_versiondata");
    auto dataSymbol = host::Array(vxCreateString(dataPath.c_str()));
    SpecialFiles special;
    std::vector<host::Array> specials;
    for (const auto& f : special.files()) specials.emplace_back(vxCreateString(f.second.c_str()));
    // Each of these paths is an unversioned library, a missing file, a folder, a bare library
    // name, a file that is not a library, a library that exports the entry name as data, or a
    // special file. For every one of them the call succeeds and returns a 0-by-0 double instead of
    // an error.
    std::vector<const vxArray*> empties = {unversioned.get(), missing.get(),    folder.get(),
                                           bare.get(),        notLibrary.get(), dataSymbol.get()};
    for (const auto& a : specials) empties.push_back(a.get());
    for (const vxArray* in : empties) {
        auto e = call(*m, 1, {in});
        ASSERT_CALL_OK(e);
        EXPECT_TRUE(vxIsDouble(e.outputs[0].get()));
        EXPECT_EQ(dims(e.outputs[0].get()), (std::vector<size_t>{0, 0}));
    }
    EXPECT_FALSE(stillLoaded(unversionedPath));
    EXPECT_FALSE(stillLoaded(dataPath));

    // A failed unload turns the version into the empty array.
    host::testing::failNextUnload(true);
    auto f = call(*m, 1, {versioned.get()});
    host::testing::failNextUnload(false);
    ASSERT_CALL_OK(f);
    EXPECT_EQ(dims(f.outputs[0].get()), (std::vector<size_t>{0, 0}));
}

// Every refused call raises "ebk:coder" with the reason followed by the shared help text. The
// command must be exactly 'register': a different case, a trailing space or a longer string is
// refused.
TEST(GenRegistry, RegistersOnceThenLocksTheModule) {
    auto m = loadModule("genregistry");
    const std::string help =
        ".\nUse <a href=\"calvora: help('genregistry')\">help genregistry</a> for more information on using this "
        "feature.";
    auto cmd = lit("'register'"), upper = lit("'Register'"), trailing = lit("'register '"), num = lit("1");
    auto longText = host::Array(vxCreateString(("register" + std::string(192, 'x')).c_str()));
    struct Case {
        int nlhs;
        std::vector<const vxArray*> in;
        const char* reason;
    } cases[] = {
        {0, {}, "This function requires one input"},
        {0, {cmd.get(), cmd.get()}, "This function requires one input"},
        {1, {cmd.get()}, "Too many output arguments for this function"},
        {0, {num.get()}, "This function requires a string input"},
        {0, {upper.get()}, "Unrecognized function command"},
        {0, {trailing.get()}, "Unrecognized function command"},
        {0, {longText.get()}, "Unrecognized function command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto r = m->call(c.nlhs, c.in, host::CallOptions{true});
        EXPECT_CALL_ERROR(r, "ebk:coder");
        EXPECT_EQ(r.errorText, c.reason + help);
    }
    // The module stays unlocked through all the refused calls; only a successful register locks
    // it.
    EXPECT_FALSE(m->locked());
    const int before = host::testing::registerUDClassesCount();
    ASSERT_CALL_OK(call(*m, 0, {cmd.get()}));
    EXPECT_TRUE(m->locked());
    // A second register also succeeds, but the registration count rises by only one overall.
    ASSERT_CALL_OK(call(*m, 0, {cmd.get()}));
    EXPECT_EQ(host::testing::registerUDClassesCount(), before + 1);
    // unload returns false while the module is locked, so it stays loaded.
    EXPECT_FALSE(m->unload());  // locked: stays loaded
}

}  // namespace

// Embedded run time of instrumentation logs (an in-memory store keyed by the
// instrumented file name, plus a journal of deposits as passed) and the
// coder library's class registration.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ebk_rt.h"
#include "ebk_rt_testing.h"
#include "internal.h"
#include "xtn_api.h"

namespace {

// data holds one record per field, or one record when there are no fields. locations lists the
// spans those records belong to.
struct LoggedLocation {
    std::vector<ebkrtLocationLoggingDataType> data;
    std::vector<std::string> fields;
    std::vector<ebkrtLocationLoggingLocationType> locations;
};

struct FunctionLog {
    std::string name;
    int32_t id = 0;
    std::vector<LoggedLocation> logged;
};

// The store keys logs by xtnFileName. report keeps the serialized compilation report as raw bytes,
// which are turned into an array only when fetched.
struct Log {
    std::string xtnFileName, timeStamp, buildDir;
    std::vector<FunctionLog> functions;
    std::vector<uint8_t> report;
};

// Guards gLogs and gJournal. gRegisterCount is atomic and is not taken under this lock.
std::mutex gStoreMutex;
std::vector<Log> gLogs;  // in the order of their first deposit
std::vector<host::testing::DepositCall> gJournal;
std::atomic<int> gRegisterCount{0};

// A null C string becomes empty text.
std::string textOrEmpty(const char* s) { return s ? std::string(s) : std::string(); }

// The base name of a path without folder and extension.
std::string baseName(const std::string& path) {
    // "/a/b/foo.xtn" gives "foo". A dot at position 0, as in ".rc", keeps the whole name, and the
    // extension search looks only past the last slash.
    size_t slash = path.find_last_of("/\\");
    std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = b.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}

bool isCharArray(const vxArray* a) { return a && vxIsChar(a); }
// A logical array counts as a number. An empty array is rejected, but more than one element
// passes.
bool isNumberScalar(const vxArray* a) {
    return a && (vxIsNumeric(a) || vxIsLogical(a)) && !vxIsEmpty(a);
}
bool isDoubleOfCount(const vxArray* a, size_t n) {
    return a && vxIsDouble(a) && vxGetNumberOfElements(a) == n;
}

// n is the field count, or 1 when there are no fields. So three field names need SimMin, SimMax,
// OverflowWraps and Saturations of 3 doubles each, a 3-element logical IsAlwaysInteger, char
// names, and at least one location with four numeric fields.
bool loggedLocationIsSane(const vxArray* ll, size_t i) {
    const vxArray* simMin = vxGetField(ll, i, "SimMin");
    const vxArray* fields = vxGetField(ll, i, "Fields");
    const vxArray* locs = vxGetField(ll, i, "Locations");
    if (!simMin || !fields || !locs || !vxIsCell(fields) || !vxIsStruct(locs)) return false;
    size_t nf = vxGetNumberOfElements(fields);
    size_t n = vxGetNumberOfElements(simMin);
    if (n != std::max<size_t>(1, nf)) return false;
    for (const char* name : {"SimMin", "SimMax", "OverflowWraps", "Saturations"})
        if (!isDoubleOfCount(vxGetField(ll, i, name), n)) return false;
    const vxArray* integer = vxGetField(ll, i, "IsAlwaysInteger");
    if (!integer || !vxIsLogical(integer) || vxGetNumberOfElements(integer) != n) return false;
    for (size_t k = 0; k < nf; ++k)
        if (!isCharArray(vxGetCell(fields, k))) return false;
    size_t nl = vxGetNumberOfElements(locs);
    if (nl == 0) return false;
    for (size_t k = 0; k < nl; ++k)
        for (const char* name : {"VxInfoID", "TextStart", "TextLength", "Reason"})
            if (!isNumberScalar(vxGetField(locs, k, name))) return false;
    return true;
}

vxArray* doubleRow(const std::vector<double>& v) {
    // An empty vector yields a 1-by-0 matrix, and the copy then writes nothing.
    vxArray* a = vxCreateDoubleMatrix(1, v.size(), vxREAL);
    std::copy(v.begin(), v.end(), vxGetPr(a));
    return a;
}

vxArray* locationsArray(const std::vector<ebkrtLocationLoggingLocationType>& locs) {
    const char* names[] = {"VxInfoID", "TextStart", "TextLength", "Reason"};
    vxArray* s = vxCreateStructMatrix(1, locs.size(), 4, names);
    for (size_t k = 0; k < locs.size(); ++k) {
        vxSetFieldByNumber(s, k, 0, vxCreateDoubleScalar(locs[k].VxInfoID));
        // TextStart is stored zero-based and shown one-based, so offset 0 appears as 1.
        vxSetFieldByNumber(s, k, 1, vxCreateDoubleScalar(static_cast<double>(locs[k].TextStart) + 1));
        vxSetFieldByNumber(s, k, 2, vxCreateDoubleScalar(locs[k].TextLength));
        vxSetFieldByNumber(s, k, 3, vxCreateDoubleScalar(locs[k].Reason));
    }
    return s;
}

// Splits each record's four numbers into parallel rows, the layout that loggedLocationIsSane
// checks.
vxArray* loggedArray(const std::vector<LoggedLocation>& logged) {
    const char* names[] = {"SimMin", "SimMax", "OverflowWraps", "Saturations",
                           "IsAlwaysInteger", "Fields", "Locations"};
    vxArray* s = vxCreateStructMatrix(1, logged.size(), 7, names);
    for (size_t k = 0; k < logged.size(); ++k) {
        const LoggedLocation& l = logged[k];
        std::vector<double> mn, mx, wraps, sats;
        for (const auto& d : l.data) {
            mn.push_back(d.SimMin);
            mx.push_back(d.SimMax);
            wraps.push_back(d.OverflowWraps);
            sats.push_back(d.Saturations);
        }
        vxSetFieldByNumber(s, k, 0, doubleRow(mn));
        vxSetFieldByNumber(s, k, 1, doubleRow(mx));
        vxSetFieldByNumber(s, k, 2, doubleRow(wraps));
        vxSetFieldByNumber(s, k, 3, doubleRow(sats));
        vxArray* integer = vxCreateLogicalMatrix(1, l.data.size());
        // Any nonzero IsAlwaysInteger becomes true.
        for (size_t j = 0; j < l.data.size(); ++j) vxGetLogicals(integer)[j] = l.data[j].IsAlwaysInteger != 0;
        vxSetFieldByNumber(s, k, 4, integer);
        vxArray* fields = vxCreateCellMatrix(1, l.fields.size());
        for (size_t j = 0; j < l.fields.size(); ++j) vxSetCell(fields, j, vxCreateString(l.fields[j].c_str()));
        vxSetFieldByNumber(s, k, 5, fields);
        vxSetFieldByNumber(s, k, 6, locationsArray(l.locations));
    }
    return s;
}

vxArray* logArray(const Log& log) {
    const char* names[] = {"XtnFileName", "TimeStamp", "buildDir", "Functions", "CompilationReport"};
    vxArray* s = vxCreateStructMatrix(1, 1, 5, names);
    vxSetFieldByNumber(s, 0, 0, vxCreateString(log.xtnFileName.c_str()));
    vxSetFieldByNumber(s, 0, 1, vxCreateString(log.timeStamp.c_str()));
    vxSetFieldByNumber(s, 0, 2, vxCreateString(log.buildDir.c_str()));
    const char* fnames[] = {"FunctionName", "FunctionID", "loggedLocations"};
    vxArray* fs = vxCreateStructMatrix(1, log.functions.size(), 3, fnames);
    for (size_t k = 0; k < log.functions.size(); ++k) {
        vxSetFieldByNumber(fs, k, 0, vxCreateString(log.functions[k].name.c_str()));
        vxSetFieldByNumber(fs, k, 1, vxCreateDoubleScalar(log.functions[k].id));
        vxSetFieldByNumber(fs, k, 2, loggedArray(log.functions[k].logged));
    }
    vxSetFieldByNumber(s, 0, 3, fs);
    // An empty report becomes a 0-by-0 double. Otherwise the stored bytes are deserialized, and
    // the array is released so the struct takes ownership.
    vxArray* report = log.report.empty()
                          ? vxCreateDoubleMatrix(0, 0, vxREAL)
                          : host::deserialize(log.report.data(), log.report.size()).release();
    vxSetFieldByNumber(s, 0, 4, report);
    return s;
}

}  // namespace

namespace host {
namespace detail {

// Accepts a scalar struct with char XtnFileName, TimeStamp and buildDir, a CompilationReport field
// of any content, and well-formed functions and logged locations. An empty Functions array passes.
bool logIsSane(const vxArray* log) {
    if (!log || !vxIsStruct(log) || vxGetNumberOfElements(log) != 1) return false;
    for (const char* name : {"XtnFileName", "TimeStamp", "buildDir"})
        if (!isCharArray(vxGetField(log, 0, name))) return false;
    if (vxGetFieldNumber(log, "CompilationReport") < 0) return false;
    const vxArray* fs = vxGetField(log, 0, "Functions");
    if (!fs || !vxIsStruct(fs)) return false;
    for (size_t f = 0; f < vxGetNumberOfElements(fs); ++f) {
        if (!isCharArray(vxGetField(fs, f, "FunctionName")) || !isNumberScalar(vxGetField(fs, f, "FunctionID")))
            return false;
        const vxArray* ll = vxGetField(fs, f, "loggedLocations");
        if (!ll || !vxIsStruct(ll)) return false;
        for (size_t i = 0; i < vxGetNumberOfElements(ll); ++i)
            if (!loggedLocationIsSane(ll, i)) return false;
    }
    return true;
}

}  // namespace detail

namespace testing {
// Returns a copy taken under the lock, so the caller can read it while deposits go on.
std::vector<DepositCall> depositJournal() {
    std::lock_guard<std::mutex> g(gStoreMutex);
    return gJournal;
}
// Clears both the store and the journal. Purge clears only the store.
void resetLogStore() {
    std::lock_guard<std::mutex> g(gStoreMutex);
    gLogs.clear();
    gJournal.clear();
}
// Counts registrations since the process started; resetLogStore does not clear it.
int registerUDClassesCount() { return gRegisterCount.load(); }
}  // namespace testing
}  // namespace host

extern "C" {

// Rebuilds a log from the flat arrays and journals the call. It then replaces the stored log with
// the same file name, or appends a new one. A null header returns before anything is journaled.
void ebkrtLocationLoggingInstrdeposit(const ebkrtLocationLoggingHeaderType* header,
                                      const ebkrtLocationLoggingFunctionInfoType* functions,
                                      const ebkrtLocationLoggingDataType* data,
                                      const ebkrtLocationLoggingLocationType* locations,
                                      const uint8_t* report, int32_t reportBytes,
                                      const int32_t* fieldCounts, const char* const* fieldNames) {
    if (!header) return;
    Log log;
    log.xtnFileName = textOrEmpty(header->XtnFileName);
    log.timeStamp = textOrEmpty(header->TimeStamp);
    log.buildDir = textOrEmpty(header->buildDir);

    // Walk the flat arrays in the order the caller built them; a null array
    // holds no records.
    size_t di = 0, li = 0, fi = 0, ci = 0;
    std::vector<int32_t> counts;
    // A negative numFunctions is read as 0, and a null functions array means there are no
    // functions.
    const int32_t nf = functions ? std::max(header->numFunctions, 0) : 0;
    for (int32_t f = 0; f < nf; ++f) {
        FunctionLog fl;
        fl.name = textOrEmpty(functions[f].name);
        fl.id = functions[f].FunctionID;
        for (int32_t l = 0; l < functions[f].numLoggedLocations; ++l) {
            LoggedLocation ll;
            // The raw count is journaled before clamping, so -1 shows as -1 in the journal even
            // though it is read as 0 fields.
            if (fieldCounts) counts.push_back(fieldCounts[ci]);
            int32_t fc = fieldCounts ? std::max(fieldCounts[ci++], 0) : 0;
            // Each logged location takes max(fields, 1) data records, so field counts of 3 and
            // then 0 consume 3 records and then 1.
            size_t nd = data ? static_cast<size_t>(std::max(fc, 1)) : 0;
            ll.data.assign(data ? data + di : nullptr, data ? data + di + nd : nullptr);
            di += nd;
            for (int32_t k = 0; k < fc && fieldNames; ++k) ll.fields.push_back(textOrEmpty(fieldNames[fi++]));
            // Takes records one after another, up to and including the first one whose notLast is
            // clear, so every logged location gets at least one location when the array is
            // non-null.
            while (locations) {
                ll.locations.push_back(locations[li++]);
                if (!ll.locations.back().notLast) break;
            }
            fl.logged.push_back(std::move(ll));
        }
        log.functions.push_back(std::move(fl));
    }
    // The report is copied only when it is non-null and has a positive length.
    if (report && reportBytes > 0) log.report.assign(report, report + reportBytes);

    host::testing::DepositCall call;
    call.xtnFileName = log.xtnFileName;
    call.timeStamp = log.timeStamp;
    call.buildDir = log.buildDir;
    // The journal keeps the header's count as passed, not the clamped count used above.
    call.numFunctions = header->numFunctions;
    for (const auto& fl : log.functions) {
        call.functions.push_back({fl.name, fl.id, static_cast<int32_t>(fl.logged.size())});
        for (const auto& ll : fl.logged) {
            call.data.insert(call.data.end(), ll.data.begin(), ll.data.end());
            call.locations.insert(call.locations.end(), ll.locations.begin(), ll.locations.end());
            call.fieldNames.insert(call.fieldNames.end(), ll.fields.begin(), ll.fields.end());
        }
    }
    call.fieldCounts = counts;
    call.report = log.report;
    call.functionsNull = !functions;
    call.dataNull = !data;
    call.locationsNull = !locations;
    call.reportNull = !report;
    call.fieldCountsNull = !fieldCounts;
    call.fieldNamesNull = !fieldNames;

    // The caller's arrays are read before the lock is taken. Only the journal and store updates
    // run under it.
    std::lock_guard<std::mutex> g(gStoreMutex);
    gJournal.push_back(std::move(call));
    auto it = std::find_if(gLogs.begin(), gLogs.end(),
                           [&](const Log& l) { return l.xtnFileName == log.xtnFileName; });
    // Replacing in place keeps the log's first-deposit position in the enumeration order.
    if (it != gLogs.end())
        *it = std::move(log);
    else
        gLogs.push_back(std::move(log));
}

// When xtnFunction is set, name is compared with the base name of each stored file name; otherwise
// it is compared with the full name. The first match in deposit order wins, and it is copied under
// the lock so the array is built outside it. No match gives a 0-by-0 double.
vxArray* ebkrtLocationLoggingInstrfetch(const char* name, bool xtnFunction) {
    std::string wanted = textOrEmpty(name);
    Log found;
    bool have = false;
    {
        std::lock_guard<std::mutex> g(gStoreMutex);
        for (const Log& l : gLogs)
            if ((xtnFunction ? baseName(l.xtnFileName) : l.xtnFileName) == wanted) {
                found = l;
                have = true;
                break;
            }
    }
    return have ? logArray(found) : vxCreateDoubleMatrix(0, 0, vxREAL);
}

vxArray* ebkrtLocationLoggingInstrenum(void) {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> g(gStoreMutex);
        for (const Log& l : gLogs) names.push_back(l.xtnFileName);
    }
    // Makes a column of names, or 0-by-0 when no logs are stored.
    vxArray* c = vxCreateCellMatrix(names.size(), names.empty() ? 0 : 1);
    for (size_t k = 0; k < names.size(); ++k) vxSetCell(c, k, vxCreateString(names[k].c_str()));
    return c;
}

// A null name clears every log and returns true. Otherwise the first exact full-name match is
// removed, and false means there was none. The journal is left unchanged.
bool ebkrtLocationLoggingInstrpurge(const char* nameOrNull) {
    std::lock_guard<std::mutex> g(gStoreMutex);
    if (!nameOrNull) {
        gLogs.clear();
        return true;
    }
    auto it = std::find_if(gLogs.begin(), gLogs.end(),
                           [&](const Log& l) { return l.xtnFileName == nameOrNull; });
    if (it == gLogs.end()) return false;
    gLogs.erase(it);
    return true;
}

}  // extern "C"

namespace GCP {
// Counts each call for the testing hook and returns true.
bool EbkCoderPackage::registerUDClasses() {
    ++gRegisterCount;
    return true;
}
}  // namespace GCP

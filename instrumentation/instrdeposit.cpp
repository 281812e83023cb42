// instrdeposit(log): validates an instrumentation log through Calvora,
// flattens it into the embedded run time's record arrays and stores it.
#include <cstring>

#include "call_allocator.h"
#include "ebk_rt.h"
#include "log_records.h"
#include "xtn_api.h"

namespace {

// Validates an instrumentation log, flattens it into the embedded run time's record arrays and
// deposits it. The entry point checks the argument counts, has Calvora's logIsSane vet the input
// and refuses anything but a logical true. It then reads the header texts from element 0 and hands
// each function to a Flattener, which appends to call-scoped arrays in walk order: a function
// record, then for each of its logged locations the data rows, a field count with its names, and
// the location records. The serialized compilation report is copied alongside, and everything goes
// to ebkrtLocationLoggingInstrdeposit in one call.
[[noreturn]] void badInput() {
    xtnErrMsgIdAndTxt("LocationLogging:instrdeposit:BadInput", "Input argument is not a valid log structure.");
}

// Field of element i; a log that passed the sanity check has it, but a
// missing one must not be dereferenced.
const vxArray* field(const vxArray* s, size_t i, const char* name) {
    // A null struct is rejected like a missing field, so callers never test the result.
    const vxArray* f = s ? vxGetField(s, i, name) : nullptr;
    if (!f) badInput();
    return f;
}

// Flattens the log, in call-scoped records sized by it; every text read is
// recorded in texts for freeing.
struct Flattener {
    host::CallVector<char*> texts;
    host::CallVector<ebkrtLocationLoggingFunctionInfoType> functions;
    host::CallVector<ebkrtLocationLoggingDataType> data;
    host::CallVector<ebkrtLocationLoggingLocationType> locations;
    host::CallVector<int32_t> fieldCounts;
    host::CallVector<const char*> fieldNames;

    // Each converted string is kept in texts, because the records hold only its pointer; it must
    // outlive the deposit call and is freed after it.
    const char* text(const vxArray* a) {
        char* t = vxArrayToString(a);
        if (!t) badInput();
        texts.push_back(t);
        return t;
    }

    void loggedLocation(const vxArray* ll, size_t l) {
        const vxArray* simMin = field(ll, l, "SimMin");
        const vxArray* simMax = field(ll, l, "SimMax");
        const vxArray* wraps = field(ll, l, "OverflowWraps");
        const vxArray* sats = field(ll, l, "Saturations");
        const vxArray* integer = field(ll, l, "IsAlwaysInteger");
        // SimMin sets the row count: with 3 elements, 3 data rows are pushed, and the other four
        // arrays must hold at least 3 each.
        const size_t n = vxGetNumberOfElements(simMin);
        // The reads below go to index n - 1 of each array as doubles (or
        // logicals): refuse arrays that are shorter or of another class.
        for (const vxArray* a : {simMin, simMax, wraps, sats})
            if (!vxIsDouble(a) || vxGetNumberOfElements(a) < n) badInput();
        if (!vxIsLogical(integer) || vxGetNumberOfElements(integer) < n) badInput();
        for (size_t k = 0; k < n; ++k)
            data.push_back({vxGetPr(simMin)[k], vxGetPr(simMax)[k], instr::truncToInt32(vxGetPr(wraps)[k]),
                            instr::truncToInt32(vxGetPr(sats)[k]),
                            static_cast<uint8_t>(vxGetLogicals(integer)[k] ? 1 : 0)});

        const vxArray* fields = field(ll, l, "Fields");
        if (!vxIsCell(fields)) badInput();
        const size_t nf = vxGetNumberOfElements(fields);
        // One count per logged location, followed by its nf names, so fieldNames is every
        // location's names laid end to end in the same order.
        fieldCounts.push_back(static_cast<int32_t>(nf));
        for (size_t k = 0; k < nf; ++k) fieldNames.push_back(text(vxGetCell(fields, k)));

        const vxArray* locs = field(ll, l, "Locations");
        if (!vxIsStruct(locs)) badInput();
        const size_t nl = vxGetNumberOfElements(locs);
        // The last member is 1 for every location but the last of this logged location, so nl = 3
        // gives 1, 1, 0. TextStart is converted with zeroBased, unlike the other fields.
        for (size_t k = 0; k < nl; ++k)
            locations.push_back({instr::truncToInt32(vxGetScalar(field(locs, k, "VxInfoID"))),
                                 instr::zeroBased(vxGetScalar(field(locs, k, "TextStart"))),
                                 instr::truncToInt32(vxGetScalar(field(locs, k, "TextLength"))),
                                 instr::lowBits16(vxGetScalar(field(locs, k, "Reason"))),
                                 static_cast<uint8_t>(k + 1 < nl ? 1 : 0)});
    }

    void function(const vxArray* fs, size_t f) {
        const char* name = text(field(fs, f, "FunctionName"));
        const int32_t id = instr::truncToInt32(vxGetScalar(field(fs, f, "FunctionID")));
        const vxArray* ll = field(fs, f, "loggedLocations");
        if (!vxIsStruct(ll)) badInput();
        const size_t nl = vxGetNumberOfElements(ll);
        // The count is pushed before the loop, so the record's logged locations are the nl that
        // follow it in data, fieldCounts and locations.
        functions.push_back({name, id, static_cast<int32_t>(nl)});
        for (size_t l = 0; l < nl; ++l) loggedLocation(ll, l);
    }
};

// An empty vector yields null rather than whatever data() returns for it.
template <typename T>
T* orNull(host::CallVector<T>& v) {
    return v.empty() ? nullptr : v.data();
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs != 1)
        xtnErrMsgIdAndTxt("LocationLogging:instrdeposit:WrongNumberOfInputs",
                          "'instrdeposit' requires 1 input argument.");
    if (nlhs > 0)
        xtnErrMsgIdAndTxt("LocationLogging:instrdeposit:TooManyOutputArguments",
                          "Too many output arguments for 'instrdeposit'.");

    vxArray* saneIn[1] = {const_cast<vxArray*>(prhs[0])};
    vxArray* saneOut[1] = {nullptr};
    // A nonzero status means the call itself failed, which is a separate error from a log that is
    // judged not sane.
    if (xtnCallCalvora(1, saneOut, 1, saneIn, "fixed.internal.logIsSane") != 0)
        xtnErrMsgIdAndTxt("LocationLogging:instrdeposit:BadSanityCheck", "Call to 'logIsSane' failed.");
    if (!vxIsLogicalScalarTrue(saneOut[0])) badInput();
    vxDestroyArray(saneOut[0]);

    const vxArray* log = prhs[0];
    Flattener flat;
    ebkrtLocationLoggingHeaderType header;
    header.XtnFileName = flat.text(field(log, 0, "XtnFileName"));
    header.TimeStamp = flat.text(field(log, 0, "TimeStamp"));
    header.buildDir = flat.text(field(log, 0, "buildDir"));
    const vxArray* fs = field(log, 0, "Functions");
    if (!vxIsStruct(fs)) badInput();
    const size_t nf = vxGetNumberOfElements(fs);
    header.numFunctions = static_cast<int32_t>(nf);
    for (size_t f = 0; f < nf; ++f) flat.function(fs, f);

    vxArray* serial = vxSerialize(field(log, 0, "CompilationReport"));
    const size_t nbytes = vxGetNumberOfElements(serial);
    // The bytes are copied because serial is destroyed on the next line, before the deposit reads
    // them.
    host::CallVector<uint8_t> report(static_cast<const uint8_t*>(vxGetData(serial)),
                                static_cast<const uint8_t*>(vxGetData(serial)) + nbytes);
    vxDestroyArray(serial);

    ebkrtLocationLoggingInstrdeposit(&header, orNull(flat.functions), orNull(flat.data), orNull(flat.locations),
                                     orNull(report), static_cast<int32_t>(nbytes), orNull(flat.fieldCounts),
                                     orNull(flat.fieldNames));
    // Freed only after the deposit, since header, function records and fieldNames point into these
    // strings.
    for (char* t : flat.texts) vxFree(t);
}

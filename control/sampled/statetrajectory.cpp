// statetrajectory: step, impulse or initial response of an array of
// discrete-time state-space models (one input or none, p outputs) with an
// input delay, output delays and internal delays, and optionally the state
// trajectories.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "call_allocator.h"
#include "call_memory.h"
#include "dense_ops.h"
#include "read_args.h"
#include "response_driver.h"
#include "xtn_api.h"
#include "zero_delays.h"

namespace {

using namespace sampled;

// Error text for a Delay property that lacks one of the three fields readModel requires.
const char* const kDelayText = "Delay must be a struct with the fields Output, Input and Internal.";

[[noreturn]] void incompatibleSystem() {
    xtnErrMsgIdAndTxt("control:SizeMismatch", "Incompatible system dimensions.");
}

// One model as the sample function reads it. a, b, c and d point at the host's arrays, or at this
// model's entry of closed once zero-length internal delays are closed; that entry must outlive the
// run. The columns of b and d are the input column first, when there is one, then one per internal
// delay line.
struct Model {
    size_t n = 0;          // states
    bool hasInput = false;
    int64_t inputDelay = 0;
    size_t r = 0;          // internal delays of positive length
    size_t bCols = 0;      // input column (if any) + r
    const double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    // Lines are pushed model by model, so the lines of model j are lines[firstLine ... firstLine +
    // r - 1].
    size_t firstLine = 0;  // index of its first internal delay line
};

// Internal delay line: the value read at sample k was written at sample
// k - length (0 before). Its storage grows with the samples written, up to
// the length, so a long delay costs memory only as the response reaches it.
struct DelayLine {
    // At least 1, since readModel gives zero-length delays no line.
    size_t length;
    // The slot read and then written at the current sample; it cycles through 0 ... length - 1.
    size_t pos = 0;
    size_t capacity = 0;
    double* data = nullptr;

    // A slot beyond the storage has not been written yet, so it reads 0. Example with length 3:
    // the value written at sample 0 sits in slot 0, pos passes 1 and 2 and returns to 0 at sample
    // 3, where read gives it back.
    double read() const { return pos < capacity ? data[pos] : 0.0; }
    void write(double v) {
        if (pos >= capacity) grow();  // then pos == capacity < length
        data[pos] = v;
        pos = pos + 1 == length ? 0 : pos + 1;
    }
    void grow() {
        // Capacity goes 64, 128, 256 and so on, stopping at the length; a line of length 100 grows
        // from 64 straight to 100. The new slots are zero-filled.
        const size_t next = std::min(length, std::max<size_t>(2 * capacity, 64));
        double* d = static_cast<double*>(
            control_checks::callocOrOutOfMemory(next, sizeof(double), "an internal delay line"));
        if (capacity) std::memcpy(d, data, capacity * sizeof(double));
        vxFree(data);
        data = d;
        capacity = next;
    }
};

// Reads model j, its delays and its matrices; checks what is read. Internal
// delays of length 0 are closed into the matrices, which `closed` then holds.
void readModel(const vxArray* models, size_t j, size_t p, int64_t S, Model& m, int64_t* outDelays,
               host::CallVector<DelayLine>& lines, int64_t& totalDelay, zero_delays::Blocks& closed) {
    // A missing Output, Input or Internal field ends the call with kDelayText.
    const vxArray* delay = vxGetProperty(models, j, "Delay");
    const vxArray* out = requiredField(delay, "Output", kDelayText);
    const vxArray* in = requiredField(delay, "Input", kDelayText);
    const vxArray* internal = requiredField(delay, "Internal", kDelayText);
    const size_t inRows = rowsOf(in);
    // Input has 0 rows when the model has no input and 1 row for its single input.
    if (rowsOf(out) != p || (inRows != 0 && inRows != 1)) incompatibleSystem();
    // The delays are read from the first column.
    if ((p && colsOf(out) == 0) || (inRows && colsOf(in) == 0)) incompatibleSystem();
    const double* od = doubleData(out);
    const double* idl = doubleData(in);
    int64_t maxOut = 0;
    for (size_t i = 0; i < p; ++i) {
        // Delays are clipped by the budget S, so no delay counts for more samples than can be
        // computed.
        outDelays[i] = clipDelay(od[i], S);
        maxOut = std::max(maxOut, outDelays[i]);
    }
    m.hasInput = inRows == 1;
    m.inputDelay = m.hasInput ? clipDelay(idl[0], S) : 0;

    m.r = rowsOf(internal);
    if (m.r && colsOf(internal) == 0) incompatibleSystem();
    const double* ld = doubleData(internal);
    m.firstLine = lines.size();
    // totalDelay is the largest output delay plus the input delay plus every internal delay, with
    // saturating sums; the caller takes the largest over all models as the driver's delay bound.
    int64_t total = addSat(maxOut, m.inputDelay);
    // A delay of length 0 delays nothing: it gets no line and is closed below.
    host::CallVector<bool> zero(m.r);
    for (size_t i = 0; i < m.r; ++i) {
        const int64_t len = clipDelay(ld[i], S);
        zero[i] = len == 0;
        if (zero[i]) continue;
        lines.push_back(DelayLine{static_cast<size_t>(len)});
        total = addSat(total, len);
    }
    totalDelay = total;

    const vxArray* A = vxGetProperty(models, j, "a");
    const vxArray* B = vxGetProperty(models, j, "b");
    const vxArray* C = vxGetProperty(models, j, "c");
    const vxArray* D = vxGetProperty(models, j, "d");
    m.a = doubleData(A);
    m.b = doubleData(B);
    m.c = doubleData(C);
    m.d = doubleData(D);
    m.n = rowsOf(A);
    m.bCols = (m.hasInput ? 1 : 0) + m.r;
    // C and D have p output rows followed by one row per internal delay, whose values are written
    // into the lines.
    const size_t zRows = p + m.r;
    // Each matrix must have the shape the recursion reads it with.
    if (m.n) {
        if (colsOf(A) != m.n) incompatibleSystem();
        if (m.bCols && (rowsOf(B) != m.n || colsOf(B) != m.bCols)) incompatibleSystem();
        if (zRows && (rowsOf(C) != zRows || colsOf(C) != m.n)) incompatibleSystem();
    }
    if (zRows && m.bCols && (rowsOf(D) != zRows || colsOf(D) != m.bCols)) incompatibleSystem();

    // Without zero-length delays, the host's matrices are used as they stand.
    if (std::find(zero.begin(), zero.end(), true) == zero.end()) return;
    if (!zero_delays::closeBlocks(m.n, m.hasInput ? 1 : 0, p, m.r, m.a, m.b, m.c, m.d, zero, closed))
        xtnErrMsgIdAndTxt(zero_delays::kSingularId, "%s", zero_delays::kSingularText);
    // After closing, the remaining delays and the matrices come from closed.
    m.r = closed.nd;
    m.bCols = (m.hasInput ? 1 : 0) + m.r;
    m.a = closed.a.data();
    m.b = closed.b.data();
    m.c = closed.c.data();
    m.d = closed.d.data();
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 3) matrix::detail::error_maxlhs();
    if (nrhs > 4) matrix::detail::error_maxrhs();
    if (nrhs < 3) matrix::detail::error_minrhs();

    const vxArray* models = prhs[0];
    const vxArray* options = prhs[2];
    const StopOptions opt = readStopOptions(options);
    const ResponseType type = readResponseType(
        prhs[1], true, "Second argument must be one of the strings 'step', 'impulse', or 'initial'.",
        "Unknown response type");

    const vxArray* finalValue = readFinalValue(options);
    // Each element of the model array is one model, and FinalValue has a column per model and a
    // row per output.
    const size_t Nm = vxGetM(models) * vxGetN(models);
    if (colsOf(finalValue) != Nm)
        xtnErrMsgIdAndTxt("control:SizeMismatch",
                          "Number of subsystems is incompatible with dimensions of steady-state matrix.");
    const size_t p = rowsOf(finalValue);
    // Channel i of model j is index i + p * j, which is the layout of each sample and of the
    // outputs.
    const size_t nch = p * Nm;

    host::CallVector<Model> model(Nm);
    host::CallVector<zero_delays::Blocks> closed(Nm);
    host::CallVector<int64_t> outDelay(nch);
    host::CallVector<DelayLine> lines;
    int64_t D = 0;
    bool anyOutputDelay = false;
    // s is the largest state count, and every model gets s state slots, so slot offsets are j * s
    // for every model.
    size_t s = 0, maxR = 0;
    for (size_t j = 0; j < Nm; ++j) {
        int64_t total = 0;
        readModel(models, j, p, opt.budget, model[j], outDelay.data() + p * j, lines, total, closed[j]);
        D = std::max(D, total);
        s = std::max(s, model[j].n);
        maxR = std::max(maxR, model[j].r);
    }
    for (int64_t dOut : outDelay) anyOutputDelay = anyOutputDelay || dOut > 0;

    const double* x0 = nullptr;
    // x0 is used only for initial responses and must have s elements.
    if (type == ResponseType::Initial && nrhs == 4 && !vxIsEmpty(prhs[3])) {
        if (vxGetM(prhs[3]) * vxGetN(prhs[3]) != s)
            xtnErrMsgIdAndTxt("control:SizeMismatch", "Length of x0 must agree with number of states.");
        x0 = doubleData(prhs[3]);
    }
    double impulseHeight = 0.0;
    // The impulse height comes from the sample time of the first model.
    if (type == ResponseType::Impulse) impulseHeight = 1.0 / std::fabs(vxGetScalar(vxGetProperty(models, 0, "Ts")));

    const bool trajectories = nlhs >= 3;
    const size_t U = Nm * s;
    // Slots per sample only when there are states to keep.
    const bool keepStates = trajectories && U > 0;
    // Without kept trajectories, current holds all states and is updated in place, while next
    // takes each model's new states as the old ones are still read. v holds the input and the line
    // values; z holds the outputs and the line inputs.
    host::CallVector<double> current(keepStates ? 0 : U);  // states updated in place
    host::CallVector<double> next(s), v(maxR + 1), z(maxR + p);

    ResponseRun run(nch, opt, D, type, vxGetPr(finalValue), keepStates ? U : 0);
    double* start = keepStates ? run.states() : current.data();
    if (x0 && Nm) std::copy(x0, x0 + model[0].n, start);

    run.run([&](int64_t k, double* sample) {
        // With kept states, slot k holds the states of sample k and F writes slot k + 1 directly,
        // so nothing is copied back.
        double* slot = keepStates ? run.states() + static_cast<size_t>(k) * U : current.data();
        for (size_t j = 0; j < Nm; ++j) {
            const Model& md = model[j];
            double* y = sample + p * j;
            const double e = excitation(type, k, md.inputDelay, impulseHeight);
            double* x = slot + j * s;
            double* F = keepStates ? slot + U + j * s : next.data();
            const size_t n = md.n;
            if (md.r == 0) {
                const bool drive = md.hasInput && e != 0.0;  // NaN drives too
                if (n) {
                    // b and d are copied into F and y and then scaled by e as A x and C x are
                    // added, giving A x + b e and C x + d e; when e is 0, the b and d terms are
                    // left out.
                    if (drive) {
                        copyVec(n, md.b, F);
                        copyVec(p, md.d, y);
                    }
                    gemvN(n, n, md.a, n, x, drive ? e : 0.0, F);
                    gemvN(p, n, md.c, p, x, drive ? e : 0.0, y);
                } else if (drive) {
                    // Without states, the sample is d e added to the zero-filled sample.
                    axpy(p, e, md.d, y);
                }
            } else {
                // v is laid out like the columns of b and d: the input first, then the value of
                // each line.
                size_t q = 0;
                if (md.hasInput) v[q++] = e;
                // Every line is read before any is written, so each read gives the value written
                // length samples earlier.
                for (size_t i = 0; i < md.r; ++i) v[q++] = lines[md.firstLine + i].read();
                const size_t zRows = p + md.r;
                if (n) {
                    gemvN(n, n, md.a, n, x, 0.0, F);
                    gemvN(n, md.bCols, md.b, n, v.data(), 1.0, F);
                    gemvN(zRows, n, md.c, zRows, x, 0.0, z.data());
                    gemvN(zRows, md.bCols, md.d, zRows, v.data(), 1.0, z.data());
                } else {
                    gemvN(zRows, md.bCols, md.d, zRows, v.data(), 0.0, z.data());
                }
                std::copy(z.data(), z.data() + p, y);
                // The last r rows of z feed the lines for later samples.
                for (size_t i = 0; i < md.r; ++i) lines[md.firstLine + i].write(z[p + i]);
            }
            // The new states replace x only after both products have read the old ones.
            if (n && !keepStates) std::copy(F, F + n, x);
        }
    });

    const int64_t N = run.samples();
    plhs[0] = run.createResponseArray(p, Nm);
    // The response is computed without output delays, so the stop rule and the final values see it
    // undelayed; the delays shift only the output copy, and the final-value slice is left alone.
    if (anyOutputDelay) {
        // Each channel is shown its output delay later: its first d samples
        // are 0 and its last d computed samples drop out.
        double* o = vxGetPr(plhs[0]);
        const double* resp = run.response();
        std::fill(o, o + static_cast<size_t>(N) * nch, 0.0);
        for (size_t ch = 0; ch < nch; ++ch) {
            // Example: dOut = 2 and N = 10 fill output samples 2 ... 9 from computed samples 0 ...
            // 7; a delay of N or more leaves the channel at 0.
            const int64_t dOut = outDelay[ch];
            if (dOut < N)
                copyVec(static_cast<size_t>(N - dOut), resp + ch, o + static_cast<size_t>(dOut) * nch + ch, nch, nch);
        }
    }
    // Line storage is freed only here, after the last sample has been computed.
    for (DelayLine& l : lines) vxFree(l.data);
    // The kept length is -1 after divergence and 0 when the budget ran out.
    if (nlhs >= 2) plhs[1] = vxCreateDoubleScalar(static_cast<double>(run.keptLength()));
    if (trajectories) {
        vxArray* cells = vxCreateCellMatrix(Nm, 1);
        for (size_t j = 0; j < Nm; ++j) {
            const size_t n = model[j].n;
            // The trajectory of each model is n x N, and column k comes from state slot k; with no
            // kept states, every n is 0, so the state buffer is never read.
            vxArray* X = vxCreateDoubleMatrix(n, static_cast<size_t>(N), vxREAL);
            double* xo = vxGetPr(X);
            for (int64_t k = 0; n && k < N; ++k)
                std::copy_n(run.states() + static_cast<size_t>(k) * U + j * s, n, xo + static_cast<size_t>(k) * n);
            vxSetCell(cells, j, X);
        }
        plhs[2] = cells;
    }
}

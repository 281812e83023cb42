/*
 * Reads the options, the delay struct and the response type of the sampled-response functions, and
 * implements ResponseRun, whose run loop in the header computes samples into a buffer that doubles
 * in size as it fills. Every tenth sample, run passes the window and overall extremes to
 * checkResponseStop, which decides whether the response has diverged or settled. On a stop,
 * fixFinalValue corrects the final values and picks the kept length. The constructor allocates
 * every buffer zero-filled and the destructor frees them, and createResponseArray copies the
 * samples and the final values into the first output.
 */
#include "response_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "call_memory.h"
#include "dense_ops.h"
#include "read_args.h"

namespace sampled {

namespace {

const char* const kOptionsText =
    "Third argument must be a struct with the fields DivThreshold, MaxSample and FinalValue.";

// Zero-filled doubles of the response's storage; what the host refuses ends
// the call with "control:OutOfMemory".
double* zeroDoubles(size_t n) {
    return static_cast<double*>(control_checks::callocOrOutOfMemory(n, sizeof(double), "the response"));
}

// n * m, refusing products that no allocation could hold.
size_t checkedProduct(size_t n, size_t m) {
    // Dividing first keeps the test itself from overflowing, and because sizeof(double) is divided
    // in, the later byte count n * m * sizeof(double) stays in range too.
    if (m != 0 && n > SIZE_MAX / sizeof(double) / m) control_checks::outOfMemory("the response");
    return n * m;
}

// The first buffer holds the delay bound's samples (they are all computed
// before any stop) plus 5000, but at most kFirstCapacity + 5000: a larger
// buffer grows as the samples come.
constexpr int64_t kFirstCapacity = 65536;

}  // namespace

StopOptions readStopOptions(const vxArray* options) {
    StopOptions o;
    // Each field is checked to hold double data before vxGetScalar reads it, and the budget then
    // goes through sampleBudget, so NaN becomes 0 and huge values saturate at the 32-bit maximum.
    o.threshold = vxGetScalar(doubleArrayField(options, "DivThreshold"));
    o.budget = sampleBudget(vxGetScalar(doubleArrayField(options, "MaxSample")));
    return o;
}

const vxArray* doubleArrayField(const vxArray* options, const char* name) {
    const vxArray* f = requiredField(options, name, kOptionsText);
    doubleData(f);
    return f;
}

const vxArray* readFinalValue(const vxArray* options) { return doubleArrayField(options, "FinalValue"); }

void incompatibleIO() {
    xtnErrMsgIdAndTxt("control:SizeMismatch", "System I/O dimensions are incompatible with steady-state value.");
}

IODelays readIODelays(const vxArray* model, size_t p, size_t m) {
    const char* const text = "Delay must be a struct with the fields IO, Input and Output.";
    const vxArray* delay = vxGetProperty(model, 0, "Delay");
    IODelays d;
    d.io = requiredField(delay, "IO", text);
    // Only IO is checked against p x m; Input and Output are returned to the caller as they stand.
    if (rowsOf(d.io) != p || colsOf(d.io) != m) incompatibleIO();
    d.input = requiredField(delay, "Input", text);
    d.output = requiredField(delay, "Output", text);
    return d;
}

ResponseType readResponseType(const vxArray* a, bool allowInitial, const char* notCharText,
                              const char* unknownText) {
    if (!a || !vxIsChar(a)) xtnErrMsgIdAndTxt("control:InputArguments", "%s", notCharText);
    // Three chars hold the first two letters and the terminator, so "step", "impulse" and
    // "initial" are told apart by "st", "im" and "in".
    char s[3];
    vxGetString(a, s, sizeof s);
    if (std::strcmp(s, "st") == 0) return ResponseType::Step;
    if (std::strcmp(s, "im") == 0) return ResponseType::Impulse;
    if (allowInitial && std::strcmp(s, "in") == 0) return ResponseType::Initial;
    xtnErrMsgIdAndTxt("control:InputArguments", "%s", unknownText);
}

// Folds the window extremes into the overall ones and keeps the band at 1% of the overall range,
// which only grows. It then reports whether to stop, restarting an unsettled window from the last
// sample.
bool checkResponseStop(double* windowMin, double* windowMax, double* overallMin, double* overallMax,
                       double* band, int64_t& settledCount, bool& diverged, size_t nch,
                       const double* lastSample, const double* final, int64_t n, int64_t L,
                       int64_t chunk, double T) {
    bool settled = true, inBand = true;
    for (size_t c = 0; c < nch; ++c) {
        // Comparisons with a NaN operand are false throughout.
        if (!std::isnan(windowMin[c]) && !(windowMin[c] >= overallMin[c])) overallMin[c] = windowMin[c];
        if (!std::isnan(windowMax[c]) && !(windowMax[c] <= overallMax[c])) overallMax[c] = windowMax[c];
        // Divergence wins at once: a channel whose overall extremes have left [-T, T] stops the
        // run with diverged set and the settle count untouched, and a NaN T never triggers it.
        if (overallMax[c] > T || overallMin[c] < -T) {
            diverged = true;
            return true;
        }
        const double candidate = 0.01 * (overallMax[c] - overallMin[c]);
        if (!std::isnan(candidate) && !(band[c] >= candidate)) band[c] = candidate;
        // Settled needs the window range of every channel within its band; in band needs every
        // final value within one band of its window.
        if (settled) settled = windowMax[c] - windowMin[c] <= band[c];
        if (inBand) inBand = (windowMax[c] - band[c] <= final[c]) && (final[c] <= windowMin[c] + band[c]);
    }
    // Restarting the windows at the last sample starts the next window from it; a NaN sample gives
    // a NaN window, which the next envelope call replaces with the first non-NaN value.
    if (!settled) {
        for (size_t c = 0; c < nch; ++c) windowMax[c] = windowMin[c] = lastSample[c];
        settledCount = 0;
        return false;
    }
    settledCount += chunk;
    // Example with D = 0 (L = 50) at the check with n = 399: a final value in band needs
    // settledCount >= 99, so ten settled checks in a row; outside the band it needs max(500, 199)
    // = 500.
    if (inBand) return settledCount >= std::max<int64_t>(L, n / 4);
    return settledCount >= std::max<int64_t>(10 * L, n / 2);
}

int64_t fixFinalValue(double* final, int64_t N, int64_t settledCount, bool diverged, size_t nch,
                      const double* lastSample, const double* band, int64_t D) {
    // Divergence makes every final value infinite and the kept length -1.
    if (diverged) {
        for (size_t c = 0; c < nch; ++c) final[c] = vxGetInf();
        return -1;
    }
    for (size_t c = 0; c < nch; ++c) {
        // A final value that is not finite, or that lies more than ten bands from the last sample,
        // is replaced by that sample.
        if (!std::isfinite(final[c]) || std::fabs(final[c] - lastSample[c]) > 10.0 * band[c])
            final[c] = lastSample[c];
    }
    // Example: N = 30, settledCount = 20 and D = 0 give 1.15 * 10 truncated to 11, raised to the
    // floor of 20 and capped at N, so 20 samples are kept.
    int64_t k = static_cast<int64_t>(1.15 * static_cast<double>(N - settledCount));
    k = std::max<int64_t>(k, 20);
    // 4 D saturates instead of overflowing.
    k = std::max<int64_t>(k, D > INT64_MAX / 4 ? INT64_MAX : 4 * D);
    return std::min(k, N);
}

void growResponseBuffer(size_t& M, size_t nch, double*& response, size_t U, double** states) {
    const size_t M2 = checkedProduct(M, 2);
    double* r = zeroDoubles(checkedProduct(M2, nch));
    // The old contents fill the front of the new zero-filled buffers before the old ones are
    // freed; the state buffer gets (M + 1) * 2 slots, so slot 2 M exists.
    copyVec(M * nch, response, r);
    vxFree(response);
    response = r;
    if (states) {
        double* s = zeroDoubles(checkedProduct(checkedProduct(M + 1, 2), U));
        copyVec((M + 1) * U, *states, s);
        vxFree(*states);
        *states = s;
    }
    M = M2;
}

ResponseRun::ResponseRun(size_t nch, const StopOptions& opt, int64_t delayBound, ResponseType type,
                         const double* final, size_t stateWidth)
    : nch_(nch),
      T_(opt.threshold),
      S_(opt.budget),
      D_(delayBound),
      k0_(type == ResponseType::Impulse ? 1 : 0),
      U_(stateWidth) {
    // D is a sum of clipped delays; keep 5 D + 50 representable.
    const int64_t Dc = std::min<int64_t>(D_, INT64_MAX / 8);
    // L is 50 samples plus five per delay sample; it is the shortest settled stretch that can stop
    // the run.
    L_ = 5 * Dc + 50;
    // Example: D = 100 and S = 10000 give a first capacity of 5100 samples, and a negative budget
    // gives 5000.
    M_ = static_cast<size_t>(std::max<int64_t>(0, std::min({Dc, S_, kFirstCapacity}))) + 5000;
    response_ = zeroDoubles(checkedProduct(M_, nch_));
    // The state buffer has one slot more than the response, since computing sample k writes the
    // states of sample k + 1.
    if (U_) states_ = zeroDoubles(checkedProduct(M_ + 1, U_));
    windowMax_ = zeroDoubles(nch_);
    windowMin_ = zeroDoubles(nch_);
    overallMax_ = zeroDoubles(nch_);
    overallMin_ = zeroDoubles(nch_);
    band_ = zeroDoubles(nch_);
    final_ = zeroDoubles(nch_);
    const double inf = vxGetInf();
    // Window and overall extremes start at -inf and +inf, so the first sample sets both.
    for (size_t c = 0; c < nch_; ++c) {
        windowMax_[c] = overallMax_[c] = -inf;
        windowMin_[c] = overallMin_[c] = inf;
        final_[c] = final[c];
    }
}

ResponseRun::~ResponseRun() {
    vxFree(response_);
    vxFree(states_);
    vxFree(windowMax_);
    vxFree(windowMin_);
    vxFree(overallMax_);
    vxFree(overallMin_);
    vxFree(band_);
    vxFree(final_);
}

// Grows until sample N and state slot N + 1 fit, with M >= N + 2.
void ResponseRun::ensureCapacity() {
    while (static_cast<int64_t>(M_) < N_ + 2) growResponseBuffer(M_, nch_, response_, U_, U_ ? &states_ : nullptr);
}

void ResponseRun::envelope(const double* y) {
    for (size_t c = 0; c < nch_; ++c) {
        // NaN samples are skipped, and a NaN window bound fails the comparison and is replaced.
        if (!std::isnan(y[c]) && !(windowMax_[c] >= y[c])) windowMax_[c] = y[c];
        if (!std::isnan(y[c]) && !(windowMin_[c] <= y[c])) windowMin_[c] = y[c];
    }
}

vxArray* ResponseRun::createResponseArray(size_t p, size_t q) const {
    // The last slice, index N, holds the final values after the N samples.
    const size_t dims[3] = {p, q, static_cast<size_t>(N_) + 1};
    vxArray* out = vxCreateNumericArray(3, dims, vxDOUBLE_CLASS, vxREAL);
    double* o = vxGetPr(out);
    const size_t n = static_cast<size_t>(N_) * nch_;
    if (n) std::memcpy(o, response_, n * sizeof(double));
    if (nch_) std::memcpy(o + n, final_, nch_ * sizeof(double));
    return out;
}

}  // namespace sampled

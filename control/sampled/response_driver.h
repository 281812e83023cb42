// The sampled-response driver shared by statetrajectory, pzgtime and
// ratiotime: options, excitation, the sample loop with its growing response
// buffer, the settling and divergence stop rule, and the output layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xtn_api.h"

namespace sampled {

enum class ResponseType { Step, Impulse, Initial };

struct StopOptions {
    double threshold;  // T
    int64_t budget;    // S
};

// "DivThreshold" and "MaxSample" of the options struct.
StopOptions readStopOptions(const vxArray* options);
// "FinalValue" of the options struct (double data).
const vxArray* readFinalValue(const vxArray* options);
// A field of the options struct that must hold double data.
const vxArray* doubleArrayField(const vxArray* options, const char* name);

// The "Delay" property of a p x m model with a delay per channel, per input
// and per output: the fields IO (p x m, checked), Input and Output.
struct IODelays {
    const vxArray* io;
    const vxArray* input;
    const vxArray* output;
};
IODelays readIODelays(const vxArray* model, size_t p, size_t m);
// The model's arrays do not fit the p x m of the steady-state value.
[[noreturn]] void incompatibleIO();

// Input sequence value at sample k for a channel delayed by d samples;
// impulseHeight is 1/|Ts|.
inline double excitation(ResponseType type, int64_t k, int64_t d, double impulseHeight) {
    switch (type) {
        case ResponseType::Step: return k >= d ? 1.0 : 0.0;
        case ResponseType::Impulse: return k == d ? impulseHeight : 0.0;
        default: return 0.0;
    }
}

bool checkResponseStop(double* windowMin, double* windowMax, double* overallMin, double* overallMax,
                       double* band, int64_t& settledCount, bool& diverged, size_t nch,
                       const double* lastSample, const double* final, int64_t n, int64_t L,
                       int64_t chunk, double T);
int64_t fixFinalValue(double* final, int64_t N, int64_t settledCount, bool diverged, size_t nch,
                      const double* lastSample, const double* band, int64_t D);
// Doubles M and replaces the response buffer (M * nch doubles) and, when
// given, the state buffer ((M + 1) * U doubles) by zero-filled copies.
void growResponseBuffer(size_t& M, size_t nch, double*& response, size_t U, double** states);

// One call's response loop. The model's sample function writes sample k of
// every channel to response + k * nch. The buffers grow with the samples
// computed, never ahead of them; when the host refuses more memory the call
// ends with "control:OutOfMemory".
class ResponseRun {
public:
    // final: the expected final values, nch of them (copied).
    ResponseRun(size_t nch, const StopOptions& opt, int64_t delayBound, ResponseType type,
                const double* final, size_t stateWidth = 0);
    ~ResponseRun();
    ResponseRun(const ResponseRun&) = delete;
    ResponseRun& operator=(const ResponseRun&) = delete;

    template <class SampleFn>
    void run(SampleFn&& computeSample);

    // The state buffer: slot k (stateWidth doubles) holds the states at
    // sample k. Valid slots 0 ... N.
    double* states() const { return states_; }
    const double* response() const { return response_; }
    int64_t samples() const { return N_; }
    int64_t keptLength() const { return kept_; }
    const double* finalValues() const { return final_; }
    size_t channels() const { return nch_; }

    // First output [p, q, N + 1] with the samples as they are and the final
    // values in the last slice.
    vxArray* createResponseArray(size_t p, size_t q) const;

private:
    void ensureCapacity();
    void envelope(const double* sample);

    size_t nch_;
    double T_;
    int64_t S_, D_, L_, k0_;
    size_t U_, M_;
    double* response_ = nullptr;
    double* states_ = nullptr;
    double *windowMax_, *windowMin_, *overallMax_, *overallMin_, *band_, *final_;
    int64_t settledCount_ = 0, N_ = 0, kept_ = 0;
    bool diverged_ = false;
};

template <class SampleFn>
void ResponseRun::run(SampleFn&& computeSample) {
    ensureCapacity();
    int64_t chunk = 0;
    for (;;) {
        if (N_ >= S_) {
            for (size_t c = 0; c < nch_; ++c) final_[c] = vxGetNaN();
            kept_ = 0;
            return;
        }
        double* sample = response_ + static_cast<size_t>(N_) * nch_;
        computeSample(N_, sample);
        if (N_ >= k0_) envelope(sample);
        bool stop = false;
        if (++chunk == 10) {
            stop = checkResponseStop(windowMin_, windowMax_, overallMin_, overallMax_, band_, settledCount_,
                                     diverged_, nch_, sample, final_, N_, L_, chunk, T_);
            chunk = 0;
        }
        ++N_;
        ensureCapacity();
        if (stop) {
            kept_ = fixFinalValue(final_, N_, settledCount_, diverged_, nch_,
                                  response_ + static_cast<size_t>(N_ - 1) * nch_, band_, D_);
            return;
        }
    }
}

// The response type from the first two characters of a char array; ends the
// call with notCharText for an array of another class and with unknownText
// when the letters name no type of the allowed set.
ResponseType readResponseType(const vxArray* a, bool allowInitial, const char* notCharText,
                              const char* unknownText);

}  // namespace sampled

// ratiotime: step or impulse response of a discrete-time transfer-function
// model with p outputs and m inputs:
//   y(k) = sum_j b[j] u(k - delay - j) + sum_i f[i] y(k - i).
// Each sample is gathered when it is computed, adding the same products in
// the same order as scattering every sample's contributions forward would
// (by the sample that contributes, the numerator's term before the
// denominator's), skipping the products that such a scatter skips (those of
// a zero input or output sample). Nothing is stored ahead of the samples
// computed, however long the delay.
#include <algorithm>
#include <cmath>

#include "call_allocator.h"
#include "dense_ops.h"
#include "read_args.h"
#include "response_driver.h"
#include "xtn_api.h"

namespace {

using namespace sampled;

struct Channel {
    int64_t nb, na;    // orders; -1 for an empty row
    int64_t delay;
    size_t bOffset, fOffset;  // b[0..nb] and f[1..na] (stored from f[1])
};

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 2) matrix::detail::error_maxlhs();
    if (nrhs > 3) matrix::detail::error_maxrhs();
    if (nrhs < 3) matrix::detail::error_minrhs();

    const vxArray* model = prhs[0];
    const vxArray* options = prhs[2];
    const StopOptions opt = readStopOptions(options);
    const ResponseType type = readResponseType(
        prhs[1], false, "Second argument must be one of the strings 'step' or 'impulse'.", "Invalid response type");

    const vxArray* finalValue = readFinalValue(options);
    const size_t p = rowsOf(finalValue), m = colsOf(finalValue), nch = p * m;
    const IODelays delays = readIODelays(model, p, m);
    const vxArray* num = vxGetProperty(model, 0, "num");
    const vxArray* den = vxGetProperty(model, 0, "den");
    if (!num || !den || !vxIsCell(num) || !vxIsCell(den))
        xtnErrMsgIdAndTxt("control:InputArguments", "Numerators and denominators must be cell arrays.");
    if (vxGetNumberOfElements(num) < nch || vxGetNumberOfElements(den) < nch ||
        vxGetNumberOfElements(delays.input) < m || vxGetNumberOfElements(delays.output) < p)
        incompatibleIO();
    const double* ioD = doubleData(delays.io);
    const double* inD = doubleData(delays.input);
    const double* outD = doubleData(delays.output);
    const int64_t S = opt.budget;

    host::CallVector<Channel> channel(nch);
    host::CallVector<double> b, f;
    int64_t D = 0;
    for (size_t j = 0; j < m; ++j) {
        for (size_t i = 0; i < p; ++i) {
            const size_t c = i + p * j;
            Channel& ch = channel[c];
            ch.delay = clipDelay(ioD[c], S) + clipDelay(inD[j], S) + clipDelay(outD[i], S);
            D = std::max(D, ch.delay);
            const vxArray* nr = checkedCell(num, c);
            const vxArray* dr = checkedCell(den, c);
            // An empty row is the zero polynomial.
            const double* nc = isEmptyOrNull(nr) ? nullptr : vxGetPr(nr);
            const double* dc = isEmptyOrNull(dr) ? nullptr : vxGetPr(dr);
            ch.nb = static_cast<int64_t>(nc ? vxGetN(nr) : 0) - 1;
            // Leading zeros become delay, but the last two coefficients stay.
            while (ch.nb >= 2 && nc[0] == 0.0) {
                ++nc;
                --ch.nb;
                ++ch.delay;
            }
            ch.bOffset = b.size();
            const size_t bCount = static_cast<size_t>(ch.nb + 1);
            b.resize(ch.bOffset + bCount);
            copyVec(bCount, nc, b.data() + ch.bOffset);
            ch.na = static_cast<int64_t>(dc ? vxGetN(dr) : 0) - 1;
            const double g = 1.0 / (dc ? dc[0] : 0.0);
            if (g != 1.0) scaleVec(bCount, g, b.data() + ch.bOffset);
            ch.fOffset = f.size();
            const size_t fCount = ch.na > 0 ? static_cast<size_t>(ch.na) : 0;
            f.resize(ch.fOffset + fCount);
            copyVec(fCount, dc ? dc + 1 : nullptr, f.data() + ch.fOffset);
            scaleVec(fCount, -g, f.data() + ch.fOffset);
        }
    }
    const double u0 = type == ResponseType::Impulse ? 1.0 / std::fabs(vxGetScalar(vxGetProperty(model, 0, "Ts"))) : 1.0;
    const double uLater = type == ResponseType::Impulse ? 0.0 : 1.0;

    ResponseRun run(nch, opt, D, type, vxGetPr(finalValue));
    run.run([&](int64_t t, double* sample) {
        const double* y = run.response();  // the buffer moves when it grows
        for (size_t c = 0; c < nch; ++c) {
            const Channel& ch = channel[c];
            const double* bc = b.data() + ch.bOffset;
            const double* fc = f.data() + ch.fOffset;  // f[i] at fc[i - 1], i = 1 .. na
            // Contributing samples: k = t - delay - j (numerator, j = nb .. 0)
            // and k = t - i (denominator, i = na .. 1), none before sample 0.
            int64_t kn = std::max<int64_t>(0, t - ch.delay - ch.nb), knEnd = t - ch.delay;
            int64_t kd = std::max<int64_t>(0, t - ch.na), kdEnd = t - 1;
            double acc = 0.0;
            while (kn <= knEnd || kd <= kdEnd) {
                if (kn <= knEnd && (kd > kdEnd || kn <= kd)) {
                    const double u = kn == 0 ? u0 : uLater;
                    if (u != 0.0) acc = acc + u * bc[t - ch.delay - kn];
                    ++kn;
                } else {
                    const double yk = y[static_cast<size_t>(kd) * nch + c];
                    if (yk != 0.0) acc = acc + yk * fc[t - kd - 1];
                    ++kd;
                }
            }
            sample[c] = acc;
        }
    });

    plhs[0] = run.createResponseArray(p, m);
    if (nlhs >= 2) plhs[1] = vxCreateDoubleScalar(static_cast<double>(run.keptLength()));
}

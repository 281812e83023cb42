// pzgtime: step or impulse response of a discrete-time zero-pole-gain model
// with p outputs and m inputs; each channel runs as a pure delay followed by
// a cascade of second- and first-order sections built from its roots.
#include <algorithm>
#include <cmath>

#include "call_allocator.h"
#include "read_args.h"
#include "response_driver.h"
#include "xtn_api.h"
#include "zpk_sections.h"

namespace {

using namespace sampled;

// Roots with a nonzero (or NaN) imaginary part first, then the real ones,
// each group in the order given.
void splitComplexRoots(size_t count, const double* re, const double* im, size_t& nReal, size_t& nComplex,
                       double* outRe, double* outIm) {
    // Without an imaginary part, every root is real. They are copied with zero imaginary parts and
    // none counted as complex.
    if (!im) {
        std::copy(re, re + count, outRe);
        std::fill(outIm, outIm + count, 0.0);
        nReal = count;
        nComplex = 0;
        return;
    }
    size_t k = 0;
    // Example: re {1,2,3}, im {0,0.5,-0.5} gives {2+0.5i, 3-0.5i, 1}, with nComplex 2 and nReal 1.
    for (size_t i = 0; i < count; ++i)
        if (im[i] != 0.0) {
            outRe[k] = re[i];
            outIm[k++] = im[i];
        }
    nComplex = k;
    for (size_t i = 0; i < count; ++i)
        if (!(im[i] != 0.0)) {
            outRe[k] = re[i];
            outIm[k++] = 0.0;
        }
    nReal = count - nComplex;
}

// Last two inputs (x1, x2) and outputs (y1, y2) of one section, indexed like the shared section
// list. Zeros mean the cascade starts at rest.
struct SectionState {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// A channel's gain and total delay in samples, plus the range of its sections in the shared list.
struct Channel {
    double gain;
    int64_t delay;
    size_t first, count;  // its sections in the shared list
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
        prhs[1], false, "Second argument must be one of the strings 'step' or 'impulse'.", "Invalid response type.");

    const vxArray* finalValue = readFinalValue(options);
    const size_t p = rowsOf(finalValue), m = colsOf(finalValue), nch = p * m;
    const IODelays delays = readIODelays(model, p, m);
    const vxArray* zeros = vxGetProperty(model, 0, "z");
    const vxArray* poles = vxGetProperty(model, 0, "p");
    const vxArray* gains = vxGetProperty(model, 0, "k");
    if (!zeros || !poles || !vxIsCell(zeros) || !vxIsCell(poles))
        xtnErrMsgIdAndTxt("control:InputArguments", "Zeros and poles must be cell arrays.");
    // Every array read per channel must hold an entry for every channel.
    if (vxGetNumberOfElements(zeros) < nch || vxGetNumberOfElements(poles) < nch ||
        (gains && vxGetNumberOfElements(gains) < nch) || vxGetNumberOfElements(delays.input) < m ||
        vxGetNumberOfElements(delays.output) < p)
        incompatibleIO();
    const double* ioD = doubleData(delays.io);
    const double* inD = doubleData(delays.input);
    const double* outD = doubleData(delays.output);
    const double* k = doubleData(gains);
    const int64_t S = opt.budget;

    // A first pass finds the largest root count of any channel, so the scratch vectors below fit
    // every channel.
    size_t maxRoots = 0;
    for (size_t c = 0; c < nch; ++c) {
        const vxArray* z = checkedCell(zeros, c);
        const vxArray* pl = checkedCell(poles, c);
        maxRoots = std::max({maxRoots, z ? vxGetM(z) : 0, pl ? vxGetM(pl) : 0});
    }
    host::CallVector<double> zr(maxRoots), zi(maxRoots), pr(maxRoots), pi(maxRoots);
    host::CallVector<Channel> channel(nch);
    host::CallVector<Section> sections;
    int64_t D = 0;
    for (size_t j = 0; j < m; ++j) {
        for (size_t i = 0; i < p; ++i) {
            const size_t c = i + p * j;
            // Each part of the delay is clipped against the budget before the three are summed. D
            // keeps the largest total for ResponseRun.
            const int64_t ioDelay = clipDelay(ioD[c], S) + clipDelay(inD[j], S) + clipDelay(outD[i], S);
            D = std::max(D, ioDelay);
            const vxArray* z = checkedCell(zeros, c);
            const vxArray* pl = checkedCell(poles, c);
            const size_t nz = isEmptyOrNull(z) ? 0 : vxGetM(z), np = isEmptyOrNull(pl) ? 0 : vxGetM(pl);
            size_t nzReal = 0, cz = 0, npReal = 0, cp = 0;
            if (nz) splitComplexRoots(nz, vxGetPr(z), vxGetPi(z), nzReal, cz, zr.data(), zi.data());
            if (np) splitComplexRoots(np, vxGetPr(pl), vxGetPi(pl), npReal, cp, pr.data(), pi.data());
            Channel& ch = channel[c];
            ch.gain = k[c];
            // The sections hold no pure power of z, so the surplus of poles over zeros becomes
            // extra delay. Example: 3 poles, 1 zero and a delay of 2 give 4.
            ch.delay = ioDelay + (static_cast<int64_t>(np) - static_cast<int64_t>(nz));
            ch.first = sections.size();
            // Room for np sections is made before the call, then the list is trimmed to the count
            // returned. ch.first is an index rather than a pointer because resizing may move the
            // data.
            sections.resize(ch.first + np);
            ch.count = buildSections(zr.data(), zi.data(), nz, cz, pr.data(), pi.data(), np, cp,
                                     sections.data() + ch.first);
            sections.resize(ch.first + ch.count);
        }
    }
    double impulseHeight = 0.0;
    // The impulse is one sample of height 1/|Ts|. A step response leaves the height at 0.
    if (type == ResponseType::Impulse) impulseHeight = 1.0 / std::fabs(vxGetScalar(vxGetProperty(model, 0, "Ts")));

    host::CallVector<SectionState> state(sections.size());
    ResponseRun run(nch, opt, D, type, vxGetPr(finalValue));
    // For each sample, each channel's excitation passes through its sections in order, each
    // section's output feeding the next.
    run.run([&](int64_t n, double* sample) {
        for (size_t c = 0; c < nch; ++c) {
            const Channel& ch = channel[c];
            double v = excitation(type, n, ch.delay, impulseHeight);
            for (size_t s = ch.first; s < ch.first + ch.count; ++s) {
                const Section& sec = sections[s];
                SectionState& st = state[s];
                if (sec.secondOrder) {
                    // w = v + b1 x1 + b2 x2 - a1 y1 - a2 y2. After it, the stored inputs and
                    // outputs shift by one sample.
                    const double w = ((sec.b1 * st.x1 + sec.b2 * st.x2) + v) - (sec.a1 * st.y1 + sec.a2 * st.y2);
                    st.x2 = st.x1;
                    st.x1 = v;
                    st.y2 = st.y1;
                    st.y1 = w;
                    v = w;
                } else {
                    const double w = (sec.b1 * st.x1 + v) - sec.a1 * st.y1;
                    st.x1 = v;
                    st.y1 = w;
                    v = w;
                }
            }
            // The gain is applied once, to the cascade's output.
            sample[c] = v * ch.gain;
        }
    });

    plhs[0] = run.createResponseArray(p, m);
    // The optional second output is the response length kept by the run.
    if (nlhs >= 2) plhs[1] = vxCreateDoubleScalar(static_cast<double>(run.keptLength()));
}

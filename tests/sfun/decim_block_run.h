// Helpers of the decimation block's tests through the simulator: dialog
// parameters of a configuration, and the multirate blocks' shared helpers.
#pragma once

#include <cmath>
#include <complex>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calvora_test.h"
#include "decim/kernels.h"
#include "decim_fixpt_cases.h"
#include "decim_reference.h"
#include "multirate_block_run.h"
#include "sim_engine.h"

namespace decim_test {

using host::sim::Block;
using host::sim::Signal;
using host::sim::Tasking;
using host::sim::TypeSpec;
using multirate_test::elements;
using multirate_test::FixedSettings;
using multirate_test::fixedFrame;
using multirate_test::floatFrame;
using multirate_test::inputDims;
using multirate_test::kTaskings;
using multirate_test::literal;
using multirate_test::literalOf;
using multirate_test::num;
using multirate_test::reportsOf;
using multirate_test::roundingPopup;
using multirate_test::scaled;
using multirate_test::taskingName;
using multirate_test::words;

// The dialog parameters of a configuration: coefficients and initial
// condition as given; the algorithm popup 2 for algorithms 2 and 3; the
// fixed-point settings of `fixed` (coefficient, product, accumulator and
// output word and fraction lengths from the dialog), otherwise defaults.
inline std::vector<host::Array> dialog(const Config& c, const std::string& coeffs, const std::string& ic,
                                const FixedSettings& f = FixedSettings()) {
    const std::string values[29] = {
        "1", coeffs, std::to_string(c.D), c.multirate ? "2" : "1", c.frameBased ? "1" : "2",
        std::to_string(c.phaseOffset), ic, c.algorithm == 1 ? "1" : "2", "0", "16", "15", "[]", "[]", "[]", "[]",
        "0", std::to_string(f.coeffW), std::to_string(f.coeffF), "0", std::to_string(f.prodW),
        std::to_string(f.prodF), "0", std::to_string(f.accW), std::to_string(f.accF), "0", std::to_string(f.outW),
        std::to_string(f.outF), std::to_string(f.roundingPopup), std::to_string(f.overflowPopup)};
    std::vector<host::Array> params;
    for (const std::string& v : values) params.push_back(calvora_test::lit(v));
    return params;
}

// The configuration of an exact-model block case.
inline Config configOf(const Case& fc) {
    Config c;
    c.algorithm = fc.alg;
    c.D = fc.D;
    c.N = fc.N;
    c.channels = fc.M;
    c.inFrame = fc.Fi;
    c.outFrame = fc.Fo;
    c.multirate = fc.multirate != 0;
    c.frameBased = !fc.sampleSet;
    c.phaseOffset = fc.phase;
    return c;
}

// The block of an exact-model block case under a schedule: its dialog
// (coefficients, initial condition and fixed-point settings, every record
// with the coefficient record's product lengths) and its input frames.
inline std::unique_ptr<Block> fixedBlock(const Case& fc, Tasking tasking) {
    const Config c = configOf(fc);
    FixedSettings f;
    f.coeffW = int(fc.coeff.W);
    f.coeffF = fc.coeff.F;
    f.prodW = int(fc.coeff.prodW);
    f.prodF = fc.coeff.prodF;
    f.accW = int(fc.acc.W);
    f.accF = fc.acc.F;
    f.outW = int(fc.out.W);
    f.outF = fc.out.F;
    f.roundingPopup = roundingPopup(fc.rounding);
    f.overflowPopup = fc.overflow + 1;
    auto b = Block::load("decimblock", CALVORA_MODULE_DIR);
    b->setDialogParams(dialog(c, scaled(fc.coeffs, fc.coeff.isComplex, fc.coeff.F),
                              scaled(fc.ic, fc.out.isComplex, fc.out.F), f));
    b->setTasking(tasking);
    std::vector<Signal> frames;
    for (const auto& st : fc.run) frames.push_back(fixedFrame(fc.in, st.inputs, inputDims(c)));
    b->setInputFrames(0, frames, c.frameBased);
    return b;
}

}  // namespace decim_test

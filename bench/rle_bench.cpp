// RLE segment decoding throughput, in decoded bytes per second, for a 4 MiB
// decoded segment of literal runs, of repeat runs, and of a random mix; once
// through the runlengthseg module as the host calls it (output allocation
// included) and once for the decoding kernel alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "calvora_test.h"
#include "rle_decode.h"

namespace {

constexpr size_t kDecoded = 4u << 20;

enum Kind { kLiteral = 0, kRepeat = 1, kMixed = 2 };

// An encoded segment that decodes to exactly kDecoded bytes.
std::vector<uint8_t> encode(Kind kind) {
    std::mt19937 rng(42);
    std::vector<uint8_t> seg;
    size_t produced = 0;
    while (produced < kDecoded) {
        size_t left = kDecoded - produced;
        bool literal = kind == kLiteral || (kind == kMixed && rng() % 2 == 0);
        size_t len = kind == kMixed ? 1 + rng() % 128 : 128;
        if (len > left) len = left;
        if (literal || len < 2) {
            seg.push_back(static_cast<uint8_t>(len - 1));
            for (size_t k = 0; k < len; ++k) seg.push_back(static_cast<uint8_t>(rng()));
        } else {
            seg.push_back(static_cast<uint8_t>(257 - len));  // header 1 - len as a signed byte
            seg.push_back(static_cast<uint8_t>(rng()));
        }
        produced += len;
    }
    return seg;
}

void setCounters(benchmark::State& state, size_t encoded) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDecoded);
    state.counters["encoded_MiB"] = static_cast<double>(encoded) / (1 << 20);
}

void BM_RunLengthSegModule(benchmark::State& state) {
    auto seg = encode(static_cast<Kind>(state.range(0)));
    auto module = calvora_test::loadModule("runlengthseg");
    host::Array in(vxCreateNumericMatrix(seg.size(), 1, vxUINT8_CLASS, vxREAL));
    std::memcpy(vxGetData(in.get()), seg.data(), seg.size());
    host::Array length(vxCreateDoubleScalar(static_cast<double>(kDecoded)));
    host::Array flag(vxCreateLogicalScalar(false));
    for (auto _ : state) {
        auto r = module->call(2, {in.get(), length.get(), flag.get()});
        if (!r.ok) state.SkipWithError(r.errorText.c_str());
        benchmark::DoNotOptimize(r.outputs[0].get());
    }
    setCounters(state, seg.size());
}

void BM_DecodeKernel(benchmark::State& state) {
    auto seg = encode(static_cast<Kind>(state.range(0)));
    std::vector<uint8_t> out(kDecoded);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rle::decodeSegment(seg.data(), seg.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    setCounters(state, seg.size());
}

}  // namespace

BENCHMARK(BM_RunLengthSegModule)->ArgName("literal0_repeat1_mixed2")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeKernel)->ArgName("literal0_repeat1_mixed2")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

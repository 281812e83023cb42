/*
 * Writes each output hit of a block run to .npy files as it arrives, keeping only a short record
 * of what was written. hit() converts the value's column-major bytes to C order in a reused
 * buffer, then appends them to the port's joined file or, once the port is split, writes a file
 * for that hit alone. Each port starts joined. The first hit whose inner dimensions or dtype
 * differ makes splitJoined() read the joined file back hit by hit, using the recorded runs to name
 * each step's file. close() completes the joined files that remain.
 */
#include "block_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace runner {

namespace {

// Upper bound on the bytes copied per read when splitting: with 4096-byte rows, 256 rows at a
// time.
constexpr size_t kCopyBytes = size_t(1) << 20;

// The .npy element type of a signal, false when it has none.
bool dtypeOf(const host::sim::Signal& s, host::npy::Dtype& d) {
    // Fixed-point words are written as their stored integers: a signed word of size 2 becomes kind
    // 'i', size 2.
    if (s.type.fixed) {
        const int size = host::sim::typeSize(s.type);
        if (s.complex || size > 8) return false;
        d.kind = s.type.isSigned ? 'i' : 'u';
        d.size = static_cast<size_t>(size);
        return true;
    }
    static const vxClassID kClass[] = {vxDOUBLE_CLASS, vxSINGLE_CLASS, vxINT8_CLASS,  vxUINT8_CLASS,  vxINT16_CLASS,
                                       vxUINT16_CLASS, vxINT32_CLASS,  vxUINT32_CLASS, vxLOGICAL_CLASS};
    // The builtin type is an index into kClass, so anything outside 0..8 has no class.
    if (s.type.builtin < 0 || s.type.builtin > 8) return false;
    try {
        d = host::npy::dtypeOf(kClass[s.type.builtin], s.complex);
    } catch (const std::invalid_argument&) {
        return false;  // complex integers
    }
    return true;
}

// The dimensions of a hit as the host's arrays have them: at least two,
// trailing singletons beyond the second dropped.
std::vector<size_t> hitDims(const host::sim::Signal& s) {
    std::vector<size_t> d(s.dims.begin(), s.dims.end());
    // No dimensions are taken as an empty 0-by-0 value, and one dimension [5] becomes [5 1]; [3 4
    // 1 1] ends as [3 4].
    if (d.empty()) d = {0, 0};
    if (d.size() == 1) d.push_back(1);
    while (d.size() > 2 && d.back() == 1) d.pop_back();
    return d;
}

}  // namespace

// Errors from close() are swallowed here, so a caller that needs them must call close() itself.
BlockOutputs::~BlockOutputs() {
    try {
        close();
    } catch (const std::exception&) {
    }
}

std::string BlockOutputs::joinedPath(int port) const { return dir_ + "/out" + std::to_string(port + 1) + ".npy"; }

// Steps and ports are printed from 1: tick 0 of port 1 is DIR/step1_out2.npy.
std::string BlockOutputs::hitPath(int64_t tick, int port) const {
    return dir_ + "/step" + std::to_string(tick + 1) + "_out" + std::to_string(port + 1) + ".npy";
}

bool BlockOutputs::hit(int64_t tick, int port, const host::sim::Signal& value) {
    host::npy::Dtype dtype;
    if (!dtypeOf(value, dtype)) return false;
    const std::vector<size_t> dims = hitDims(value);
    // Hits are stacked along the first dimension, so only the other dimensions must match for a
    // hit to join the file.
    const std::vector<size_t> inner(dims.begin() + 1, dims.end());
    size_t count = 1;
    for (size_t d : dims) count *= d;
    if (value.bytes.size() < count * dtype.size) throw std::runtime_error("an output value is shorter than its dimensions");
    rowMajor_.resize(count * dtype.size);
    host::npy::columnToRowMajor(value.bytes.data(), dtype.size, dims, rowMajor_.data());
    const size_t rows = dims[0];

    Port& p = ports_[port];
    // A differing dtype or inner shape cannot go into the same .npy file, so everything written so
    // far is split out first.
    if (!p.split && p.joined &&
        (p.joined->inner() != inner || p.joined->dtype().kind != dtype.kind || p.joined->dtype().size != dtype.size))
        splitJoined(port, p);
    if (p.split) {
        host::npy::Appender one(hitPath(tick, port), dtype, inner);
        one.append(rowMajor_.data(), rows);
        one.close();
        return true;
    }
    if (!p.joined) p.joined = std::make_unique<host::npy::Appender>(joinedPath(port), dtype, inner);
    p.joined->append(rowMajor_.data(), rows);

    // Runs record hit ticks compactly: hits at ticks 2, 5 and 8 with equal rows give {first 2,
    // every 3, count 3}; the second hit fixes the step, and a hit at 12 starts a new run.
    if (!p.runs.empty()) {
        Run& r = p.runs.back();
        if (r.rows == rows && r.count == 1 && tick > r.first) {
            r.every = tick - r.first;
            r.count = 2;
            return true;
        }
        if (r.rows == rows && r.count > 1 && tick == r.first + r.every * static_cast<int64_t>(r.count)) {
            ++r.count;
            return true;
        }
    }
    p.runs.push_back({tick, 0, rows, 1});
    return true;
}

// Moves every hit of outK.npy to a file of its own and removes outK.npy.
void BlockOutputs::splitJoined(int port, Port& p) {
    // The appender is closed so the file is complete before it is read back.
    p.joined->close();
    const host::npy::Appender& joined = *p.joined;
    const std::string path = joinedPath(port);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in || std::fseek(in, static_cast<long>(joined.headerBytes()), SEEK_SET) != 0) {
        if (in) std::fclose(in);
        throw std::runtime_error("cannot read " + path + " back: " + std::strerror(errno));
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};
    const size_t rowBytes = joined.rowBytes();
    // A row of 0 bytes gives an unbounded chunk; its chunks are empty, so nothing is read.
    const size_t chunkRows = rowBytes ? std::max<size_t>(1, kCopyBytes / rowBytes) : SIZE_MAX;
    std::vector<uint8_t> chunk;
    for (const Run& r : p.runs)
        for (size_t k = 0; k < r.count; ++k) {
            host::npy::Appender one(hitPath(r.first + r.every * static_cast<int64_t>(k), port), joined.dtype(),
                                    joined.inner());
            for (size_t done = 0; done < r.rows;) {
                const size_t n = std::min(chunkRows, r.rows - done);
                chunk.resize(n * rowBytes);
                // Runs are in append order, so reading sequentially from the first row yields each
                // hit's rows in turn.
                if (!chunk.empty() && std::fread(chunk.data(), 1, chunk.size(), in) != chunk.size())
                    throw std::runtime_error("cannot read " + path + " back");
                one.append(chunk.data(), n);
                done += n;
            }
            one.close();
        }
    // outK.npy is removed only after every hit has been copied; if a copy throws, the port stays
    // joined.
    if (std::remove(path.c_str()) != 0) throw std::runtime_error("cannot remove " + path + ": " + std::strerror(errno));
    p.joined.reset();
    p.runs.clear();
    p.split = true;
}

void BlockOutputs::close() {
    for (auto& entry : ports_)
        if (entry.second.joined) entry.second.joined->close();
}

}  // namespace runner

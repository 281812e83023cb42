// blockrun --out: the output hits of a run written as .npy files as they
// come, so that memory does not grow with the run.
//
// Every hit of output port K is appended to DIR/outK.npy in C order, the
// hits one after the other along the first dimension (the inverse of
// frames(L, n)), while all hits agree in their other dimensions. The first
// hit that does not splits the file: each hit written so far moves to a
// file of its own, DIR/stepN_outK.npy (N the step of the hit, as printed),
// outK.npy is removed, and every later hit of the port gets a file of its
// own too. Only what hits were written (their steps and row counts, kept as
// runs of equal rows at a steady step) is remembered.
//
// Values are written in their class (boolean as logical, complex as
// complex); fixed-point values as their stored integers in the integer
// class of their container (a signed 16-bit word as int16). Complex
// fixed-point values and words of more than 64 bits have no .npy class:
// hit() refuses them and blockrun prints them instead.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "npy.h"
#include "sim_engine.h"

namespace runner {

class BlockOutputs {
public:
    explicit BlockOutputs(std::string dir) : dir_(std::move(dir)) {}
    ~BlockOutputs();

    // Writes hit `tick` (0-based) of output `port` (0-based). False when the
    // value has no .npy class; throws std::runtime_error when a file cannot
    // be written.
    bool hit(int64_t tick, int port, const host::sim::Signal& value);
    // Completes every file; throws std::runtime_error.
    void close();

private:
    // Hits with the same row count at a steady step: first, first + every, ...
    struct Run {
        int64_t first = 0;
        int64_t every = 0;
        size_t rows = 0;
        size_t count = 0;
    };
    struct Port {
        bool split = false;
        std::unique_ptr<host::npy::Appender> joined;  // outK.npy while the hits agree
        std::vector<Run> runs;                          // the hits in outK.npy
    };

    std::string joinedPath(int port) const;
    std::string hitPath(int64_t tick, int port) const;
    void splitJoined(int port, Port& p);

    std::string dir_;
    std::map<int, Port> ports_;
    std::vector<uint8_t> rowMajor_;  // one hit in C order, reused
};

}  // namespace runner

// The parallel launch shared by chanmix and blendsum: how it splits a range
// into pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "output_class.h"

namespace {

using Piece = std::pair<unsigned int, unsigned int>;

// Records each range it is called with; the mutex is needed because pieces may run on several
// threads at once.
struct Recorder {
    std::mutex* lock;
    std::vector<Piece>* pieces;
    void operator()(const tbb::blocked_range<unsigned int>& r) const {
        std::lock_guard<std::mutex> g(*lock);
        pieces->push_back({r.begin(), r.end()});
    }
};

// Ranges of at most 500000 stay whole, and larger ones are halved. For 1000001, the halves are
// 500000 and 500001; the second still exceeds the grain, so it splits at 750000.
TEST(ParallelLaunch, SplitsInHalvesUntilNoPieceExceedsTheGrain) {
    struct Case {
        unsigned int n;
        std::vector<Piece> pieces;
    } cases[] = {
        {0, {}},
        {1, {{0, 1}}},
        {500000, {{0, 500000}}},
        {500001, {{0, 250000}, {250000, 500001}}},
        {1000001, {{0, 500000}, {500000, 750000}, {750000, 1000001}}},
        {2000000, {{0, 500000}, {500000, 1000000}, {1000000, 1500000}, {1500000, 2000000}}},
    };
    for (const Case& c : cases) {
        std::mutex lock;
        std::vector<Piece> pieces;
        imageclass::launchParallel(c.n, Recorder{&lock, &pieces});
        // Sorted because the order in which the pieces run is not fixed.
        std::sort(pieces.begin(), pieces.end());
        EXPECT_EQ(pieces, c.pieces) << c.n;
    }
}

TEST(OutputClassNames, TableOrder) {
    const char* want[] = {"double", "single", "int8",   "uint8",  "int16",  "uint16",
                          "int32",  "uint32", "int64",  "uint64", "logical"};
    // Index e names the class with entry e of the table, for all 11 entries.
    for (int e = 0; e < 11; ++e) EXPECT_STREQ(imageclass::outputClassNames[e], want[e]);
}

}  // namespace

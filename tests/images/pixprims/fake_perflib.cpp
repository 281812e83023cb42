// A stand-in for the performance-primitives library, built only for the
// tests. FAKE_PARTIAL builds a variant without the status-text and
// thread-count entry points.
#include "pixprims.h"

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
int gThreads = 0;
const IppLibraryVersion kVersion = {7, 1, 2, 3, {'A', 'V', 'X', '2'}, "ippiFake", "7.1.2.3 (fake)", "Dec 17 2026"};
}  // namespace

#ifndef FAKE_PARTIAL
FAKE_API const char* ippGetStatusString(IppStatus status) {
    switch (status) {
        case -8: return "ippStsSizeErr: fake size error";
        case 3: return "ippStsFakeWarning: fake warning";
        default: return "fake status";
    }
}
FAKE_API IppStatus ippSetNumThreads(int n) {
    gThreads = n;
    return 0;
}
#endif

FAKE_API const IppLibraryVersion* ippiGetLibVersion() { return &kVersion; }

// A primitive whose status the caller chooses.
FAKE_API IppStatus ippiFakeStatus(int status) { return status; }
// The thread count the loader set, or 0.
FAKE_API int fakeThreadCount(int) { return gThreads; }

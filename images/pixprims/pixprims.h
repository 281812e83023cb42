// libpixprims: decides whether the optional performance-primitives library
// may be used, loads it, hands out its functions by name, sets its thread
// count, reports its status codes and its version.
//
// A client builds one Pixprims object with its tag, looks each function up
// once with getMethodPointer (null: not available), passes every returned
// status to ipplCheckStatus, and destroys the object when done. The library
// itself keeps no state: everything lives in the client's object.
#pragma once

#include <cstdint>

#include "vx_array.h"

#define PIXPRIMS_API __attribute__((visibility("default")))

typedef int IppStatus;

// The library-version record the performance library publishes.
struct IppLibraryVersion {
    int major;
    int minor;
    int majorBuild;
    int build;
    char targetCpu[4];  // not NUL-terminated
    const char* Name;
    const char* Version;
    const char* BuildDate;
};

enum client_tag : int32_t {
    client_function = 0,  // an image extension function
    client_block = 1      // a block
};

class PIXPRIMS_API Pixprims {
public:
    explicit Pixprims(client_tag tag);
    // The enable rule, evaluated at the time of the call.
    virtual bool isIpplEnabled();
    virtual ~Pixprims();

    Pixprims(const Pixprims&) = delete;
    Pixprims& operator=(const Pixprims&) = delete;

    // Whether the switch-off variable "PKT_IPPL_OFF" exists (any value).
    bool ippIsEnvironmentVariableSet();
    // The user's preference "UseIPPL", read through Calvora.
    bool ippGetPreferenceSetting();
    // Writes the absolute path of the library file into path (kPathSize
    // bytes), or an empty text when no such path can be formed.
    void getLibraryPath(char* path);
    // The address of the named function, or null (also for a name the
    // library exports as data). The first lookup of an enabled object loads
    // the library; a failed load is retried next time.
    void* getMethodPointer(const char* name);
    // Stores a char row with the version line, or the reason it is missing,
    // through info; returns whether the version was available.
    bool getLibraryInfo(vxArray** info);
    // Reports a nonzero status: an error for a function client, a warning
    // for a block client.
    void ipplCheckStatus(IppStatus status);

    static constexpr size_t kPathSize = 260;

private:
    char libraryName[kPathSize];
    void* libraryHandle;
    bool ipplEnabled;
    client_tag client;
    const char* (*ippGetStatusStringPtr)(IppStatus);
    const IppLibraryVersion* (*ippiGetLibVersionPtr)();
    IppStatus (*ippSetNumThreadsPtr)(int);
};

extern "C" {
PIXPRIMS_API extern const char* libpixprims_version;
PIXPRIMS_API extern const char* libpixprims_build_date;
}

// Host services: feature switches and the computational thread count.
#pragma once

#include "vx_array.h"

extern "C" {
HOST_API bool svIsFeatureRegistered(const char* name);
HOST_API void svRegisterFeature(const char* name, int defaultValue, void* callback, void* handler);
HOST_API int svIsFeatureEnabled(const char* name);
}

namespace services {
namespace threading {
HOST_API int getNumComputationalThreads();
}  // namespace threading
}  // namespace services

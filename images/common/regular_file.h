// Opening the files that the image readers are given by name.
#pragma once

#include <cstdio>

namespace images {

// Opens path for reading when it names a regular file (symbolic links
// followed). Anything else (a directory, a FIFO, a device) is refused
// without blocking and without reading it: the result is null, as for a
// file that cannot be opened.
std::FILE* openRegularFile(const char* path, const char* mode);

}  // namespace images

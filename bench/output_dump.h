// Outputs that a benchmark writes for its peer script to compare with the
// peer's before anything is timed. `--dump=DIR` on the command line (taken
// out before the benchmark library reads its flags) makes every case write
// the output of its first call once, as raw elements in the module's order,
// to DIR/<case>.bin, where <case> is the case's name with every character
// other than letters, digits, '.', '-' and '_' replaced by '_'.
#pragma once

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace benchdump {

inline std::string& folder() {
    static std::string dir;
    return dir;
}

// Removes --dump=DIR from argv.
inline void takeFlag(int& argc, char** argv) {
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dump=", 7) == 0)
            folder() = argv[i] + 7;
        else
            argv[out++] = argv[i];
    }
    argc = out;
}

inline std::string fileName(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
            c = '_';
    return folder() + "/" + s + ".bin";
}

// Writes `bytes` at `data` as case `name`'s output, the first time only;
// false when the file could not be written.
inline bool write(const std::string& name, const void* data, size_t bytes) {
    static std::set<std::string> written;
    if (folder().empty() || !written.insert(name).second) return true;
    FILE* f = std::fopen(fileName(name).c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && ok;
}

}  // namespace benchdump

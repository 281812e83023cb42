// Shared by both runners: the literal notation in brief for --help, and
// the folder that --out writes into.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace runner {

// Printed by both runners' --help, after their usage and option text.
constexpr const char kLiteralHelp[] =
    "Literals:\n"
    "  1.5  -2e-3  Inf  NaN          numbers; one that begins with '-' may be bracketed: [-0.5]\n"
    "  [1 2; 3 4]  []                matrices (rows split by ';'), the empty matrix\n"
    "  complex(RE, IM)               complex values\n"
    "  single(L)  int8(L) ... uint64(L)  logical(L)\n"
    "                                another class\n"
    "  'text'                        text (UTF-8; '' is a quote)\n"
    "  reshape(L, [d1 d2 d3])        other dimensions (column-major)\n"
    "  {L, L}                        a cell\n"
    "  struct('name', L, ...)        a struct; [S, S; S, S] joins struct arrays\n"
    "  object('Class', 'prop', L, ...)\n"
    "                                an object\n"
    "  @name.npy                     the array of a NumPy .npy file\n"
    "  @file                         the text of a text file, read in its place\n"
    "  @'a, b.npy'                   a quoted file name, needed for names with ',' ';' ')' ']' '}'\n"
    "  frames(L, n)                  the rows of L cut into a cell of frames of n rows (the\n"
    "                                last may be shorter)\n";

// Makes the --out folder when it is missing; "" on success, else the reason.
inline std::string makeOutputDir(const std::string& dir) {
    if (dir.empty()) return "bad --out value ''";
    // An existing path is accepted here and checked below, since it may be a file rather than a
    // folder; the mode is reduced by the process umask.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return "cannot make the folder " + dir + ": " + std::strerror(errno);
    struct stat st;
    // This also rejects a path that exists but is not a directory.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dir + " is not a folder";
    // Callers treat the empty string as success and print any other result as the reason.
    return "";
}

}  // namespace runner

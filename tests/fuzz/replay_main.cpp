// Runs a fuzz target without libFuzzer, for builds with another compiler:
// every file of the corpus folders given, then a fixed number of mutations
// of each (bit flips, byte changes, insertions, deletions, cuts) from a
// fixed seed, so every run makes the same calls.
//   fuzz_<target> [-mutations=N] FOLDER...
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The target's entry point, called once per input; its return value is never looked at, so only a
// crash or an abort inside the target counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Declared weak so the program still links when the target defines no initializer; the function's
// address is then null and main skips the call.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

// Returns the sorted paths of one folder, leaving out every name that starts with a dot, which
// covers "." and "..". The sort fixes the order of the seeds, and with it the order in which
// random numbers are drawn, so each run repeats the same calls. A folder that cannot be opened
// gives an empty list.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Applies one to four random edits to s in place. The position is drawn before the kind of edit.
// On an empty string the position is 0, so only an insertion or the cut (resize to 0) acts; flips,
// overwrites, erasures and copies are skipped.
void mutate(std::string& s, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
        const size_t at = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 6) {
            case 0:
                // Flips one of the byte's eight bits, chosen at random.
                if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8)));
                break;
            case 1:
                if (!s.empty()) s[at] = static_cast<char>(rng());
                break;
            case 2: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng())); break;
            case 3:
                if (!s.empty()) s.erase(at, 1);
                break;
            // Cuts the input at `at`: a 10-byte input with `at` equal to 4 keeps its first 4
            // bytes.
            case 4: s.resize(at); break;
            case 5:
                // Copies one to eight bytes from a random offset into position `at`. substr stops
                // at the end, so offset 9 of a 10-byte input copies one byte. The 2048-byte bound
                // keeps repeated copies from growing an input without limit.
                if (!s.empty() && s.size() < 2048) s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 8));
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    long mutations = 300;
    std::vector<std::string> seeds;
    for (int k = 1; k < argc; ++k) {
        // Comparing 11 characters matches the whole "-mutations=" prefix. An unparsable or
        // negative count ends the mutation loop at once, so only the seeds themselves run.
        if (std::strncmp(argv[k], "-mutations=", 11) == 0) {
            mutations = std::atol(argv[k] + 11);
            continue;
        }
        // Every argument other than the option is a folder, and each file in it is read whole, in
        // binary mode, as one seed.
        for (const std::string& f : filesIn(argv[k])) {
            std::ifstream in(f, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seed inputs found\n");
        return 1;
    }
    // Runs the initializer only if one is linked, after all seeds are read and before the first
    // input.
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::mt19937 rng(20261217);
    long runs = 0;
    // Each seed runs once as it is, then `mutations` times mutated; `runs` counts every call,
    // including the unmutated ones.
    for (const std::string& seed : seeds) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
        ++runs;
        std::string s = seed;
        for (long m = 0; m < mutations; ++m, ++runs) {
            // Going back to the untouched seed every 16 mutations keeps edits from piling up more
            // than 16 deep. With the default of 300 the chains start at m = 0, 16, …, 288, which
            // makes 19 chains.
            if (m % 16 == 0) s = seed;
            mutate(s, rng);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        }
    }
    // Reached only when every call has returned.
    std::printf("%ld inputs from %zu seeds: no failure\n", runs, seeds.size());
    return 0;
}

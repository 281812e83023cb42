// Helpers shared by the module tests: literals, module calls and element
// access.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <complex>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host_harness.h"
#include "host_testing.h"

namespace calvora_test {

// An array from the literal notation, e.g. lit("int8([1 2; 3 4])").
inline host::Array lit(const std::string& text) { return host::parseLiteral(text); }

// Resolves the module by name inside CALVORA_MODULE_DIR, which the build must define as a macro;
// without that definition this header does not compile.
inline std::shared_ptr<host::Module> loadModule(const std::string& name) {
    return host::Module::load(name, CALVORA_MODULE_DIR);
}

// Calls a module with arrays the test owns.
inline host::CallResult call(host::Module& m, int nlhs, std::initializer_list<const vxArray*> in,
                             const host::CallOptions& opt = host::CallOptions()) {
    // The list is copied into a vector of borrowed pointers, so the arrays it names must stay
    // alive until the call returns.
    return m.call(nlhs, std::vector<const vxArray*>(in), opt);
}
inline host::CallResult call(host::Module& m, int nlhs, const std::vector<host::Array>& in,
                             const host::CallOptions& opt = host::CallOptions()) {
    // The pointers come from the caller's host::Array values, which keep ownership; the vector
    // only lends them to the module for this one call.
    std::vector<const vxArray*> v;
    for (const auto& a : in) v.push_back(a.get());
    return m.call(nlhs, v, opt);
}

// Fails the test with the module's error when the call did not succeed.
#define EXPECT_CALL_OK(r) EXPECT_TRUE((r).ok) << (r).errorId << ": " << (r).errorText
#define ASSERT_CALL_OK(r) ASSERT_TRUE((r).ok) << (r).errorId << ": " << (r).errorText
// Gives googletest a message for each way of failing: the call succeeded when an error was wanted,
// or it failed with a different id, in which case the actual id and text are shown. Only a failure
// with exactly the given id passes.
inline ::testing::AssertionResult failedWith(const host::CallResult& r, const std::string& id) {
    if (r.ok) return ::testing::AssertionFailure() << "the call succeeded; expected error " << id;
    if (r.errorId != id)
        return ::testing::AssertionFailure() << "error " << r.errorId << ": " << r.errorText << "; expected " << id;
    return ::testing::AssertionSuccess();
}
#define EXPECT_CALL_ERROR(r, id) EXPECT_TRUE(::calvora_test::failedWith((r), (id)))
#define ASSERT_CALL_ERROR(r, id) ASSERT_TRUE(::calvora_test::failedWith((r), (id)))

// Elements of a numeric array as doubles (real and imaginary parts).
template <typename T>
std::vector<double> castAll(const void* p, size_t n) {
    std::vector<double> v(n);
    // Each element is read as T and widened to double; 64-bit integers above 2^53 lose precision,
    // e.g. 2^53+1 reads back as 2^53.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(static_cast<const T*>(p)[i]);
    return v;
}
inline std::vector<double> partAsDouble(const vxArray* a, bool imag) {
    size_t n = vxGetNumberOfElements(a);
    // A real array has no imaginary data, so im() on it takes the null branch below and yields n
    // zeros rather than an empty vector.
    const void* p = imag ? a->pi : a->pr;
    if (!p) return std::vector<double>(n, 0.0);
    switch (a->classID) {
        case vxDOUBLE_CLASS: return castAll<double>(p, n);
        case vxSINGLE_CLASS: return castAll<float>(p, n);
        case vxINT8_CLASS: return castAll<int8_t>(p, n);
        case vxUINT8_CLASS: return castAll<uint8_t>(p, n);
        case vxINT16_CLASS: return castAll<int16_t>(p, n);
        case vxUINT16_CLASS: return castAll<uint16_t>(p, n);
        case vxINT32_CLASS: return castAll<int32_t>(p, n);
        case vxUINT32_CLASS: return castAll<uint32_t>(p, n);
        case vxINT64_CLASS: return castAll<int64_t>(p, n);
        case vxUINT64_CLASS: return castAll<uint64_t>(p, n);
        // Logical elements are read one byte each, so true comes back as 1.0.
        case vxLOGICAL_CLASS: return castAll<uint8_t>(p, n);
        // Char elements are 16-bit code units, so 'A' reads back as 65.0.
        case vxCHAR_CLASS: return castAll<char16_t>(p, n);
        // An unlisted class yields an empty vector, not n elements.
        default: return {};
    }
}
inline std::vector<double> re(const vxArray* a) { return partAsDouble(a, false); }
inline std::vector<double> im(const vxArray* a) { return partAsDouble(a, true); }
inline std::vector<std::complex<double>> cplx(const vxArray* a) {
    auto r = re(a), i = im(a);
    std::vector<std::complex<double>> v(r.size());
    // Pairs the two parts by index; re and im both return n elements for every class listed above.
    for (size_t k = 0; k < r.size(); ++k) v[k] = {r[k], i[k]};
    return v;
}
// The elements of an array as characters, e.g. a char array's text.
inline std::string charText(const vxArray* a) {
    std::string s;
    // Each code unit is narrowed to one char, which suits plain ASCII text.
    for (double c : re(a)) s.push_back(static_cast<char>(c));
    return s;
}
inline std::vector<size_t> dims(const vxArray* a) {
    return std::vector<size_t>(a->dims, a->dims + a->ndim);
}

// A double array of the given dimensions from column-major values.
inline host::Array makeDouble(std::vector<size_t> d, const std::vector<double>& r,
                              const std::vector<double>& i = {}) {
    // The array is complex only when imaginary values are given. Values fill in column-major
    // order: makeDouble({2,2},{1,2,3,4}) is [1 3; 2 4]. r and i must hold no more values than the
    // dimensions allow, and an empty r leaves the elements as created.
    host::Array a(vxCreateNumericArray(d.size(), d.data(), vxDOUBLE_CLASS, i.empty() ? vxREAL : vxCOMPLEX));
    if (!r.empty()) std::memcpy(a->pr, r.data(), r.size() * sizeof(double));
    if (!i.empty()) std::memcpy(a->pi, i.data(), i.size() * sizeof(double));
    return a;
}
inline host::Array makeSingle(std::vector<size_t> d, const std::vector<double>& r,
                              const std::vector<double>& i = {}) {
    host::Array a(vxCreateNumericArray(d.size(), d.data(), vxSINGLE_CLASS, i.empty() ? vxREAL : vxCOMPLEX));
    // Each value is narrowed to float one at a time, since the source holds doubles.
    for (size_t k = 0; k < r.size(); ++k) static_cast<float*>(a->pr)[k] = static_cast<float>(r[k]);
    for (size_t k = 0; k < i.size(); ++k) static_cast<float*>(a->pi)[k] = static_cast<float>(i[k]);
    return a;
}

// A folder of text files for one test, removed with it. In the contents
// and in the texts given to operator(), "%D" stands for the folder.
class TempFiles {
public:
    TempFiles(std::initializer_list<std::pair<const char*, std::string>> files) {
        // Creates the folder and ignores the result, so the files may then fail to open.
        mkdir(dir.c_str(), 0700);
        for (const auto& f : files) {
            // Names are recorded before opening, so the destructor also tries to remove files that
            // could not be created.
            names_.push_back(f.first);
            FILE* out = std::fopen(path(f.first).c_str(), "w");
            if (!out) continue;
            const std::string text = (*this)(f.second);
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
    }
    ~TempFiles() {
        // Only the listed files are removed; rmdir fails if anything else was left in the folder.
        for (const auto& n : names_) std::remove(path(n).c_str());
        rmdir(dir.c_str());
    }
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string operator()(std::string text) const {
        // Replaces every "%D", e.g. "%D/a.txt" becomes the folder path followed by "/a.txt".
        for (size_t at; (at = text.find("%D")) != std::string::npos;) text.replace(at, 2, dir);
        return text;
    }
    // Unique per process through the pid and per object through serial(), e.g. the third TempFiles
    // in process 4242 ends in "calvora_files_4242_3".
    const std::string dir = ::testing::TempDir() + "calvora_files_" + std::to_string(getpid()) + "_" + std::to_string(serial());

private:
    static int serial() {
        static int n = 0;
        // The counter starts at 1 and gives each TempFiles in the process the next number.
        return ++n;
    }
    std::vector<std::string> names_;
};

// A runner program's exit status and what it printed (stdout and stderr).
struct ProgramOutput {
    // The exit code, or -1 when the program could not be started or did not exit normally.
    int status;
    std::string out;
};
inline ProgramOutput runProgram(const std::string& command) {
    ProgramOutput r{-1, ""};
    // Appending 2>&1 makes the shell merge stderr into the captured stdout.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    int st = pclose(p);
    // A program ended by a signal is reported as -1, the same as a failed popen.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace calvora_test

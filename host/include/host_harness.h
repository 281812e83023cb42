// The loader: loads a module by deliverable name, calls its entry point in a
// protected frame and hands back the outputs or the error, with the warnings
// and printed text of the call. Used by the runner and by the tests.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vx_array.h"

namespace host {

struct ArrayDeleter {
    void operator()(vxArray* a) const { vxDestroyArray(a); }
};
// An array owned by the caller of the host (a test or the runner).
using Array = std::unique_ptr<vxArray, ArrayDeleter>;

struct Warning {
    std::string id;
    std::string text;
};

struct CallResult {
    bool ok = false;
    std::string errorId;    // set when !ok
    std::string errorText;
    std::vector<Array> outputs;  // max(nlhs, 1) slots; an unfilled slot beyond nlhs is null
    std::vector<Warning> warnings;
    std::string printed;    // what xtnPrintf printed
};

struct CallOptions {
    // Give the module exactly max(nlhs, 1) slots in a block of their own, so
    // that the sanitizers see a write past them. Otherwise the module gets at
    // least 16 null slots and the unrequested ones are reclaimed.
    bool strictSlots = false;
};

class HOST_API LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HOST_API Module {
public:
    // The folder of the build's modules (CALVORA_MODULES overrides it).
    static std::string defaultDir();
    // Loads "<dir>/<name>.so"; throws LoadError with a one-line reason.
    static std::shared_ptr<Module> load(const std::string& name, const std::string& dir = "");
    ~Module();

    // Calls the module's xtnFunction. Calls to one module are serialised.
    CallResult call(int nlhs, const std::vector<const vxArray*>& inputs,
                    const CallOptions& options = CallOptions());
    // Runs the at-exit callback and unloads, unless the module locked itself
    // (then returns false and stays loaded until the process ends).
    bool unload();
    bool locked() const;
    const std::string& name() const;
    // The module's exported function of that name; null when it is missing
    // or is no function.
    void* symbol(const char* name) const;

    struct State;

private:
    explicit Module(State* s);
    State* s_;
};

// Literal grammar shared by the runner and the tests:
//   1.5  -2e-3  Inf  -Inf  NaN  [1 2; 3 4]  []  complex(RE, IM)  single(L)
//   int8(L) ... uint64(L)  logical(L)  'text'  reshape(L, [d1 d2 d3])
//   {L, L}  struct('name', L, ...)  object('Class', 'prop', L, ...)
//   [S, S; S, S] joins struct or object arrays S of one class and fields
//   @file   the text of a text file, in place of the reference, so that it
//           means what that text means there; @name.npy the array of a
//           .npy file (npy.h). The name runs to the end of the text or to
//           the first ',', ';', ')', ']' or '}'; @'name' quotes it.
//   frames(L, n)  the rows of numeric or logical L in a 1 x k cell of
//           frames of n rows, the last one shorter when n does not divide
//           the rows (0 x 0 when L has none)
// parseLiteral throws std::invalid_argument with a one-line reason.
HOST_API Array parseLiteral(const std::string& text);
// Formats an array in the same grammar, with 17 significant digits for
// double and 9 for single so that parsing gives the same bits back.
HOST_API std::string formatLiteral(const vxArray* a);

// Rebuilds an array from vxSerialize bytes (throws std::invalid_argument).
HOST_API Array deserialize(const uint8_t* bytes, size_t n);
// Deep equality: class, complexity, dimensions, bits of the data, fields.
HOST_API bool arraysEqual(const vxArray* a, const vxArray* b);

}  // namespace host

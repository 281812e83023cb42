// Helpers of the code-construction tests: a block shape in a few words and
// a facade generator whose two functions are lambdas.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codegen.h"
#include "codegen_harness.h"

namespace codegen_test {

using host::codegen::BlockShape;
using host::codegen::DataShape;
using F = DSPCG::ConstructionFacade;

enum DType { kDouble = 0, kSingle = 1, kInt8 = 2, kInt32 = 6, kBool = 8 };

inline DataShape data(int dtype, std::vector<int> dims, const std::string& name = "", bool complex = false) {
    DataShape d;
    d.name = name;
    d.dataType = dtype;
    d.complex = complex;
    d.dims = std::move(dims);
    return d;
}

// A facade generator: output() and initialize() run the given lambdas.
class LambdaGen : public DSPCG::CoreCtx {
public:
    using Body = std::function<void(LambdaGen&)>;
    LambdaGen(void* qgwBlk, Body out, Body init = nullptr, fxpModeRounding_tag rounding = FXP_ROUNDING_FLOOR,
              fxpModeOverflow_tag overflow = FXP_OVERFLOW_MODE_WRAP)
        : CoreCtx(qgwBlk, rounding, overflow, nullptr, nullptr), out_(out), init_(init) {}
    void setCodeGenFlags() override { codeGenFlags[3] = codeGenFlags[2] = true; }
    void generateOutputFcn() override {
        if (out_) out_(*this);
    }
    void generateInitializeFcn() override {
        if (init_) init_(*this);
    }

private:
    Body out_, init_;
};

// Constructs, prints and compiles; the source stays for failure messages.
struct Built {
    std::string source;
    std::string ir;
    std::unique_ptr<host::codegen::GeneratedBlock> gen;
};

inline Built build(const BlockShape& shape, LambdaGen::Body out, LambdaGen::Body init = nullptr) {
    host::codegen::CodegenPass pass(shape);
    LambdaGen g(pass.qgwBlk(), out, init);
    g.constructCode();
    Built b;
    b.source = pass.cSource();
    b.ir = pass.irDump();
    b.gen = std::make_unique<host::codegen::GeneratedBlock>(shape, b.source);
    return b;
}

template <class T>
void put(std::vector<uint8_t>& buf, const std::vector<T>& values) {
    ASSERT_EQ(buf.size(), values.size() * sizeof(T));
    std::memcpy(buf.data(), values.data(), buf.size());
}

template <class T>
std::vector<T> get(const std::vector<uint8_t>& buf) {
    std::vector<T> v(buf.size() / sizeof(T));
    std::memcpy(v.data(), buf.data(), buf.size());
    return v;
}

// Bitwise equality of doubles or floats (NaN equal to any NaN).
template <class T>
bool sameBits(T a, T b) {
    if (a != a && b != b) return true;
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The record of one construction pass (what the generators fix: locals,
// comments) and what the generators printed on standard output meanwhile.
struct Record {
    std::string ir, printed;
};
inline Record record(const BlockShape& shape, LambdaGen::Body out) {
    host::codegen::CodegenPass pass(shape);
    LambdaGen g(pass.qgwBlk(), out);
    ::testing::internal::CaptureStdout();
    g.constructCode();
    Record r;
    r.printed = ::testing::internal::GetCapturedStdout();
    r.ir = pass.irDump();
    return r;
}

// The lines of a record that start with `kind` ("local " or "comment "),
// without it, joined by '|'.
inline std::string only(const std::string& ir, const std::string& kind) {
    std::string out;
    std::istringstream in(ir);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, kind.size(), kind) == 0) out += (out.empty() ? "" : "|") + l.substr(kind.size());
    return out;
}

#define FL __FILE__, __LINE__

}  // namespace codegen_test

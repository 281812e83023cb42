// The .npy reader on any bytes: it reads an array or refuses with a reason
// that names the input. What it reads has data the input holds, and comes
// back the same after the writer (Fortran order, whole) and the appender
// (C order, in two blocks of rows) wrote it and the reader read it again.
#include <stdexcept>

#include "fuzz_common.h"
#include "npy.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::testing::setCallMemoryLimit(size_t(64) << 20);
    return 0;
}

namespace {

// The array's elements in C order, both parts of a complex one together.
std::vector<uint8_t> rowMajor(const vxArray* a, const std::vector<size_t>& dims) {
    const size_t n = vxGetNumberOfElements(a), part = vxGetElementSize(a);
    const bool cplx = vxIsComplex(a);
    const size_t elem = cplx ? 2 * part : part;
    std::vector<uint8_t> columnMajor(n * elem), out(n * elem);
    for (size_t k = 0; k < n; ++k) {
        std::memcpy(&columnMajor[k * elem], static_cast<const uint8_t*>(a->pr) + k * part, part);
        if (cplx) std::memcpy(&columnMajor[k * elem + part], static_cast<const uint8_t*>(a->pi) + k * part, part);
    }
    host::npy::columnToRowMajor(columnMajor.data(), elem, dims, out.data());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Array a;
    try {
        a = host::npy::readBytes(data, size, "input");
    } catch (const std::invalid_argument& e) {
        FUZZ_CHECK(std::string(e.what()).rfind("input: ", 0) == 0, "refusal without the input's name: %s", e.what());
        return 0;
    }
    const size_t n = vxGetNumberOfElements(a.get()), part = vxGetElementSize(a.get());
    const bool cplx = vxIsComplex(a.get());
    FUZZ_CHECK(host::npy::writable(a.get()), "read an array of a class the writer refuses");
    FUZZ_CHECK(n * part * (cplx ? 2 : 1) <= size, "read %zu elements from %zu bytes", n, size);
    if (vxIsLogical(a.get()))
        for (size_t k = 0; k < n; ++k)
            FUZZ_CHECK(static_cast<const uint8_t*>(a->pr)[k] <= 1, "logical element %zu is neither 0 nor 1", k);

    fuzz::MemoryFile whole(""), joined("");
    host::npy::write(whole.path(), a.get());
    host::Array back = host::npy::read(whole.path());
    FUZZ_CHECK(host::arraysEqual(back.get(), a.get()), "written and read again, the array differs");

    const std::vector<size_t> dims = fuzz::dims(a.get());
    const std::vector<size_t> inner(dims.begin() + 1, dims.end());
    const std::vector<uint8_t> rows = rowMajor(a.get(), dims);
    const size_t first = dims[0] / 2, rowBytes = dims[0] ? rows.size() / dims[0] : 0;
    {
        host::npy::Appender out(joined.path(), host::npy::dtypeOf(vxGetClassID(a.get()), cplx), inner);
        out.append(rows.data(), first);
        out.append(rows.data() + first * rowBytes, dims[0] - first);
        out.close();
    }
    host::Array appended = host::npy::read(joined.path());
    FUZZ_CHECK(host::arraysEqual(appended.get(), a.get()), "appended in C order and read again, the array differs");
    return 0;
}

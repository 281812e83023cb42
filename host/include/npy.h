// NumPy's .npy files: reading them into arrays of the host and writing
// arrays as .npy, whole or appended to block by block.
//
// Read: format versions 1, 2 and 3 (one header layout, two length fields);
// little-endian data of the classes below, in C or Fortran order, any number
// of dimensions (at most 64). A 0-d array becomes 1x1 and a 1-d array of n
// elements an n x 1 column; the host drops trailing singleton dimensions
// beyond the second. Bytes of a boolean array other than 0 read as true.
//
//   numpy        host                numpy         host
//   <f8          double              <i2 <u2       int16 uint16
//   <f4          single              <i4 <u4       int32 uint32
//   <c16 <c8     complex double/single  <i8 <u8    int64 uint64
//   |b1          logical             |i1 |u1       int8 uint8
//
// Refused, each with a one-line reason: big-endian data, float16 and
// extended precision, object arrays (pickled Python objects), structured
// and void dtypes, text, datetime and timedelta arrays, headers longer than
// kMaxHeaderBytes or not of the documented form, shapes too big for numpy
// (sizeRefusal), data shorter than the shape says, and arrays whose data
// would pass the call memory limit (CALVORA_CALL_MEMORY_LIMIT). Bytes after
// the array data are ignored, as numpy's own reader ignores them.
//
// Write: version 1 headers padded to a multiple of 64 bytes, little-endian
// data. Arrays are written in Fortran order with their own dimensions, so
// numpy reads the same shape; Appender writes C order so that blocks of
// rows can follow each other. Both refuse the shapes the reader refuses
// for their size, so that numpy loads every file they write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host_harness.h"

namespace host {
namespace npy {

constexpr size_t kMaxHeaderBytes = 65536;
constexpr size_t kMaxDims = 64;
// The most bytes numpy allows an array, its dimensions of 0 left out: the
// largest value of the platform's signed size type.
constexpr size_t kMaxArrayBytes = static_cast<size_t>(PTRDIFF_MAX);

// Whether numpy takes an array of this shape whose elements are
// elementBytes each: "" when the product of the nonzero dimensions times
// elementBytes is at most kMaxArrayBytes, else the one-line reason. numpy
// refuses larger shapes even when a dimension of 0 leaves them without
// elements; the reader and the writers keep to the same rule.
HOST_API std::string sizeRefusal(const std::vector<size_t>& shape, size_t elementBytes);

// Reads the .npy file at path; throws std::invalid_argument with a one-line
// reason that names the file.
HOST_API Array read(const std::string& path);
// The same from bytes in memory; `name` names them in errors.
HOST_API Array readBytes(const uint8_t* data, size_t size, const std::string& name = "the data");

// Whether write() takes the array: numeric or logical, not complex integer.
HOST_API bool writable(const vxArray* a);
// Writes a as a .npy file at path; throws std::runtime_error with a one-line
// reason (the array cannot be written, its shape is too big for numpy, or
// the file cannot be written), leaving no file in the first two cases.
HOST_API void write(const std::string& path, const vxArray* a);

// The element type of a .npy file.
struct Dtype {
    char kind = 'f';   // 'f' float, 'c' complex, 'i' signed, 'u' unsigned, 'b' boolean
    size_t size = 8;   // bytes of one element (both parts when complex)
    std::string descr() const;  // e.g. "<f8", "|b1"
};
// The dtype of a class of the host; complex doubles the size. Throws
// std::invalid_argument for classes that have none (char, containers,
// complex integers).
HOST_API Dtype dtypeOf(vxClassID cls, bool complex);

// Copies the elements of a column-major block of the given dimensions into
// C (row-major) order; elements are elementBytes each, kept whole.
HOST_API void columnToRowMajor(const void* src, size_t elementBytes, const std::vector<size_t>& dims, void* dst);

// Writes a .npy file in C order block by block: each append adds rows along
// the first dimension (the other dimensions fixed at opening), and close()
// writes the final row count into the header, whose length was reserved for
// a count of up to 21 digits. Memory use does not grow with the rows.
class HOST_API Appender {
public:
    // Creates or truncates path; `inner` are the dimensions after the
    // first. Throws std::runtime_error when the file cannot be written, or
    // when inner is too big for numpy (sizeRefusal with no rows; no file is
    // made then).
    Appender(const std::string& path, const Dtype& dtype, const std::vector<size_t>& inner);
    ~Appender();  // closes (errors then go unreported: call close())
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    // Appends `rows` rows of C-ordered elements. Throws std::runtime_error,
    // writing nothing, when the rows would make the shape too big for numpy
    // (possible only when a dimension of inner is 0).
    void append(const void* rowMajor, size_t rows);
    // Patches the header and closes the file; throws std::runtime_error.
    void close();

    const std::string& path() const { return path_; }
    size_t rows() const { return rows_; }
    size_t rowBytes() const { return rowBytes_; }
    size_t headerBytes() const { return headerBytes_; }
    const Dtype& dtype() const { return dtype_; }
    const std::vector<size_t>& inner() const { return inner_; }

private:
    std::string path_;
    Dtype dtype_;
    std::vector<size_t> inner_;
    std::FILE* file_ = nullptr;
    size_t rows_ = 0;
    size_t rowBytes_ = 0;
    size_t maxRows_ = 0;  // the most rows numpy takes of this row shape
    size_t headerBytes_ = 0;
};

}  // namespace npy
}  // namespace host

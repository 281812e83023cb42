// Array API of the host: the array type, its inline accessors, creation,
// conversion and the call-scoped allocator.
//
// Arrays are column-major; complex data is held as separate real and
// imaginary blocks. Logical elements are one byte, char elements 16 bits.
// Arrays created during an extension call belong to that call until they
// are stored in an output slot or inside a struct or cell array; the host
// destroys the rest when the call returns or is ended by an error.
#pragma once

#include <cstddef>
#include <cstdint>

#define HOST_API __attribute__((visibility("default")))

typedef enum {
    vxUNKNOWN_CLASS = 0,
    vxCELL_CLASS = 1,
    vxSTRUCT_CLASS = 2,
    vxLOGICAL_CLASS = 3,
    vxCHAR_CLASS = 4,
    vxFUNCTION_CLASS = 5,
    vxDOUBLE_CLASS = 6,
    vxSINGLE_CLASS = 7,
    vxINT8_CLASS = 8,
    vxUINT8_CLASS = 9,
    vxINT16_CLASS = 10,
    vxUINT16_CLASS = 11,
    vxINT32_CLASS = 12,
    vxUINT32_CLASS = 13,
    vxINT64_CLASS = 14,
    vxUINT64_CLASS = 15,
    vxOBJECT_CLASS = 16
} vxClassID;

typedef enum { vxREAL = 0, vxCOMPLEX = 1 } vxComplexity;

typedef bool vxLogical;
typedef char16_t vxChar;

struct vxArrayContainer;  // fields, cells and object properties (host-private)

struct HOST_API vxArray_tag {
    vxClassID classID;
    bool complexFlag;   // flagged complex; complex only with imaginary data too
    bool sparseFlag;    // a flag over dense storage; modules only refuse it
    size_t ndim;        // >= 2
    size_t* dims;
    void* pr;           // real data (or the elements of a logical/char/integer array)
    void* pi;           // imaginary data, or null
    vxArrayContainer* container;  // non-null for cell, struct and object arrays

    // Dimensions are always complete in this host; kept for modules that ask.
    void _complete_opaque_dimensions() {}
};
typedef struct vxArray_tag vxArray;

// ---- Inline queries: read the array itself -------------------------------
inline vxClassID vxGetClassID(const vxArray* a) { return a->classID; }
inline bool vxIsComplex(const vxArray* a) { return a->complexFlag && a->pi != nullptr; }
inline bool vxIsSparse(const vxArray* a) { return a->sparseFlag; }
inline bool vxIsDouble(const vxArray* a) { return a->classID == vxDOUBLE_CLASS; }
inline bool vxIsSingle(const vxArray* a) { return a->classID == vxSINGLE_CLASS; }
inline bool vxIsLogical(const vxArray* a) { return a->classID == vxLOGICAL_CLASS; }
inline bool vxIsChar(const vxArray* a) { return a->classID == vxCHAR_CLASS; }
inline bool vxIsCell(const vxArray* a) { return a->classID == vxCELL_CLASS; }
inline bool vxIsStruct(const vxArray* a) { return a->classID == vxSTRUCT_CLASS; }
inline bool vxIsNumeric(const vxArray* a) {
    return a->classID >= vxDOUBLE_CLASS && a->classID <= vxUINT64_CLASS;
}
inline size_t vxGetNumberOfDimensions(const vxArray* a) { return a->ndim; }
inline const size_t* vxGetDimensions(const vxArray* a) { return a->dims; }
inline size_t vxGetM(const vxArray* a) { return a->dims[0]; }
inline size_t vxGetN(const vxArray* a) {
    size_t n = 1;
    for (size_t k = 1; k < a->ndim; ++k) n *= a->dims[k];
    return n;
}
inline size_t vxGetNumberOfElements(const vxArray* a) {
    size_t n = 1;
    for (size_t k = 0; k < a->ndim; ++k) n *= a->dims[k];
    return n;
}
inline bool vxIsEmpty(const vxArray* a) { return vxGetNumberOfElements(a) == 0; }
inline double* vxGetPr(const vxArray* a) { return static_cast<double*>(a->pr); }
inline double* vxGetPi(const vxArray* a) { return static_cast<double*>(a->pi); }
inline void* vxGetData(const vxArray* a) { return a->pr; }
inline void* vxGetImagData(const vxArray* a) { return a->pi; }
inline vxLogical* vxGetLogicals(const vxArray* a) { return static_cast<vxLogical*>(a->pr); }
inline vxChar* vxGetChars(const vxArray* a) { return static_cast<vxChar*>(a->pr); }

extern "C" {
// ---- Queries implemented by the host --------------------------------------
HOST_API size_t vxGetElementSize(const vxArray* a);   // bytes of one element (0 for containers)
HOST_API size_t vxGetClassSize(vxClassID c);           // bytes of one element of class c
HOST_API const char* vxGetClassName(const vxArray* a);
HOST_API double vxGetScalar(const vxArray* a);         // first real element as double; empty -> 0
HOST_API int vxGetString(const vxArray* a, char* buf, size_t buflen);  // nonzero when cut or not char
HOST_API char* vxArrayToString(const vxArray* a);      // call-scoped text (vxFree); null if not char
HOST_API bool vxIsLogicalScalarTrue(const vxArray* a);
HOST_API bool vxIsNaN(double x);
HOST_API bool vxIsInf(double x);
HOST_API bool vxIsFinite(double x);
HOST_API double vxGetNaN(void);
HOST_API double vxGetInf(void);
HOST_API double vxGetEps(void);

// Struct, cell and object arrays. Element indices are 0-based.
HOST_API int vxGetNumberOfFields(const vxArray* a);
HOST_API const char* vxGetFieldNameByNumber(const vxArray* a, int k);
HOST_API int vxGetFieldNumber(const vxArray* a, const char* name);  // -1 if absent
HOST_API vxArray* vxGetField(const vxArray* a, size_t i, const char* name);  // null if absent
HOST_API vxArray* vxGetFieldByNumber(const vxArray* a, size_t i, int k);
HOST_API vxArray* vxGetCell(const vxArray* a, size_t i);
HOST_API vxArray* vxGetProperty(const vxArray* a, size_t i, const char* name);
HOST_API const char* vxGetObjectClassName(const vxArray* a);
// Storing moves ownership into the container and destroys the value it replaces.
HOST_API void vxSetFieldByNumber(vxArray* a, size_t i, int k, vxArray* value);
HOST_API void vxSetField(vxArray* a, size_t i, const char* name, vxArray* value);
HOST_API void vxSetCell(vxArray* a, size_t i, vxArray* value);

// ---- Creation (zero-filled unless "Uninit") -------------------------------
HOST_API vxArray* vxCreateDoubleMatrix(size_t m, size_t n, vxComplexity c);
HOST_API vxArray* vxCreateDoubleMatrix_700(int m, int n, vxComplexity c);
HOST_API vxArray* vxCreateNumericMatrix(size_t m, size_t n, vxClassID cls, vxComplexity c);
HOST_API vxArray* vxCreateNumericArray(size_t ndim, const size_t* dims, vxClassID cls, vxComplexity c);
HOST_API vxArray* vxCreateNumericArray_700(int ndim, const int* dims, vxClassID cls, vxComplexity c);
HOST_API vxArray* vxCreateUninitNumericArray(size_t ndim, const size_t* dims, vxClassID cls, vxComplexity c);
HOST_API vxArray* vxCreateDoubleScalar(double v);
HOST_API vxArray* vxCreateLogicalScalar(bool v);
HOST_API vxArray* vxCreateLogicalArray(size_t ndim, const size_t* dims);
HOST_API vxArray* vxCreateLogicalMatrix(size_t m, size_t n);
HOST_API vxArray* vxCreateString(const char* text);
HOST_API vxArray* vxCreateCharArray(size_t ndim, const size_t* dims);
HOST_API vxArray* vxCreateStructMatrix(size_t m, size_t n, int nfields, const char** names);
HOST_API vxArray* vxCreateStructArray(size_t ndim, const size_t* dims, int nfields, const char** names);
HOST_API vxArray* vxCreateCellMatrix(size_t m, size_t n);
HOST_API vxArray* vxCreateCellArray(size_t ndim, const size_t* dims);
HOST_API vxArray* vxDuplicateArray(const vxArray* a);   // deep, writable copy
HOST_API void vxDestroyArray(vxArray* a);
HOST_API void vxFreeImagIfZero(vxArray* a);    // drops the imaginary part when all of it is 0
HOST_API vxArray* vxMustBe(const vxArray* a, vxClassID cls);  // a itself, or a converted copy
HOST_API vxArray* vxSerialize(const vxArray* a);  // 1 x n uint8 bytes
HOST_API bool vxSetDimensions(vxArray* a, const size_t* dims, size_t ndim);  // same element count

// ---- Call-scoped allocator -------------------------------------------------
HOST_API void* vxCalloc(size_t n, size_t size);
HOST_API void* vxMalloc(size_t size);
HOST_API void* vxRealloc(void* p, size_t size);
HOST_API void vxFree(void* p);
}

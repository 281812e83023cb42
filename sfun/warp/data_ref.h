// DataRef: how the geometric-transform simulation objects reach their data.
//
// A borrowing reference views a work vector, a run-time parameter or a port
// signal that the simulator owns; an owning one is a scalar cell, a new
// one-element array. The object that receives a DataRef deletes it, which
// frees the array of a scalar cell only.
#pragma once

#include <cstdint>

template <class T>
struct DataRef {
    T* data;
    bool ownsData;
    int32_t length;

    // Borrows `length` elements at `data`.
    DataRef(T* data, int32_t length) : data(data), ownsData(false), length(length) {}
    // A scalar cell holding `value`.
    explicit DataRef(T value) : data(new T[1]{value}), ownsData(true), length(1) {}

    ~DataRef() {
        if (ownsData && data) delete[] data;
    }
    DataRef(const DataRef&) = delete;
    DataRef& operator=(const DataRef&) = delete;

    T& operator[](int32_t i) const { return data[i]; }
};

#include "output_class.h"

#include <cstring>

namespace imageclass {

const char* const outputClassNames[11] = {"double", "single", "int8",   "uint8",  "int16",  "uint16",
                                          "int32",  "uint32", "int64",  "uint64", "logical"};

vxClassID parseOutputClass(const vxArray* name, void (*raiseInvalidOutputType)()) {
    // Table entries of uint8, uint16, uint32, int8, int16, int32, single,
    // double: compared in this order, the first equal name wins. Entry e is
    // class 6 + e.
    static const int acceptedEntries[] = {3, 5, 7, 2, 4, 6, 1, 0};
    char* text = vxArrayToString(name);  // null when the argument is not text
    int id = vxUNKNOWN_CLASS;
    // The whole text must match, so a text with an embedded NUL matches nothing.
    if (text && std::strlen(text) == vxGetNumberOfElements(name)) {
        for (int e : acceptedEntries) {
            if (std::strcmp(text, outputClassNames[e]) == 0) {
                id = vxDOUBLE_CLASS + e;
                break;
            }
        }
    }
    if (text) vxFree(text);
    if (id == vxUNKNOWN_CLASS) raiseInvalidOutputType();
    return static_cast<vxClassID>(id);
}

}  // namespace imageclass

"""The arrays of the .npy tests, shared by make_fixtures.py (numpy writes
them, the host must read them) and check_written.py (the host writes them,
numpy must read them), and their text in the host's literal notation."""
import numpy as np

F8 = np.array([[0.1, -0.0, np.pi, 1e-300],
               [np.nan, np.inf, -np.inf, 5e-324],
               [1.7976931348623157e308, -2.5, 3.0, 1 / 3]])
CPLX = np.array([[complex(1, 2), complex(-0.5, -0.0), complex(3.25, 1e-10)],
                 [complex(np.nan, 1), complex(2, -np.inf), complex(0.1, 0.2)]])


def read_cases():
    """(name, array, order, header version) of the files the host reads."""
    return [
        ("f8_c", F8, "C", None),
        ("f8_f", F8, "F", None),
        ("f8_v2", F8[:2, :3], "C", (2, 0)),
        ("f4_3d_c", (np.arange(24).reshape(2, 3, 4) * 0.1 - 1).astype(np.float32), "C", None),
        ("f4_3d_f", (np.arange(24).reshape(2, 3, 4) * 0.1 - 1).astype(np.float32), "F", None),
        ("i1", np.array([[-128, 127, 0], [1, -1, 5]], dtype=np.int8), "C", None),
        ("u1", np.array([[0, 255, 7], [128, 1, 2]], dtype=np.uint8), "C", None),
        ("i2", np.array([[-32768, 32767, 0], [1, -1, 300]], dtype=np.int16), "F", None),
        ("u2", np.array([[0, 65535, 7], [256, 1, 2]], dtype=np.uint16), "C", None),
        ("i4", np.array([[-2147483648, 2147483647, 0], [1, -1, 70000]], dtype=np.int32), "C", None),
        ("u4", np.array([[0, 4294967295, 7], [65536, 1, 2]], dtype=np.uint32), "C", None),
        ("i8", np.array([[-9223372036854775808, 9223372036854775807], [1, -9007199254740993]],
                        dtype=np.int64), "C", None),
        ("u8", np.array([[0, 18446744073709551615], [9007199254740993, 1]], dtype=np.uint64), "F", None),
        ("b1", np.array([[True, False], [False, False], [True, True]]), "C", None),
        ("c16_c", CPLX, "C", None),
        ("c8_f", CPLX.T.astype(np.complex64), "F", None),
        ("scalar_0d", np.array(2.5), "C", None),
        ("vec_1d", np.array([3, -1, 4, -1, 5], dtype=np.int16), "C", None),
        ("empty_2d", np.zeros((0, 3)), "C", None),
        ("empty_1d", np.zeros(0, dtype=np.uint8), "C", None),
        ("empty_3d", np.zeros((2, 0, 4), dtype=np.float32), "C", None),
        ("trailing_ones", np.arange(6, dtype=np.int32).reshape(2, 3, 1, 1), "C", None),
        ("leading_ones", np.arange(5.0).reshape(1, 1, 5), "C", None),
        ("nd_4", np.arange(12.0).reshape(2, 1, 3, 2) - 6, "C", None),
    ]


def refused_cases():
    """(name, array, words of the reason) of files the host refuses."""
    return [
        ("f2", np.array([1.5, 2], dtype=np.float16), "float16"),
        ("be_f8", np.array([1.5, 2], dtype=">f8"), "big-endian"),
        ("object", np.array([1, "a"], dtype=object), "object arrays"),
        ("structured", np.zeros(2, dtype=[("a", "<f8"), ("b", "<i4")]), "structured"),
        ("text", np.array(["ab", "c"]), "text arrays"),
        ("datetime", np.array(["2020-01-01"], dtype="datetime64[D]"), "datetime"),
        ("longdouble", np.zeros(2, dtype=np.longdouble), "extended precision"),
    ]


def host_dims(shape):
    """The dimensions the host gives an array of this numpy shape."""
    if len(shape) == 0:
        return [1, 1]
    if len(shape) == 1:
        return [shape[0], 1]
    dims = list(shape)
    while len(dims) > 2 and dims[-1] == 1:
        dims.pop()
    return dims


def host_view(array):
    """The array as the host holds it: host dimensions, column-major order."""
    return np.asfortranarray(np.asarray(array).reshape(host_dims(array.shape), order="F"))


CLASS = {"f8": None, "f4": "single", "c16": None, "c8": "single", "i1": "int8", "u1": "uint8",
         "i2": "int16", "u2": "uint16", "i4": "int32", "u4": "uint32", "i8": "int64", "u8": "uint64",
         "b1": "logical"}


def number(x, kind):
    if kind == "b":
        return "1" if x else "0"
    if kind in "iu":
        return str(int(x))
    x = float(x)  # a float32 value is exact as a double, and reads back to itself
    if np.isnan(x):
        return "NaN"
    if np.isinf(x):
        return "Inf" if x > 0 else "-Inf"
    return repr(x)


def row(values, kind):
    return "[" + " ".join(number(v, kind) for v in values) + "]"


def literal(array):
    """The host literal of the array: reshape(CLASS(values), [dims])."""
    array = np.asarray(array)
    kind = array.dtype.kind
    values = array.reshape(-1, order="F")
    if kind == "c":
        body = f"complex({row(values.real, 'f')}, {row(values.imag, 'f')})"
    else:
        body = row(values, kind)
    cls = CLASS[array.dtype.str[1:]]
    if cls:
        body = f"{cls}({body})"
    dims = " ".join(str(d) for d in host_dims(array.shape))
    return f"reshape({body}, [{dims}])"

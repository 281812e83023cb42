#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets (corpus/<target>/seed_NN):
small inputs that reach the main paths of each reader. Each input's first
bytes choose the arguments as the target reads them; the rest is data (the
.npy reader's seeds are whole files).
Other files of the corpus are inputs the fuzzer found and are kept as they
are (corpus/tileread/r_mode_row_sizes: mode R with rows that end inside a
byte, blocks skipped before the ones read)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def rle():
    n = lambda v: struct.pack(">H", v)
    return [
        n(8) + b"\x00" + b"\x02abc\xfdZ",      # a literal run of 3, a run of 4 copies
        n(5) + b"\x01" + b"\x00\x01\xff",      # a run header as the last byte, flag given
        n(3) + b"\x04" + b"\x81\x05",          # 128 copies cut to 3, one output asked
        n(1) + b"\x02" + b"\x80\x00\x09",      # the no-op header, a column segment
        n(0) + b"\x00" + b"\x10",              # no output
        n(6) + b"\x00" + b"\x05hi",            # a literal run cut by the input's end
    ]


def fieldsplit():
    sel = lambda b: bytes([b + 3])
    return [
        sel(4) + b"\x00" + b"\xb4",
        sel(12) + b"\x01" + bytes([0x12, 0x34, 0x56, 0x78, 0x9a]),
        sel(32) + b"\x00" + bytes(range(9)),
        sel(33) + b"\x00" + b"\x01",
        sel(7) + b"\x02" + bytes(range(200, 213)),
        b"\xff\x00" + b"\x01\x02",             # NaN width
        sel(-2) + b"\x00" + b"\x01\x02",
    ]


def binaryexpand():
    # class index: int8 uint8 int16 uint16 int32 uint32 int64 uint64 single double logical char
    return [
        b"\x01\x01" + b"\x05\x00",             # uint8 column [5; 0]
        b"\x09\x00" + struct.pack("<d", 1.0),  # double 1
        b"\x00\x00" + b"\xff",                 # int8 -1
        b"\x09\x02" + struct.pack("<4d", 1, 2, 3, 4),  # 2-by-2: not a vector
        b"\x08\x04" + struct.pack("<2f", -0.5, 3.0),   # complex single row
        b"\x0a\x00" + b"\x01",                 # logical: refused
        b"\x06\x03" + struct.pack("<2q", -2, 7),       # 1-by-1-by-2
        b"\x05\x00",                           # empty
    ]


def tileread():
    modes = "BSPRX"
    depths = [1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 64, 0, 33]
    types = [1, 2, 3, 1, 2, 3, 0, 4]

    def case(mode, bits, ptype, w, h, tw, th, bands, offset, region=None, data=b""):
        head = bytes([modes.index(mode), depths.index(bits), types.index(ptype), w, h, tw, th, bands, offset])
        r = region or (0, 1, 255, 0, 1, 255)
        head += bytes([1 if region else 0]) + bytes(r)
        return head + data

    pattern = bytes((i * 37 + 11) & 0xFF for i in range(600))
    return [
        case("B", 8, 1, 10, 6, 4, 4, 2, 3, data=pattern[:3 + 6 * 2 * 16]),
        case("S", 12, 2, 7, 5, 3, 2, 1, 0, data=pattern[:80]),
        case("P", 16, 1, 5, 4, 2, 2, 3, 1, data=pattern[:1 + 6 * 3 * 8]),
        case("R", 12, 1, 5, 6, 5, 3, 2, 0, data=pattern[:2 * 2 * 23 + 8]),
        case("R", 5, 1, 9, 7, 3, 4, 1, 2, region=(1, 2, 255, 0, 3, 8), data=pattern[:120]),
        case("B", 1, 0, 13, 11, 8, 8, 1, 0, data=pattern[:32]),
        case("P", 64, 3, 3, 2, 2, 2, 1, 0, data=pattern[:64]),
        case("B", 24, 3, 4, 3, 4, 3, 1, 0, region=(2, 1, 2, 1, 2, 255), data=pattern[:36]),
        case("S", 8, 1, 10, 6, 4, 4, 2, 3, data=pattern[:20]),          # too short
        case("B", 8, 1, 0, 6, 4, 4, 2, 0, data=pattern[:10]),           # no columns
        case("X", 8, 1, 4, 4, 2, 2, 1, 0, data=pattern[:16]),
        case("B", 12, 3, 4, 4, 2, 2, 1, 0, data=pattern[:24]),
    ]


def medtaglookup():
    tags = lambda g, e, text: struct.pack(">HHB", g, e, 1 if text else 0)
    dictionary = (b"# comment\n(0008,0005)\tCS\tSpecificCharacterSet\t1-n\n\n\r\n"
                  b"(0010,0010)\tPN\tPatientName\t1\n(50xx,0005)\tUS\tCurveDimensions\t1\n"
                  b"(0020,31xx)\tCS\tSourceImageIDs\t1-n\n  (0028,0010)\tUS\tIndented\t1\n"
                  b"(7fe0,0010)\tOW/OB\tPixelData\t1\n(0018,0014)\tTOOLONGVR\t" + b"N" * 140 + b"\t1-2n-3\n"
                  b"(0018,0016)\tUS\tLastLine\t1")
    return [
        tags(0x0008, 0x0005, True) + dictionary,
        tags(0x5002, 0x0005, False) + dictionary,
        tags(0x0020, 0x31FE, True) + dictionary,
        tags(0x0018, 0x0014, False) + dictionary,
        tags(0x0018, 0x0016, False) + dictionary,
        tags(0x0010, 0x0010, False) + b"(0010,0010)\tPN\tName\xc3\xa9\x00hidden\t1\n(0010,0010) LO Second 1\n",
    ]


def npy():
    def file(descr, fortran, shape, data, major=1):
        shape_text = "(" + "".join(f"{d}, " for d in shape)[:-2] + ("," if len(shape) == 1 else "") + ")"
        header = f"{{'descr': '{descr}', 'fortran_order': {fortran}, 'shape': {shape_text}, }}"
        header = header.encode() + b" " * ((-(len(header) + 11)) % 64) + b"\n"
        length = struct.pack("<H" if major == 1 else "<I", len(header))
        return b"\x93NUMPY" + bytes([major, 0]) + length + header + data

    doubles = lambda *v: struct.pack(f"<{len(v)}d", *v)
    return [
        file("<f8", False, (2, 3), doubles(1, 2, 3, 4, 5, 6)),
        file("<f8", True, (2, 3), doubles(1, 2, 3, 4, 5, 6)),
        file("<c8", False, (3,), struct.pack("<6f", 1, -1, 2, -2, 3, -3)),
        file("|b1", False, (2, 2), b"\x00\x01\x02\xff"),
        file("<i2", False, (2, 2, 2), struct.pack("<8h", *range(-4, 4)), major=2),
        file("<u8", True, (), struct.pack("<Q", 2 ** 64 - 1)),
        file("<f4", False, (0, 3), b""),
        file("<c16", True, (1, 2, 1), doubles(1, 2, 3, 4), major=3),
        file(">f8", False, (1,), doubles(1)),
        file("<i4", False, (2, 2), struct.pack("<3i", 1, 2, 3)),
        # Shapes without elements that numpy refuses as too big (the first is
        # the one the fuzzer found), and one at the limit that it loads.
        file("<c16", False, (0, 77777777772, 2, 82, 2, 7777772, 2, 82, 2, 83), b""),
        file("<c16", True, (0, 2 ** 62, 2 ** 62), b""),
        file("<c8", False, (2 ** 62, 0, 2), b""),
        file("|u1", False, (0, 2 ** 63 - 1), b""),
    ]


def main():
    for target, seeds in [("runlengthseg", rle()), ("fieldsplit", fieldsplit()), ("binaryexpand", binaryexpand()),
                          ("tileread", tileread()), ("medtaglookup", medtaglookup()), ("npy", npy())]:
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for k, s in enumerate(seeds):
            with open(os.path.join(folder, "seed_%02d" % k), "wb") as f:
                f.write(s)


if __name__ == "__main__":
    main()

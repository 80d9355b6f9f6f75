#!/usr/bin/env python3
"""Reference computation of object identifiers, written from the format's
definition and independent of the C++ code. Prints the vectors that
engine/base/fid_test.cpp checks; run it again if the content pattern changes.
"""
import hashlib
import struct

WINDOW = 65536


def piece_length(n):
    for limit, b in ((1 << 20, 1 << 16), (4 << 20, 1 << 17), (32 << 20, 1 << 19),
                     (128 << 20, 1 << 20), (512 << 20, 2 << 20)):
        if n < limit:
            return b
    g = n >> 30
    for limit, b in ((2, 4 << 20), (8, 8 << 20), (32, 32 << 20), (128, 128 << 20)):
        if g < limit:
            return b
    return 1 << 30


def calc_fid(data, flag):
    n = len(data)
    b = piece_length(n)
    pieces = (n - 1) // b + 1
    state = bytearray(32)
    digests = b""
    for i in range(pieces):
        piece = data[i * b:min(n, (i + 1) * b)]
        window = bytearray(WINDOW)
        for off in range(0, len(piece), WINDOW):
            chunk = piece[off:off + WINDOW]
            window[:len(chunk)] = chunk
            state[16:] = hashlib.md5(bytes(window)).digest()
            state[:16] = hashlib.md5(bytes(state)).digest()
        digests += bytes(state[:16])
    digest = hashlib.md5(digests).digest()
    head = struct.pack("<I", n & 0xFFFFFFFF) + struct.pack("<I", ((n >> 32) & 0xFFFFFF) | (flag << 24))
    return head + digest


def pattern(n):
    # Not periodic at 64 KiB, so a window tail left from an earlier chunk shows.
    return bytes(((i * 31) + (i >> 8) + (i >> 16) * 7) & 0xFF for i in range(n))


def letters(fid):
    return "".join(chr(65 + (c >> 4)) + chr(65 + (c & 15)) for c in fid)


if __name__ == "__main__":
    for n, flag in ((1, 0x00), (65536, 0x00), (65537, 0x20), (1 << 20, 0x80),
                    ((1 << 20) + 70000, 0x40), (300000, 0x00), ((2 << 20) + 100000, 0x00),
                    ((5 << 20) + 12345, 0x80)):
        print(f"{{{n}, 0x{flag:02x}, \"{letters(calc_fid(pattern(n), flag))}\"}},")

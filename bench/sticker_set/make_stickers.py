#!/usr/bin/env python3
"""Writes COUNT small animated GIFs (8 pages of 96x64, a moving square each) into DIR."""
import struct
import sys

WIDTH, HEIGHT, PAGES = 96, 64, 8


def lzw(indices):
    # Plain codes of 9 bits with a clear code before the table would grow past them: valid
    # GIF data that any decoder reads, with no compression to speak of.
    clear, end = 256, 257
    bits, nbits, out = 0, 0, bytearray()

    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8

    for i, index in enumerate(indices):
        if i % 250 == 0:
            put(clear)
        put(index)
    put(end)
    if nbits:
        out.append(bits & 255)
    data = bytearray([8])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        data += bytes([len(chunk)]) + chunk
    return bytes(data + b"\0")


def sticker(seed):
    palette = bytes((i * 37 + seed * 11 + c * 85) % 256 for i in range(256) for c in range(3))
    gif = bytearray(b"GIF89a" + struct.pack("<HHBBB", WIDTH, HEIGHT, 0xF7, 0, 0) + palette)
    gif += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for page in range(PAGES):
        gif += b"\x21\xf9\x04\x00" + struct.pack("<H", 8) + b"\x00\x00"
        gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0)
        x0, y0 = (page * 9 + seed) % (WIDTH - 16), (page * 5 + seed) % (HEIGHT - 16)
        indices = [(seed + page + (1 if x0 <= x < x0 + 16 and y0 <= y < y0 + 16 else 0) * 40
                    + (x + y) // 16) % 256 for y in range(HEIGHT) for x in range(WIDTH)]
        gif += lzw(indices)
    return bytes(gif + b"\x3b")


def main():
    count, folder = int(sys.argv[1]), sys.argv[2]
    for i in range(count):
        with open(f"{folder}/sticker{i:04d}.gif", "wb") as f:
            f.write(sticker(i))


if __name__ == "__main__":
    main()

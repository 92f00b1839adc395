#!/usr/bin/env python3
"""Writes a delta (docs/delta-format.md) whose controls step between base
blocks one result byte at a time, for delta_apply_bench.sh.

Usage: make_hostile_delta.py BASE OUT BLOCKS RESULT_BYTES

The base must hold at least BLOCKS blocks of 64 KiB. Entry k adds one
byte at the last byte of block 0 (k = 0 in each round) or the first byte of
block k, then seeks to the next place of the round: with BLOCKS = 2 the
controls step back and forth across one block edge. The delta asks for the
x86 filter, so each block read is filtered whole."""
import lzma
import os
import struct
import sys

BLOCK = 64 * 1024


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def zigzag(value):
    return (value << 1) ^ (value >> 63)


def packed(data):
    dictionary = 1 << 20
    return dictionary, lzma.compress(data, format=lzma.FORMAT_RAW,
                                     filters=[{'id': lzma.FILTER_LZMA2, 'dict_size': dictionary}])


def main():
    base_path, out_path, blocks, steps = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    base_size = os.path.getsize(base_path)
    if base_size < blocks * BLOCK:
        sys.exit(f'make_hostile_delta: the base holds fewer than {blocks} blocks')

    def place(k):
        return BLOCK - 1 if k == 0 else k * BLOCK

    control = bytearray(varint(1) + varint(0) + varint(zigzag(place(0) - 1)))
    at = place(0)
    for step in range(steps - 1):
        following = place((step + 1) % blocks)
        control += varint(1) + varint(0) + varint(zigzag(following - (at + 1)))
        at = following
    streams = [bytes(control), bytes(steps), b'']
    header = b'LKDF' + struct.pack('<HHQQ', 1, 1, base_size, steps)
    body = b''
    for data in streams:
        dictionary, compressed = packed(data)
        header += struct.pack('<B3xIQQ', 1, dictionary, len(compressed), len(data))
        body += compressed
    with open(out_path, 'wb') as f:
        f.write(header + body)


if __name__ == '__main__':
    main()

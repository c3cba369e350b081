#!/usr/bin/env python3
"""Readings of ZIP files apart from ours: for each file named, a line with
the path, the entries as Python's zipfile reads them (by the central
directory, found as zipfile finds it) and the entries a walk of the local
headers in file order finds, tab-separated. A reading is summed up as the
SHA-256 of its lines "<name bytes in hex> <SHA-256 of the entry's bytes>",
in its order for the directory and sorted for the walk; "none" when it
fails."""
import hashlib
import struct
import sys
import zipfile
import zlib


def raw_name(info):
    return info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437").hex()


def central(path):
    try:
        with zipfile.ZipFile(path) as archive:
            return [[raw_name(i), hashlib.sha256(archive.read(i)).hexdigest()] for i in archive.infolist()]
    except Exception:
        return None


def descriptor_at(data, at, crc, compressed, size):
    """The length of a data descriptor at at stating these values, or 0."""
    if data[at:at + 4] == b"PK\x07\x08" and struct.unpack_from("<III", data, at + 4) == (crc, compressed, size):
        return 16
    if len(data) >= at + 12 and struct.unpack_from("<III", data, at) == (crc, compressed, size):
        return 12
    return 0


def local(data):
    entries, pos = [], 0
    while data[pos:pos + 4] == b"PK\x03\x04" and len(data) >= pos + 30:
        flags, method, csize, name_length, extra_length = struct.unpack_from("<6xHH8xI4xHH", data, pos)
        name = data[pos + 30:pos + 30 + name_length]
        start = pos + 30 + name_length + extra_length
        if method not in (0, 8) or flags & 1:
            return None
        if not flags & 8:
            raw = data[start:start + csize]
            body = zlib.decompress(raw, -15) if method == 8 else raw
            pos = start + csize
        elif method == 8:
            inflater = zlib.decompressobj(-15)
            body = inflater.decompress(data[start:])
            if not inflater.eof:
                return None
            end = len(data) - len(inflater.unused_data)
            length = descriptor_at(data, end, zlib.crc32(body), end - start, len(body))
            if not length:
                return None
            pos = end + length
        else:
            for end in range(start, len(data)):
                body = data[start:end]
                length = descriptor_at(data, end, zlib.crc32(body), len(body), len(body))
                if length:
                    pos = end + length
                    break
            else:
                return None
        entries.append([name.hex(), hashlib.sha256(body).hexdigest()])
    return entries


def summary(reading, ordered):
    if reading is None:
        return "none"
    lines = ["%s %s\n" % (name, digest) for name, digest in reading]
    return hashlib.sha256("".join(lines if ordered else sorted(lines)).encode()).hexdigest()


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        try:
            walked = local(data)
        except Exception:
            walked = None
        print("%s\t%s\t%s" % (path, summary(central(path), True), summary(walked, False)))


if __name__ == "__main__":
    main()

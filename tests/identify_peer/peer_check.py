#!/usr/bin/env python3
"""Compares the library's decoding of IDENTIFY blocks with identify.py.

  peer_check.py --driver IDENTIFY_DRIVER [--blocks DIR]... [--count N] [--seed S]
  peer_check.py --vor VOR [--blocks DIR]... [--count N] [--seed S]

--driver decodes all blocks in one run of the test driver (text fields compared byte for byte);
--vor runs `vor hddinfo --from-file BLOCK --json` once per block (slow; texts compared as the JSON
shows them, non-UTF-8 bytes replaced). Blocks: every *.bin below each --blocks directory, then
--count generated ones. Exit 0 when all agree, 1 on a mismatch (the first few are printed),
77 when nothing could be run.
"""
import argparse
import glob
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import identify  # noqa: E402

FIELDS = ("DeviceKind", "Cylinders", "Heads", "BytesPerTrack", "BytesPerSector", "SectorsPerTrack",
          "SerialNumber", "BufferSize", "ECCCount", "FirmwareRevision", "ModelNumber", "LBASectors",
          "Capacity", "HasAtaConfig")
TEXTS = ("SerialNumber", "FirmwareRevision", "ModelNumber")

# ---- generated blocks ----------------------------------------------------------------------------

WORD0 = (0x0040, 0x0080, 0x00C0, 0x0000, 0x8000, 0x8080, 0x848A, 0x8580, 0x85C0, 0x85A0, 0x045A,
         0x0C5A, 0x0001, 0x0005, 0x0007, 0x000C, 0x0020, 0x7FFF, 0xFFFF, 0x4040, 0xC000)
AROUND = (0, 1, 2, 16383, 16384, 16, 15, 63, 255, 0x7FFF, 0x8000, 0xFFFF)
LBA28 = (0, 1, 16515071, 16515072, 16515073, 16514064, 16450560, 0x0FFFFFFE, 0x0FFFFFFF, 0x10000000,
         0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x00FC0000 - 63)
SCSI_TYPES = (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x1F, 0x20, 0x25, 0x60, 0x7F, 0x80, 0xFF,
              0x0100, 0x0105)
PRINTABLE = bytes(range(0x21, 0x7F))
HEX = b"0123456789ABCDEFabcdef"


def text_field(rng, length):
    """A text of `length` bytes in reading order, padded in one of the ways drives do it."""
    style = rng.randrange(10)
    if style == 0:
        return bytes(rng.randrange(256) for _ in range(length))
    if style == 1:
        return b" " * length
    if style == 2:
        return b"\0" * length
    if style == 3:  # looks hexadecimal
        body = bytes(rng.choice(HEX) for _ in range(rng.randrange(1, length + 1)))
    else:
        alphabet = PRINTABLE + b"  "
        if style >= 8:  # odd bytes inside: controls, DEL, high bytes
            alphabet += bytes((0x01, 0x09, 0x0A, 0x1F, 0x7F, 0x80, 0xA0, 0xC3, 0xE9, 0xFF))
        body = bytes(rng.choice(alphabet) for _ in range(rng.randrange(0, length + 1)))
    lead = rng.choice((b"", b"", b" ", b"  ", b"\0", b" \0", b"\t"))
    pad = rng.choice((b" ", b"\0", b" \0", b"\x1f", b"\x7f"))
    text = (lead + body)[:length]
    while len(text) < length:
        text += pad[: length - len(text)]
    return text


def swap_pairs(text):
    out = bytearray(text)
    out[0::2], out[1::2] = text[1::2], text[0::2]
    return bytes(out)


def generated_block(rng):
    """Random words, then the words the decoding reads (and the ones around them) set on purpose."""
    words = [rng.randrange(0x10000) for _ in range(256)] if rng.random() < 0.3 else [0] * 256
    pick = lambda values: rng.choice(values) if rng.random() < 0.7 else rng.randrange(0x10000)
    words[0] = pick(WORD0)
    words[1], words[3], words[6] = pick(AROUND), pick(AROUND), pick(AROUND)
    if rng.random() < 0.5:
        words[1], words[3], words[6] = rng.choice(((16383, 16, 63), (16383, 15, 63), (1024, 255, 63),
                                                   (65535, 255, 255), (4161, 16, 63)))
    for w in (4, 5, 21, 22):
        words[w] = pick((0, 512, 0x0100, 0xFFFF, 34816, 600))
    # current geometry and its capacity (54-58), LBA28 (60-61)
    for w in (54, 55, 56):
        words[w] = pick(AROUND)
    cur = pick(LBA28) if rng.random() < 0.7 else rng.randrange(1 << 32)
    words[57], words[58] = cur & 0xFFFF, cur >> 16
    lba = rng.choice(LBA28) if rng.random() < 0.6 else rng.randrange(1 << 32)
    if rng.random() < 0.2:
        lba = 16515072 + rng.randrange(-3, 4)
    words[60], words[61] = lba & 0xFFFF, lba >> 16
    # 48-bit feature set: 83 (support) and 86 (enabled) bit 10, with 15-14 validity in 83/84/87
    for w in (83, 84, 86, 87):
        words[w] = pick((0x4000 | 0x0400, 0x4000, 0x0400, 0x8400, 0xC400, 0x7C00, 0, 0xFFFF))
    lba48 = rng.choice((0, lba, 16515072, 0x0FFFFFFF, 0x10000000, 976773168, 5860533168, 1 << 47,
                        (1 << 64) - 1, rng.randrange(1 << 48), rng.randrange(1 << 64)))
    for i in range(4):
        words[100 + i] = (lba48 >> (16 * i)) & 0xFFFF
    # logical sector size: 106 (bit 12 says 117-118 hold words per logical sector), 117-118
    words[106] = pick((0x4000, 0x5000, 0x6003, 0x7003, 0x1000, 0xD000, 0x0000, 0xFFFF))
    wps = rng.choice((256, 2048, 4096, 260, 0, 1, 0xFFFFFFFF, rng.randrange(1 << 32)))
    words[117], words[118] = wps & 0xFFFF, wps >> 16
    block = bytearray(struct.pack("<256H", *words))
    # text fields in reading order, stored exchanged as drives deliver them
    for offset, length in ((20, 20), (46, 8), (54, 40)):
        if rng.random() < 0.85:
            block[offset:offset + length] = swap_pairs(text_field(rng, length))
    return bytes(block)


# ---- the reading itself, on the figures its rules were written with ------------------------------

def block_of(words=None, texts=None):
    """A raw block: words by number, texts (reading order) by byte offset, stored exchanged."""
    w = [0] * 256
    for i, v in (words or {}).items():
        w[i] = v
    block = bytearray(struct.pack("<256H", *w))
    for offset, text in (texts or {}).items():
        block[offset:offset + len(text)] = swap_pairs(text + b"\0" * (len(text) % 2))
    return bytes(block)


def lba_words(n):
    return {60: n & 0xFFFF, 61: n >> 16}


SELF_CASES = (
    # (label, block, raw type, {field: expected})
    ("geometry below the LBA limit", block_of({1: 16383, 3: 16, 6: 63, **lba_words(16515071)}), False,
     {"Capacity": 8455200768, "LBASectors": 16515071}),
    ("LBA at the limit", block_of({1: 16383, 3: 16, 6: 63, **lba_words(16515072)}), False,
     {"Capacity": 8455716864}),
    ("40 blanks", block_of(texts={54: b" " * 40}), False, {"ModelNumber": b""}),
    ("inner blanks kept", block_of(texts={54: b"  ACME  DISK\0\0\0\0"}), False, {"ModelNumber": b"ACME  DISK"}),
    ("bit 15 wins over bit 7", block_of({0: 0x8080}), False, {"DeviceKind": "dkCDROM", "HasAtaConfig": True}),
    ("fixed", block_of({0: 0x0040}), False, {"DeviceKind": "dkFixed"}),
    ("no bits", block_of({0: 0x0000}), False, {"DeviceKind": "dkUnknown"}),
    ("SCSI CD/DVD", block_of({0: 0x0005}), True, {"DeviceKind": "dkCDROM", "HasAtaConfig": False}),
    ("SCSI qualifier bits", block_of({0: 0x0020}), True, {"DeviceKind": "dkUnknown"}),
    ("buffer size", block_of({21: 0x0100}), False, {"BufferSize": 131072}),
    ("stored exchanged: TS34 reads ST43", bytes(54) + b"TS34" + bytes(454), False, {"ModelNumber": b"ST43"}),
    ("capacity ignores word 5", block_of({1: 100, 3: 2, 6: 10, 5: 4096}), False, {"Capacity": 2000 * 512}),
    ("CompactFlash (the project's rule)", block_of({0: 0x848A}), False, {"DeviceKind": "dkRemovable"}),
    ("4 TB through the 48-bit count (the project's rule)",
     block_of({83: 0x4400, 100: 0xBEB0, 101: 0xD1C0, 102: 1, **lba_words(0x0FFFFFFF)}), False,
     {"Capacity": 7814037168 * 512, "LBASectors": 0x0FFFFFFF}),
)


def self_check():
    failures = 0
    for label, block, raw_type, want in SELF_CASES:
        got = identify.decode_buffer(identify.swap_text_words(block), raw_type) if raw_type else identify.decode(block)
        for k, v in want.items():
            if got[k] != v:
                failures += 1
                print("identify.py, %s: %s is %r, not %r" % (label, k, got[k], v))
    return failures


# ---- the library's side ----------------------------------------------------------------------------

def run_driver(driver, blocks, raw_type=False):
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(b"".join(blocks))
        path = f.name
    try:
        out = subprocess.run([driver] + (["--raw-type"] if raw_type else []) + [path], check=True, capture_output=True).stdout.decode("ascii")
    finally:
        os.unlink(path)
    results = []
    for line in out.splitlines():
        cells = line.split("\t")
        if cells[0] == "error":
            results.append({"error": cells[1]})
            continue
        r = {}
        for name, cell in zip(FIELDS, cells):
            if name in TEXTS:
                r[name] = b"" if cell == "-" else bytes.fromhex(cell)
            elif name == "DeviceKind":
                r[name] = cell
            elif name == "HasAtaConfig":
                r[name] = cell == "1"
            else:
                r[name] = int(cell)
        results.append(r)
    return results


def run_vor(vor, blocks):
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "block.bin")
        for block in blocks:
            with open(path, "wb") as f:
                f.write(block)
            p = subprocess.run([vor, "hddinfo", "--from-file", path, "--json"], capture_output=True)
            if p.returncode != 0:
                results.append({"error": p.stderr.decode("utf-8", "replace").strip()})
                continue
            results.append(json.loads(p.stdout.decode("utf-8")))
    return results


def expected_for(block, as_json, raw_type=False):
    e = identify.decode_buffer(block, raw_type=True) if raw_type else identify.decode(block)
    if as_json:
        for name in TEXTS:
            e[name] = e[name].decode("utf-8", "replace")
    return e


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver")
    ap.add_argument("--vor")
    ap.add_argument("--blocks", action="append", default=[])
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=20261212)
    ap.add_argument("--show", type=int, default=10)
    args = ap.parse_args()
    if self_check():
        return 1
    tool = args.driver or args.vor
    if not tool or not os.path.exists(tool):
        print("no decoder to compare with", file=sys.stderr)
        return 77

    names, blocks = [], []
    for d in args.blocks:
        for path in sorted(glob.glob(os.path.join(d, "**", "*.bin"), recursive=True)):
            with open(path, "rb") as f:
                data = f.read()
            if len(data) == 512:
                names.append(os.path.relpath(path, d))
                blocks.append(data)
    rng = random.Random(args.seed)
    for i in range(args.count):
        names.append("generated #%d" % i)
        blocks.append(generated_block(rng))

    as_json = args.driver is None
    runs = [(False, names, blocks, run_vor(args.vor, blocks) if as_json else run_driver(args.driver, blocks))]
    if not as_json:
        # The same generated blocks once more as buffers whose word 0 is a SCSI device type, with word
        # 0 drawn mostly from the small values those methods store.
        raw_blocks = [struct.pack("<H", rng.choice(SCSI_TYPES) if rng.random() < 0.8 else rng.randrange(0x10000))
                      + b[2:] for b in blocks[len(blocks) - args.count:]]
        raw_names = ["raw-type " + n for n in names[len(names) - args.count:]]
        runs.append((True, raw_names, raw_blocks, run_driver(args.driver, raw_blocks, raw_type=True)))
    bad = 0
    per_field = {}
    for raw_type, names, blocks, got in runs:
        if len(got) != len(blocks):
            print("decoder gave %d results for %d blocks" % (len(got), len(blocks)))
            return 1
        bad += compare(names, blocks, got, as_json, raw_type, per_field, args.show)
    for k, n in sorted(per_field.items()):
        print("%-16s differs in %d blocks" % (k, n))
    print("%d blocks compared, %d mismatching" % (sum(len(r[2]) for r in runs), bad))
    return 1 if bad else 0


def compare(names, blocks, got, as_json, raw_type, per_field, show):
    bad = 0
    for name, block, g in zip(names, blocks, got):
        e = expected_for(block, as_json, raw_type)
        diffs = [(k, e[k], g.get(k)) for k in FIELDS if e[k] != g.get(k)]
        if diffs:
            bad += 1
            first = False
            for k, _, _ in diffs:
                per_field[k] = per_field.get(k, 0) + 1
                first = first or per_field[k] <= show
            if first:
                print("%s: word0=%04x" % (name, identify.word(block, 0)))
                for k, want, have in diffs:
                    print("  %-16s python %r  library %r" % (k, want, have))
                if "error" in g:
                    print("  library error: %s" % g["error"])
    return bad


if __name__ == "__main__":
    sys.exit(main())

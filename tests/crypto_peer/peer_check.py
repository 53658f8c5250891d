#!/usr/bin/env python3
"""Compares the library's payload encryption (through payload_driver) with payload.py, byte for
byte and in both directions, over a table of payload sizes, methods, compression flags and key
texts, and over hand-made wire inputs for the unpacking side.

usage: peer_check.py <payload_driver> [-v]
Exit codes: 0 all agree, 1 a mismatch, 77 pycryptodome is missing (test skipped).
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import payload as py
except ImportError as e:
    print("skipped: %s (install python3-pycryptodome)" % e)
    sys.exit(77)

METHODS = (py.NONE, py.DES3T, py.BLOWFISH, py.TWOFISH, py.RIJNDAEL)
BLOCK = {py.NONE: 16, py.DES3T: 24, py.BLOWFISH: 8, py.TWOFISH: 16, py.RIJNDAEL: 16}

# Key texts and what they mean: short, long (cut to each cipher's largest key), odd digit
# counts, lower case, separators (fewer decoded bytes than the text length announces, zero-filled),
# '$' restarting the pairing, 'X' counting as the digit 16, and the key sizes 16/20/24/32 bytes.
KEYS = [
    "",
    "00112233",
    "0123456789ABCDEFFEDCBA9876543210" * 4,
    "ABC",
    "123456789",
    "a7c3e19b5d2f4806",
    "A7 C3-E1:9B",
    "(A7,C3)[E1;9B]{5D/2F}\t\"48\"'06'\r\n",
    "DEAD$BEEF",
    "$0011$2233",
    "0xA1B2",
    "AXXA",
    "0A1Bh",
    "0123456789abcdef0123456789ABCDEF",
    "0123456789abcdef0123456789ABCDEF01234567",
    "0123456789abcdef0123456789ABCDEF0123456789abcdef",
    "AB",
    "A1B2",
    "A1B2C3",
    "--",
]
BAD_KEYS = ["GG", "A7C3\x01", "A7C3==", "A7\u00e9C3", "A7C3g"]


class Driver:
    def __init__(self, exe, tmp):
        self.exe = exe
        self.tmp = tmp
        self.n = 0

    def _run(self, args, data, skip=0, prefix=0):
        self.n += 1
        src = os.path.join(self.tmp, "in%d" % self.n)
        dst = os.path.join(self.tmp, "out%d" % self.n)
        with open(src, "wb") as f:
            f.write(data)
        cmd = [self.exe, "--skip", str(skip), "--prefix", str(prefix)] + args + [src, dst]
        r = subprocess.run(cmd, capture_output=True, timeout=60)
        if r.returncode == 2:  # the library raised
            return None, r.stderr.decode("utf-8", "replace").strip()
        if r.returncode != 0:  # a crash or a foreign exception is never an agreement
            return None, "UNEXPECTED exit %d: %s" % (r.returncode, r.stderr.decode("utf-8", "replace").strip())
        with open(dst, "rb") as f:
            out = f.read()
        os.remove(src)
        os.remove(dst)
        return out, None

    def pack(self, data, key, compress, method, skip=0, prefix=0):
        return self._run(["pack", str(method), key, "1" if compress else "0"], data, skip, prefix)

    def unpack(self, data, key, skip=0, prefix=0):
        return self._run(["unpack", key], data, skip, prefix)


def py_call(fn, *args):
    try:
        return fn(*args), None
    except py.PayloadError as e:
        return None, str(e)


def make_payload(n, seed):
    rnd = random.Random(seed)
    if seed % 2:
        return rnd.randbytes(n)
    words = [b"RO107", b"GetCustomer", b"ALFKI", b"\x00\x00\x00", b"request", b"#"]
    out = bytearray()
    while len(out) < n:
        out += rnd.choice(words) + bytes([rnd.randrange(256)])
    return bytes(out[:n])


class Checker:
    def __init__(self, driver, verbose):
        self.d = driver
        self.verbose = verbose
        self.failures = []
        self.count = 0

    def fail(self, what, detail):
        self.failures.append("%s: %s" % (what, detail))

    def agree(self, what, ours, theirs, fixed_texts=()):
        """ours/theirs: (bytes or None, error or None). Both must succeed with the same bytes, or
        both fail; the fixed error texts must then match as well."""
        self.count += 1
        (ob, oe), (tb, te) = ours, theirs
        if oe is None and te is None:
            if ob != tb:
                i = next((k for k in range(min(len(ob), len(tb))) if ob[k] != tb[k]), min(len(ob), len(tb)))
                self.fail(what, "bytes differ (python %d, library %d bytes, first difference at %d)"
                          % (len(ob), len(tb), i))
            return ob
        if te is not None and te.startswith("UNEXPECTED"):
            self.fail(what, "library " + te)
            return None
        if oe is None or te is None:
            self.fail(what, "python %s, library %s" % ("ok" if oe is None else "fails: " + oe,
                                                      "ok" if te is None else "fails: " + te))
            return None
        for text in fixed_texts:
            if (text in oe) != (text in te):
                self.fail(what, "error texts differ: python %r, library %r" % (oe, te))
        if self.verbose:
            print("  %s: both fail (%s)" % (what, te))
        return None

    def round(self, what, data, key, compress, method):
        """Packing on both sides gives the same bytes; each side unpacks them back."""
        ours = py_call(py.pack, data, key, compress, method)
        theirs = self.d.pack(data, key, compress, method)
        packed = self.agree("pack " + what, ours, theirs, FIXED)
        if packed is None:
            return
        self.agree("unpack " + what, py_call(py.unpack, packed, key), self.d.unpack(packed, key), FIXED)
        if py_call(py.unpack, packed, key)[0] != data:
            self.fail(what, "python does not restore its own payload")


FIXED = ("Invalid response type: Newer server?", "OK, who forgot to create the cipher?",
         "Input is not a valid Hexadecimal Format.")


def run(exe, verbose):
    with tempfile.TemporaryDirectory(prefix="vor_crypto_peer") as tmp:
        c = Checker(Driver(exe, tmp), verbose)

        # Sizes around the block and the 4096-byte piece, for every method, compressed and not.
        for method in METHODS:
            b = BLOCK[method]
            for n in sorted({0, 1, b - 1, b, b + 1, 4095, 4096, 4097, 4096 + 24, 3 * 4096 + 5, 100_003}):
                for compress in (False, True):
                    data = make_payload(n, n + method)
                    c.round("m%d n%d c%d default key" % (method, n, compress), data, "", compress, method)

        # Key texts, for every cipher, over a payload with full blocks, a piece boundary and a tail.
        for method in METHODS[1:]:
            for key in KEYS:
                for n, compress in ((37, False), (4100, True)):
                    c.round("m%d n%d c%d key %r" % (method, n, compress, key),
                            make_payload(n, 7), key, compress, method)
            for key in BAD_KEYS:
                c.round("m%d key %r" % (method, key), b"payload", key, False, method)
        # A key whose text length announces no bytes at all.
        for method in METHODS[1:]:
            for key in ("$", "X", "-"):
                c.round("m%d key %r" % (method, key), make_payload(50, 3), key, False, method)

        # A receiver with another key gets other bytes, the same on both sides.
        for method in METHODS[1:]:
            packed = py.pack(make_payload(300, 5), "00112233", True, method)
            c.agree("wrong key m%d" % method, py_call(py.unpack, packed, "44556677"),
                    c.d.unpack(packed, "44556677"), FIXED)
            packed = py.pack(make_payload(300, 5), "00112233", False, method)
            c.agree("wrong key m%d, not compressed" % method, py_call(py.unpack, packed, "44556677"),
                    c.d.unpack(packed, "44556677"), FIXED)

        # Streams that do not start at 0: packing reads from the source's position, unpacking too,
        # and both append at the destination's position.
        for method in METHODS:
            for compress in (False, True):
                data = make_payload(5000, 13)
                for skip in (1, 4096, 5000):
                    what = "m%d c%d from %d, 3 bytes before" % (method, compress, skip)
                    ours = py_call(py.pack, data, "", compress, method, skip)
                    ours = (b"PPP" + ours[0] if ours[0] is not None else None, ours[1])
                    packed = c.agree("pack " + what, ours, c.d.pack(data, "", compress, method, skip, 3), FIXED)
                    if packed is None:
                        continue
                    wire_in = b"junk" + packed[3:]
                    ours = py_call(py.unpack, wire_in, "", 4)
                    ours = (b"PP" + ours[0] if ours[0] is not None else None, ours[1])
                    c.agree("unpack " + what, ours, c.d.unpack(wire_in, "", 4, 2), FIXED)

        # Hand-made wire inputs for the unpacking side.
        body = make_payload(500, 11)
        z = struct.pack("<I", len(body)) + zlib.compress(body, 9)
        enc4 = py.xor_chain(py.cipher_for(4, ""), body, False)
        enc4z = py.xor_chain(py.cipher_for(4, ""), z, False)

        def hdr(flags, method=None):
            return b"rorocks" + struct.pack("<I", flags) + (b"" if method is None else struct.pack("<I", method))

        wire = [
            ("empty", b""),
            ("plain", b"RO107 plain reply"),
            ("short non-marker", b"roro"),
            ("marker only", b"rorocks"),
            ("marker and 2 flag bytes", b"rorocks\x00\x00"),
            ("flags 0 with body", hdr(0) + body),
            ("flags 0 without body", hdr(0)),
            ("flags 4", hdr(4) + body),
            ("flags 0x80000001", hdr(0x80000001) + z),
            ("flags 2 method 4", hdr(2, 4) + enc4),
            ("flags 2 method 260", hdr(2, 260) + enc4),
            ("flags 2 method 256", hdr(2, 256) + body),
            ("flags 3 method 256", hdr(3, 256) + z),
            ("flags 3 method 4", hdr(3, 4) + enc4z),
            ("flags 3 method 0x55555504", hdr(3, 0x55555504) + enc4z),
            ("flags 2 method 5", hdr(2, 5) + body),
            ("flags 2 method 255", hdr(2, 255) + body),
            ("flags 2 method 4 no body", hdr(2, 4)),
            ("flags 2 short method", hdr(2) + b"\x04\x00"),
            ("flags 1", hdr(1) + z),
            ("flags 1 without body", hdr(1)),
            ("flags 3 method 4 without body", hdr(3, 4)),
            ("flags 1 trailing bytes", hdr(1) + z + b"trailing"),
            ("flags 1 length too large", hdr(1) + struct.pack("<I", len(body) + 1) + z[4:]),
            ("flags 1 length smaller", hdr(1) + struct.pack("<I", 100) + z[4:]),
            ("flags 1 length 0", hdr(1) + struct.pack("<I", 0) + z[4:]),
            ("flags 1 truncated zlib", hdr(1) + z[:len(z) // 2]),
            ("flags 1 corrupt zlib", hdr(1) + z[:4] + b"\x78\x9c\xff\xff\xff\xff" + z[10:]),
            ("flags 1 only 3 length bytes", hdr(1) + z[:3]),
            ("flags 1 length and nothing", hdr(1) + z[:4]),
            ("flags 2 method 1 one byte", hdr(2, 1) + b"\x42"),
        ]
        for name, data in wire:
            c.agree("wire " + name, py_call(py.unpack, data, ""), c.d.unpack(data, ""), FIXED)

        for f in c.failures:
            print("MISMATCH " + f)
        print("%d comparisons, %d mismatches" % (c.count, len(c.failures)))
        return 1 if c.failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(64)
    sys.exit(run(sys.argv[1], "-v" in sys.argv[2:]))

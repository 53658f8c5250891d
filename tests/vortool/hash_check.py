"""Compares `vor hash` with other implementations on files of many lengths (random content) and on
standard input: Python's hashlib (md5, sha1, ripemd160 and md4 where the OpenSSL under it still
offers them), pycryptodome's MD4 and the rhash program (Snefru, Tiger, MD4, RIPEMD-160; each when
installed), md5sum and sha1sum, zlib's crc32, crcmod's CRC-16 catalogue (when installed) and a
plain reading of the XOR checksums.

    hash_check.py VOR [--seed N] [-v]

Exit 0 when everything agrees, 1 with the differences listed otherwise.
"""

import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib


def hashlib_oracle(name):
    try:
        hashlib.new(name, b"")
    except ValueError:
        return None
    return lambda data: hashlib.new(name, data).hexdigest()


def cryptodome_oracle(name):
    for package in ("Cryptodome", "Crypto"):
        try:
            module = __import__(package + ".Hash." + name, fromlist=[name])
        except ImportError:
            continue
        return lambda data: module.new(data).hexdigest()
    return None


def tool_oracle(tool):
    path = shutil.which(tool)
    if not path:
        return None

    def run(data):
        out = subprocess.run([path], input=data, stdout=subprocess.PIPE, check=True).stdout
        return out.split()[0].decode()

    return run


def rhash_oracle(name):
    path = shutil.which("rhash")
    if not path:
        return None

    def run(data):
        fmt = "%x{" + name + "}"
        return subprocess.run([path, "-p", fmt, "-"], input=data, stdout=subprocess.PIPE, check=True).stdout.decode().strip()

    return run


def crcmod_oracle(name):
    try:
        import crcmod.predefined
    except ImportError:
        return None
    fn = crcmod.predefined.mkCrcFun(name)
    return lambda data: "%04x" % fn(data)


def xor_oracle(width):
    def run(data):
        parity = bytearray(width)
        for i, b in enumerate(data):
            parity[i % width] ^= b
        return parity.hex()

    return run


# Each algorithm of `vor hash` with the implementations that can check it.
ORACLES = {
    "md5": [("hashlib", hashlib_oracle("md5")), ("md5sum", tool_oracle("md5sum"))],
    "snefru": [("rhash", rhash_oracle("snefru256"))],
    "tiger": [("rhash", rhash_oracle("tiger"))],
    "sha1": [("hashlib", hashlib_oracle("sha1")), ("sha1sum", tool_oracle("sha1sum"))],
    "ripemd160": [("hashlib", hashlib_oracle("ripemd160")), ("rhash", rhash_oracle("ripemd160"))],
    "md4": [("hashlib", hashlib_oracle("md4")), ("pycryptodome", cryptodome_oracle("MD4")), ("rhash", rhash_oracle("md4"))],
    "crc32": [("zlib", lambda data: "%08x" % (zlib.crc32(data) & 0xFFFFFFFF))],
    # CRC-16/ARC and CRC-16/IBM-3740 under crcmod's names.
    "crc16-standard": [("crcmod crc-16", crcmod_oracle("crc-16"))],
    "crc16-ccitt": [("crcmod crc-ccitt-false", crcmod_oracle("crc-ccitt-false"))],
    "xor16": [("column parity", xor_oracle(2))],
    "xor32": [("column parity", xor_oracle(4))],
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vor")
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("-v", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)

    lengths = [0, 1, 2, 3, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000, 4095, 4096, 4097, 65536, 300001]
    lengths += [rng.randrange(0, 1000) for _ in range(6)]
    failures, checks, unavailable = [], 0, []
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for n in lengths:
            data = bytes(rng.getrandbits(8) for _ in range(n))
            path = os.path.join(tmp, "data%d.bin" % len(files))
            with open(path, "wb") as f:
                f.write(data)
            files.append((path, data))
        for algorithm, oracles in ORACLES.items():
            for oracle_name, oracle in oracles:
                if oracle is None:
                    unavailable.append("%s (%s)" % (algorithm, oracle_name))
                    continue
                for i, (path, data) in enumerate(files):
                    expected = oracle(data)
                    # Files by path; every third one through standard input instead.
                    if i % 3 == 2:
                        run = subprocess.run([args.vor, "hash", algorithm.upper()], input=data, capture_output=True)
                    else:
                        run = subprocess.run([args.vor, "hash", algorithm, path], capture_output=True)
                    got = run.stdout.decode().strip()
                    checks += 1
                    if run.returncode != 0 or got != expected:
                        failures.append(
                            "%s, %d bytes: %s says %s, vor hash says %s (exit %d, %s)"
                            % (algorithm, len(data), oracle_name, expected, got, run.returncode, run.stderr.decode().strip())
                        )
                    elif args.v:
                        print("ok %s %d %s" % (algorithm, len(data), got))

    run = subprocess.run([args.vor, "hash", "no-such-hash"], capture_output=True)
    checks += 1
    if run.returncode != 2 or b"md5" not in run.stderr:
        failures.append("an unknown algorithm: exit %d, %r" % (run.returncode, run.stderr))

    for f in failures:
        print("MISMATCH " + f)
    if unavailable:
        print("not available here: " + ", ".join(unavailable))
    print("%d checks, %d failed" % (checks, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

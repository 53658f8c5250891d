"""A second, independent reading of the encrypted payload format and its ciphers.

pack(payload, key_text, compress, method) -> bytes
unpack(data, key_text) -> bytes

Block ciphers: DES, Blowfish and AES come from pycryptodome (ECB, one block at a time);
Twofish is twofish.py. The chaining, the key-derived initial vector, the 4096-byte pieces,
the 24-byte triple-DES block and the key text conversion are all done here.
"""
import struct
import zlib

try:
    from Cryptodome.Cipher import AES, DES, Blowfish  # Debian's python3-pycryptodome
except ImportError:  # pragma: no cover - the pip package uses the other name
    from Crypto.Cipher import AES, DES, Blowfish

from twofish import Twofish

MARKER = b"rorocks"
DEFAULT_KEY = "A7C3E19B5D2F48066E1B93D7C4A5F0827B3E6D194C8A2F5E0D7B6C3A9E1F4285"
PIECE = 4096

NONE, DES3T, BLOWFISH, TWOFISH, RIJNDAEL = 0, 1, 2, 3, 4


class PayloadError(Exception):
    """A failure with the text the library reports."""


# ---------------------------------------------------------------- key text

_DIGITS = "0123456789ABCDEFX$"
_VALID = set(_DIGITS + "abcdefhHx \t\n\r()[]{},;:-_/\\*+\"'")


def key_text_to_bytes(text):
    if any(ch not in _VALID for ch in text):
        raise PayloadError("Input is not a valid Hexadecimal Format.")
    out = bytearray()
    high = None
    restarted = False
    for ch in text:
        v = _DIGITS.find(ch.upper())
        if v < 0:
            continue
        if v == 17:  # '$'
            if not restarted:
                restarted = True
                out.clear()
                high = None
            continue
        if high is None:
            high = v
        else:
            out.append(((high * 16) & 0xFF) | v)
            high = None
    return bytes(out)


def key_bytes(text, largest):
    if text == "":
        text = DEFAULT_KEY
    size = min(largest, len(text) // 2)
    raw = key_text_to_bytes(text)[:size]
    return raw + bytes(size - len(raw))


# ---------------------------------------------------------------- block ciphers

def _pad_to(key, sizes):
    for s in sizes:
        if len(key) <= s:
            return key + bytes(s - len(key))
    return key[:sizes[-1]]


class _TripleDes24:
    """Three DES blocks side by side, three stages, with bytes 4-7 and 8-11 exchanged
    between stages."""
    block_size = 24
    largest_key = 24

    def __init__(self, key):
        key = key + bytes(24 - len(key))
        self.k = [DES.new(key[i:i + 8], DES.MODE_ECB) for i in (0, 8, 16)]

    @staticmethod
    def _swap(b):
        return b[0:4] + b[8:12] + b[4:8] + b[12:24]

    def encrypt(self, b):
        b = self.k[0].encrypt(b)
        b = self.k[1].decrypt(self._swap(b))
        return self.k[2].encrypt(self._swap(b))

    def decrypt(self, b):
        b = self.k[2].decrypt(b)
        b = self.k[1].encrypt(self._swap(b))
        return self.k[0].decrypt(self._swap(b))


class _Blowfish:
    block_size = 8
    largest_key = 56

    def __init__(self, key):
        if not key:
            key = b"\x00"  # nothing to cycle: the P-array is left as it is, as with zero bytes
        # The key schedule cycles the key bytes over 72 bytes; repeating a short key to
        # 4 or 6 bytes gives the same cycle and suits pycryptodome's lower limit.
        while len(key) < 4:
            key = key * 2
        self.c = Blowfish.new(key, Blowfish.MODE_ECB)

    def encrypt(self, b):
        return self.c.encrypt(b)

    def decrypt(self, b):
        return self.c.decrypt(b)


class _Twofish:
    block_size = 16
    largest_key = 32

    def __init__(self, key):
        self.c = Twofish(_pad_to(key, (16, 24, 32)))

    def encrypt(self, b):
        return self.c.encrypt(b)

    def decrypt(self, b):
        return self.c.decrypt(b)


class _Rijndael:
    block_size = 16
    largest_key = 32

    def __init__(self, key):
        self.c = AES.new(_pad_to(key, (16, 24, 32)), AES.MODE_ECB)

    def encrypt(self, b):
        return self.c.encrypt(b)

    def decrypt(self, b):
        return self.c.decrypt(b)


CIPHERS = {DES3T: _TripleDes24, BLOWFISH: _Blowfish, TWOFISH: _Twofish, RIJNDAEL: _Rijndael}


def cipher_for(method, key_text):
    cls = CIPHERS.get(method)
    if cls is None:
        raise PayloadError("OK, who forgot to create the cipher?")
    return cls(key_bytes(key_text, cls.largest_key))


# ---------------------------------------------------------------- chaining (mode 0)

def _xor(a, b):
    n = min(len(a), len(b))
    return (int.from_bytes(a[:n], "little") ^ int.from_bytes(b[:n], "little")).to_bytes(n, "little")


def xor_chain(cipher, data, decode):
    n = cipher.block_size
    fb = cipher.encrypt(b"\xff" * n)  # initial vector
    out = bytearray()
    for p0 in range(0, len(data), PIECE):
        piece = data[p0:p0 + PIECE]
        full = len(piece) - len(piece) % n
        for i in range(0, full, n):
            blk = piece[i:i + n]
            if decode:
                out += _xor(cipher.decrypt(blk), fb)
                fb = _xor(blk, fb)
            else:
                c = cipher.encrypt(_xor(blk, fb))
                out += c
                fb = _xor(c, fb)
        if full < len(piece):
            s = cipher.encrypt(fb)
            out += _xor(piece[full:], s)
            fb = _xor(fb, s)
    return bytes(out)


# ---------------------------------------------------------------- payload

def pack(payload, key_text="", compress=False, method=NONE, start=0):
    """Encodes payload[start:]. Only an empty payload as a whole writes nothing; a start at the
    end still writes the header. The length announced before a compressed body is that of the
    bytes actually compressed."""
    if not payload:
        return b""
    payload = payload[start:]
    if not compress and method == NONE:
        return bytes(payload)
    head = MARKER + struct.pack("<I", (1 if compress else 0) | (2 if method else 0))
    if method:
        head += struct.pack("<I", method)
    body = bytes(payload)
    if compress:
        body = struct.pack("<I", len(payload)) + zlib.compress(body, 9)
    if method:
        body = xor_chain(cipher_for(method, key_text), body, decode=False)
    return head + body


def unpack(data, key_text="", start=0):
    data = data[start:]
    if data[:7] != MARKER:
        return bytes(data)
    if len(data) < 11:
        raise PayloadError("stream read error")
    flags = struct.unpack_from("<I", data, 7)[0]
    if flags & ~3:
        raise PayloadError("Invalid response type: Newer server?")
    pos = 11
    method = 0
    if flags & 2:
        if len(data) < 15:
            raise PayloadError("stream read error")
        method = data[15 - 4]
        pos = 15
    body = data[pos:]
    if not body:
        return b""
    if method:
        body = xor_chain(cipher_for(method, key_text), body, decode=True)
    if flags & 1:
        if len(body) < 4:
            raise PayloadError("stream read error")
        length = struct.unpack_from("<I", body)[0]
        d = zlib.decompressobj()
        try:
            out = d.decompress(body[4:], length) if length else b""
        except zlib.error as e:
            raise PayloadError("zlib: %s" % e)
        if len(out) < length:
            raise PayloadError("stream read error")
        return out
    return body

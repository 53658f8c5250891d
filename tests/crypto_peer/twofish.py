"""Twofish block cipher (128-bit block; 128-, 192- and 256-bit keys), written from the
algorithm's published definition. Slow but plain; good enough for a reference peer."""

_Q0_T = (
    (0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4),
    (0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD),
    (0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1),
    (0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA),
)
_Q1_T = (
    (0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5),
    (0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8),
    (0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF),
    (0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA),
)


def _ror4(x, n):
    return ((x >> n) | (x << (4 - n))) & 0xF


def _make_q(t):
    q = []
    for x in range(256):
        a0, b0 = x >> 4, x & 0xF
        a1 = a0 ^ b0
        b1 = a0 ^ _ror4(b0, 1) ^ ((8 * a0) & 0xF)
        a2, b2 = t[0][a1], t[1][b1]
        a3 = a2 ^ b2
        b3 = a2 ^ _ror4(b2, 1) ^ ((8 * a2) & 0xF)
        a4, b4 = t[2][a3], t[3][b3]
        q.append((b4 << 4) | a4)
    return q


Q0 = _make_q(_Q0_T)
Q1 = _make_q(_Q1_T)


def _gf_mul(a, b, poly):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= poly
        b >>= 1
    return r


_MDS = ((0x01, 0xEF, 0x5B, 0x5B), (0x5B, 0xEF, 0xEF, 0x01), (0xEF, 0x5B, 0x01, 0xEF), (0xEF, 0x01, 0xEF, 0x5B))
_RS = ((0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E),
       (0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5),
       (0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19),
       (0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03))
_MDS_POLY = 0x169
_RS_POLY = 0x14D

# Column j of MDS times a byte, as a little-endian word.
_MDS_COL = [[sum(_gf_mul(_MDS[i][j], x, _MDS_POLY) << (8 * i) for i in range(4)) for x in range(256)]
            for j in range(4)]

M32 = 0xFFFFFFFF


def _rol(x, n):
    return ((x << n) | (x >> (32 - n))) & M32


def _ror(x, n):
    return ((x >> n) | (x << (32 - n))) & M32


def _byte(w, i):
    return (w >> (8 * i)) & 0xFF


# Order of the q permutations per input byte, outermost stage (k = 4) first.
_QORDER = (
    (Q1, Q0, Q0, Q1),  # stage with L3 (k = 4)
    (Q1, Q1, Q0, Q0),  # stage with L2 (k >= 3)
    (Q0, Q1, Q0, Q1),  # stage with L1
    (Q0, Q0, Q1, Q1),  # stage with L0
    (Q1, Q0, Q1, Q0),  # final
)


def _h_byte(j, x, L):
    k = len(L)
    if k == 4:
        x = _QORDER[0][j][x] ^ _byte(L[3], j)
    if k >= 3:
        x = _QORDER[1][j][x] ^ _byte(L[2], j)
    x = _QORDER[2][j][x] ^ _byte(L[1], j)
    x = _QORDER[3][j][x] ^ _byte(L[0], j)
    return _QORDER[4][j][x]


def _h(X, L):
    r = 0
    for j in range(4):
        r ^= _MDS_COL[j][_h_byte(j, _byte(X, j), L)]
    return r


class Twofish:
    block_size = 16

    def __init__(self, key):
        n = len(key)
        if n not in (16, 24, 32):
            raise ValueError("Twofish key must have 16, 24 or 32 bytes")
        k = n // 8
        words = [int.from_bytes(key[4 * i:4 * i + 4], "little") for i in range(2 * k)]
        me, mo = words[0::2], words[1::2]
        s = []
        for i in range(k):
            m = key[8 * i:8 * i + 8]
            v = 0
            for r in range(4):
                acc = 0
                for c in range(8):
                    acc ^= _gf_mul(_RS[r][c], m[c], _RS_POLY)
                v |= acc << (8 * r)
            s.append(v)
        s.reverse()
        rho = 0x01010101
        self.K = []
        for i in range(20):
            a = _h((2 * i * rho) & M32, me)
            b = _rol(_h(((2 * i + 1) * rho) & M32, mo), 8)
            self.K.append((a + b) & M32)
            self.K.append(_rol((a + 2 * b) & M32, 9))
        # Key-dependent g as four table look-ups.
        self.T = [[_MDS_COL[j][_h_byte(j, x, s)] for x in range(256)] for j in range(4)]

    def _g(self, x):
        T = self.T
        return T[0][x & 0xFF] ^ T[1][(x >> 8) & 0xFF] ^ T[2][(x >> 16) & 0xFF] ^ T[3][x >> 24]

    def encrypt(self, block):
        K = self.K
        w = [int.from_bytes(block[4 * i:4 * i + 4], "little") ^ K[i] for i in range(4)]
        a, b, c, d = w
        for r in range(16):
            t0 = self._g(a)
            t1 = self._g(_rol(b, 8))
            f0 = (t0 + t1 + K[2 * r + 8]) & M32
            f1 = (t0 + 2 * t1 + K[2 * r + 9]) & M32
            c = _ror(c ^ f0, 1)
            d = _rol(d, 1) ^ f1
            a, b, c, d = c, d, a, b
        out = (c ^ K[4], d ^ K[5], a ^ K[6], b ^ K[7])
        return b"".join(x.to_bytes(4, "little") for x in out)

    def decrypt(self, block):
        K = self.K
        o = [int.from_bytes(block[4 * i:4 * i + 4], "little") for i in range(4)]
        a, b, c, d = o[2] ^ K[6], o[3] ^ K[7], o[0] ^ K[4], o[1] ^ K[5]
        for r in range(15, -1, -1):
            a, b, c, d = c, d, a, b
            t0 = self._g(a)
            t1 = self._g(_rol(b, 8))
            f0 = (t0 + t1 + K[2 * r + 8]) & M32
            f1 = (t0 + 2 * t1 + K[2 * r + 9]) & M32
            c = _rol(c, 1) ^ f0
            d = _ror(d ^ f1, 1)
        out = (a ^ K[0], b ^ K[1], c ^ K[2], d ^ K[3])
        return b"".join(x.to_bytes(4, "little") for x in out)

"""A small, separate implementation of the binary message format and its value encoding.

It exists to talk to our C++ library from the outside: it encodes requests and decodes replies
byte by byte without sharing a line of code with vor/, so a misreading of the format on either
side shows up as a disagreement. Standard library only (plus zlib).

Values are written with a Writer and read with a Reader; the message layer wraps a body in the
28-byte header (optionally compressing it) and unwraps replies; the transports move one message
as an HTTP post or as one length-prefixed TCP frame.
"""

import http.client
import socket
import struct
import uuid
import zlib

SIGNATURE = b"RO107"
HEADER_SIZE = 28
MSG_REQUEST = 0
MSG_EXCEPTION = 1
MSG_EVENT = 2
MIN_SIZE_FOR_COMPRESSION = 4096
CONTENT_TYPE = "application/binary"
USER_AGENT = "VorIrudore SDK"

# Variant type codes.
V_EMPTY, V_NULL, V_I2, V_I4, V_R4, V_R8, V_CY, V_DATE, V_OLESTR = 0, 1, 2, 3, 4, 5, 6, 7, 8
V_DISPATCH, V_ERROR, V_BOOL, V_VARIANT = 9, 10, 11, 12
V_I1, V_UI1, V_UI2, V_UI4, V_I8 = 16, 17, 18, 19, 20
V_STRING, V_USTRING = 256, 258
V_ARRAY = 0x2000
V_BYTEARRAY = V_ARRAY | V_UI1
DISP_E_PARAMNOTFOUND = -2147352572  # 0x80020004 as a signed 32-bit value

_SCALAR_FORMATS = {V_I2: "<h", V_I4: "<i", V_R4: "<f", V_R8: "<d", V_CY: "<q", V_DATE: "<d",
                   V_I1: "<b", V_UI1: "<B", V_UI2: "<H", V_UI4: "<I", V_I8: "<q"}


class WireError(Exception):
    pass


class Variant:
    """A variant value: its type code and a Python value.

    Scalars hold ints/floats (currency as its scaled 64-bit integer), strings hold str (bytes for
    the ANSI code), arrays hold (low bound, [element values]) and byte arrays bytes; the elements
    of an array of variants are Variant objects.
    """

    __slots__ = ("code", "value")

    def __init__(self, code, value=None):
        self.code = code
        self.value = value

    def __eq__(self, other):
        return isinstance(other, Variant) and (self.code, self.value) == (other.code, other.value)

    def __repr__(self):
        return "Variant(%d, %r)" % (self.code, self.value)


class Decimal16:
    """The 16 raw bytes of a decimal: 96-bit magnitude, then flags (scale in bits 16-23, sign 31)."""

    __slots__ = ("raw",)

    def __init__(self, raw):
        if len(raw) != 16:
            raise WireError("a decimal is 16 bytes")
        self.raw = bytes(raw)

    @classmethod
    def from_text(cls, text, separator="."):
        magnitude, digits, sep_at, negative = 0, 0, None, False
        if not text:
            raise WireError("Cannot convert empty string to decimal value")
        for ch in text:
            if ch == "-":
                negative = True
            elif "0" <= ch <= "9":
                magnitude = magnitude * 10 + (ord(ch) - 48)
                digits += 1
            elif ch == separator and sep_at is None:
                sep_at = digits
        scale = digits - sep_at if sep_at is not None else 0
        flags = (scale << 16) | (0x80000000 if negative else 0)
        lo = magnitude & 0xFFFFFFFF
        mid = (magnitude >> 32) & 0xFFFFFFFF
        hi = (magnitude >> 64) & 0xFFFFFFFF
        return cls(struct.pack("<IIII", lo, mid, hi, flags))

    def magnitude(self):
        lo, mid, hi, _ = struct.unpack("<IIII", self.raw)
        return lo | (mid << 32) | (hi << 64)

    def scale(self):
        return (struct.unpack_from("<I", self.raw, 12)[0] >> 16) & 0xFF

    def negative(self):
        return bool(struct.unpack_from("<I", self.raw, 12)[0] & 0x80000000)

    def to_text(self):
        digits = str(self.magnitude())
        scale = self.scale()
        if scale:
            digits = digits.rjust(scale + 1, "0")
            digits = digits[:-scale] + "." + digits[-scale:]
        return ("-" if self.negative() else "") + digits

    def __eq__(self, other):
        return isinstance(other, Decimal16) and self.raw == other.raw

    def __repr__(self):
        return "Decimal16(%s)" % self.to_text()


def guid_to_bytes(text):
    """'{8-4-4-4-12}' text to the 16-byte memory form (first three fields little-endian)."""
    return uuid.UUID(text.strip("{}")).bytes_le


def guid_from_bytes(raw):
    return "{" + str(uuid.UUID(bytes_le=bytes(raw))).upper() + "}"


def sort_key(name):
    """Field order of structures: bytes compared with bit 5 cleared, a prefix sorts first."""
    return bytes(b & 0xDF for b in name.encode("utf-8"))


class Writer:
    def __init__(self):
        self.buf = bytearray()

    def getvalue(self):
        return bytes(self.buf)

    def raw(self, data):
        self.buf += data

    def int8(self, v):
        self.buf += struct.pack("<b", v)

    def uint8(self, v):
        self.buf += struct.pack("<B", v)

    def int16(self, v):
        self.buf += struct.pack("<h", v)

    def int32(self, v):
        self.buf += struct.pack("<i", v)

    def uint32(self, v):
        self.buf += struct.pack("<I", v)

    def int64(self, v):
        self.buf += struct.pack("<q", v)

    def single(self, v):
        self.buf += struct.pack("<f", v)

    def double(self, v):
        self.buf += struct.pack("<d", v)

    datetime = double

    def currency(self, scaled):
        """Currency as its 64-bit integer of value x 10 000."""
        self.int64(scaled)

    def enum(self, ordinal):
        self.int32(ordinal)

    def boolean(self, v):
        self.enum(1 if v else 0)

    def bytes_string(self, data):
        self.int32(len(data))
        self.buf += data

    def utf8(self, text):
        self.bytes_string(text.encode("utf-8"))

    def ansi(self, data):
        self.bytes_string(data if isinstance(data, bytes) else data.encode("latin-1"))

    def wide(self, text):
        data = text.encode("utf-16-le")
        self.int32(len(data) // 2)
        self.buf += data

    def guid(self, text):
        self.buf += guid_to_bytes(text)

    def decimal(self, dec):
        self.buf += dec.raw

    def binary(self, data):
        if data is None:
            self.uint8(0)
            return
        self.uint8(1)
        self.int32(len(data))
        self.buf += data

    def xml(self, text):
        self.utf8(text or "")

    def struct_value(self, class_name, write_fields):
        """A structure: presence, class name, then the fields (write_fields(writer)); None = absent."""
        if class_name is None:
            self.uint8(0)
            return
        self.uint8(1)
        self.utf8(class_name)
        write_fields(self)

    def array(self, elements, write_element):
        if elements is None:
            self.uint8(0)
            return
        self.uint8(1)
        self.int32(len(elements))
        for e in elements:
            write_element(self, e)

    def variant(self, v, element_form=False):
        code = v.code
        self.int32(code)
        if code in (V_EMPTY, V_NULL, V_ERROR):
            return
        if code == V_BOOL:
            if element_form:
                self.uint8(1 if v.value else 0)
            else:
                self.int32(1 if v.value else 0)
            return
        if code in _SCALAR_FORMATS:
            self.buf += struct.pack(_SCALAR_FORMATS[code], v.value)
            return
        if code in (V_OLESTR, V_USTRING):
            self.utf8(v.value)
            return
        if code == V_STRING:
            self.bytes_string(v.value)
            return
        if code == V_BYTEARRAY:
            self.int32(len(v.value))
            self.buf += v.value
            return
        if code & V_ARRAY:
            low, items = v.value
            self.int32(low)
            self.int32(low + len(items) - 1)
            for item in items:
                # An array of variants holds Variant items, each with its own code.
                self.variant(item if code == V_ARRAY | V_VARIANT else Variant(code & ~V_ARRAY, item),
                             element_form=True)
            return
        raise WireError("cannot write variant type %d" % code)


class Reader:
    def __init__(self, data, pos=0):
        self.data = bytes(data)
        self.pos = pos

    def remaining(self):
        return len(self.data) - self.pos

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise WireError("Stream read error (need %d bytes at %d of %d)" % (n, self.pos, len(self.data)))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def _unpack(self, fmt):
        size = struct.calcsize(fmt)
        return struct.unpack(fmt, self.take(size))[0]

    def int8(self):
        return self._unpack("<b")

    def uint8(self):
        return self._unpack("<B")

    def int16(self):
        return self._unpack("<h")

    def int32(self):
        return self._unpack("<i")

    def uint32(self):
        return self._unpack("<I")

    def int64(self):
        return self._unpack("<q")

    def single(self):
        return self._unpack("<f")

    def double(self):
        return self._unpack("<d")

    datetime = double

    def currency(self):
        return self.int64()

    def enum(self):
        return self.int32()

    def boolean(self):
        v = self.enum()
        if v not in (0, 1):
            raise WireError("Boolean ordinal %d" % v)
        return v == 1

    def bytes_string(self, max_len=-1):
        n = self.int32()
        if (max_len >= 0 and n > max_len) or n > len(self.data):
            raise WireError('Stream read error: Invalid string length "%d"' % n)
        if n <= 0:
            return b""
        return self.take(n)

    def utf8(self, max_len=-1):
        return self.bytes_string(max_len).decode("utf-8")

    def ansi(self):
        return self.bytes_string()

    def wide(self):
        n = self.int32()
        if 2 * n > len(self.data):
            raise WireError('Stream read error: Invalid string length "%d"' % n)
        if n <= 0:
            return ""
        return self.take(2 * n).decode("utf-16-le")

    def guid(self):
        return guid_from_bytes(self.take(16))

    def decimal(self):
        return Decimal16(self.take(16))

    def binary(self):
        if self.presence() == 0:
            return None
        n = self.int32()
        if n > len(self.data):
            raise WireError('Stream read error: Invalid string length "%d"' % n)
        return self.take(n)

    def xml(self):
        return self.utf8()

    def presence(self):
        b = self.uint8()
        if b not in (0, 1):
            raise WireError("presence byte %d at %d" % (b, self.pos - 1))
        return b

    def struct_value(self, read_fields, expected_classes):
        if self.presence() == 0:
            return None
        name = self.utf8(256)
        if name.lower() not in [c.lower() for c in expected_classes]:
            raise WireError('Unknown class "%s" found in stream.' % name)
        return name, read_fields(self)

    def array(self, read_element):
        if self.presence() == 0:
            return None
        n = self.int32()
        if n < 0 or n > len(self.data):
            raise WireError("array count %d" % n)
        return [read_element(self) for _ in range(n)]

    def variant(self, element_form=False):
        code = self.int32()
        if code in (V_EMPTY, V_NULL):
            return Variant(code)
        if code == V_ERROR:
            return Variant(code, DISP_E_PARAMNOTFOUND)
        if code == V_BOOL:
            if element_form:
                return Variant(code, self.uint8() != 0)
            raw = self.take(4)
            return Variant(code, raw[0] != 0)
        if code in _SCALAR_FORMATS:
            return Variant(code, self._unpack(_SCALAR_FORMATS[code]))
        if code in (V_OLESTR, V_USTRING):
            return Variant(code, self.utf8())
        if code == V_STRING:
            return Variant(code, self.bytes_string())
        if code == V_BYTEARRAY:
            n = self.int32()
            return Variant(code, self.take(n))
        if code & V_ARRAY:
            low, high = self.int32(), self.int32()
            items = [self.variant(element_form=True) for _ in range(high - low + 1)]
            if code == V_ARRAY | V_VARIANT:
                return Variant(code, (low, items))
            for it in items:
                if it.code != code & ~V_ARRAY:
                    raise WireError("array element of type %d in array of %d" % (it.code, code))
            return Variant(code, (low, [it.value for it in items]))
        raise WireError('Unsupported variant type "%d"' % code)

    def expect_end(self, what="message"):
        if self.pos != len(self.data):
            raise WireError("%d unread bytes at the end of the %s (at %d): %r"
                            % (len(self.data) - self.pos, what, self.pos, self.data[self.pos:self.pos + 32]))


# --- messages -------------------------------------------------------------------------------

def build_message(body, msg_type=MSG_REQUEST, client_id=None, compress=None,
                  min_size=MIN_SIZE_FOR_COMPRESSION):
    """Header + body; the body is deflated when compress is True, or None and it is big enough."""
    if compress is None:
        compress = len(body) >= min_size
    header = bytearray(HEADER_SIZE)
    header[0:5] = SIGNATURE
    header[5] = 1 if compress else 0
    header[6] = msg_type
    header[12:28] = guid_to_bytes(client_id) if client_id else bytes(16)
    return bytes(header) + (zlib.compress(body) if compress else body)


class Message:
    def __init__(self, msg_type, compressed, client_id, body, header):
        self.type = msg_type
        self.compressed = compressed
        self.client_id = client_id
        self.body = body
        self.header = header

    def reader(self):
        return Reader(self.body)


def parse_message(data):
    """Checks the header strictly (a peer of ours writes zeros where it writes nothing)."""
    if len(data) < HEADER_SIZE:
        raise WireError("message shorter than its header: %d bytes" % len(data))
    header = data[:HEADER_SIZE]
    if header[:5] != SIGNATURE:
        raise WireError("bad signature %r" % header[:5])
    flags, msg_type = header[5], header[6]
    if flags & ~1:
        raise WireError("flags byte 0x%02x has bits other than bit 0" % flags)
    if header[7:12] != bytes(5):
        raise WireError("reserved header bytes are not zero: %r" % header[7:12])
    if msg_type not in (MSG_REQUEST, MSG_EXCEPTION, MSG_EVENT):
        raise WireError("message type %d" % msg_type)
    body = data[HEADER_SIZE:]
    if flags & 1:
        d = zlib.decompressobj()
        inflated = d.decompress(body)
        if not d.eof:
            raise WireError("compressed body does not end its zlib stream")
        if d.unused_data:
            raise WireError("%d bytes after the zlib stream" % len(d.unused_data))
        body = inflated
    return Message(msg_type, bool(flags & 1), guid_from_bytes(header[12:28]), body, bytes(header))


def request_body(interface, operation, write_params):
    w = Writer()
    w.utf8(interface)
    w.utf8(operation)
    write_params(w)
    return w.getvalue()


class ServerException(Exception):
    def __init__(self, class_name, text, fields):
        super().__init__("%s: %s" % (class_name, text))
        self.class_name = class_name
        self.text = text
        self.fields = fields


# Fields an exception class carries after its text, as (name, reader) in field order.
EXCEPTION_FIELDS = {}


def read_exception(msg):
    r = msg.reader()
    class_name = r.utf8(256)
    text = r.bytes_string(65536)
    fields = {}
    for name, read in EXCEPTION_FIELDS.get(class_name.lower(), []):
        fields[name] = read(r)
    r.expect_end("exception reply")
    return ServerException(class_name, text, fields)


# --- transports -----------------------------------------------------------------------------

def _recv_exact(sock, n):
    out = bytearray()
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise WireError("connection closed after %d of %d bytes" % (len(out), n))
        out += chunk
    return bytes(out)


def tcp_exchange(host, port, payload, timeout=10.0):
    """One request frame, one reply frame (big-endian signed 32-bit length, then the bytes)."""
    with socket.create_connection((host, port), timeout=timeout) as s:
        s.sendall(struct.pack(">i", len(payload)) + payload)
        n = struct.unpack(">i", _recv_exact(s, 4))[0]
        if n < 0:
            raise WireError("negative reply length %d" % n)
        return _recv_exact(s, n)


def http_exchange(host, port, path, payload, timeout=10.0):
    """POST the bytes; a 2xx or a 500 reply supplies the reply bytes. Returns (status, headers, body)."""
    conn = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        conn.request("POST", path, body=payload,
                     headers={"Content-Type": CONTENT_TYPE, "User-Agent": USER_AGENT})
        resp = conn.getresponse()
        body = resp.read()
        if not (200 <= resp.status < 300 or resp.status == 500):
            raise WireError("HTTP status %d" % resp.status)
        return resp.status, dict(resp.getheaders()), body
    finally:
        conn.close()

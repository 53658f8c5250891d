"""Drives our sample server (`vor serve`) and client (`vor call`) with the Python wire peer.

1. Requests encoded by peer.py go to the server over TCP and HTTP, small and large (compressed),
   and every reply is decoded by peer.py, checked value by value and to its last byte.
2. `vor call` is pointed at a recording relay in front of the server; each request it sends is
   decoded by peer.py and its body compared byte for byte with what peer.py encodes for the same
   inputs.

Usage: run_peer.py --vor path/to/vor   (exit 0 when everything agrees)
"""

import argparse
import http.server
import json
import math
import os
import re
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer  # noqa: E402
from peer import Variant, Decimal16, Reader, Writer  # noqa: E402

IFACE = "SampleService"
CLIENT_ID = "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"
RED, GREEN, BLUE = 0, 1, 2

peer.EXCEPTION_FIELDS["esampleerror"] = [("Code", Reader.int32)]


# --- sample types --------------------------------------------------------------------------

def write_int_array(w, items):
    w.array(items, Writer.int32)


def read_int_array(r):
    return r.array(Reader.int32)


def write_person(w, p):
    """Fields in name order: Age, Born, Favorite, Name, Score, Tags."""
    if p is None:
        w.struct_value(None, None)
        return

    def fields(w):
        w.int32(p["Age"])
        w.datetime(p["Born"])
        w.enum(p["Favorite"])
        w.utf8(p["Name"])
        w.double(p["Score"])
        write_int_array(w, p["Tags"])
    w.struct_value("Person", fields)


def read_person(r):
    def fields(r):
        return {"Age": r.int32(), "Born": r.datetime(), "Favorite": r.enum(), "Name": r.utf8(),
                "Score": r.double(), "Tags": read_int_array(r)}
    got = r.struct_value(fields, ["Person"])
    if got is None:
        return None
    name, value = got
    if name != "Person":
        raise peer.WireError("class name %r" % name)
    return value


def read_person_array(r):
    return r.array(read_person)


# --- exchange ------------------------------------------------------------------------------

class Server:
    def __init__(self, vor):
        # stderr goes to a file: a pipe nobody reads could fill up and stall the server.
        self.log = tempfile.TemporaryFile("w+")
        self.proc = subprocess.Popen([vor, "serve", "--seconds", "120"], stdout=subprocess.PIPE,
                                     stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"http://([\d.]+):(\d+)(/\S*) \(HTTP\), tcp://([\d.]+):(\d+)", line)
        if not m:
            self.stop()
            raise RuntimeError("unexpected first line of vor serve: %r" % line)
        self.host = m.group(1)
        self.http_port, self.path = int(m.group(2)), m.group(3)
        self.tcp_port = int(m.group(5))

    def http_url(self):
        return "http://%s:%d%s" % (self.host, self.http_port, self.path)

    def died(self):
        """None while the server runs, else how it ended and what it said."""
        rc = self.proc.poll()
        if rc is None:
            return None
        self.log.seek(0)
        return "vor serve ended with %d: %s" % (rc, self.log.read()[-2000:])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def exchange(server, transport, payload):
    if transport == "tcp":
        return peer.tcp_exchange(server.host, server.tcp_port, payload)
    status, headers, body = peer.http_exchange(server.host, server.http_port, server.path, payload)
    return body, status


def call(server, transport, operation, write_params, compress=None, iface=IFACE):
    """Sends one request; returns (reply message, reader past the names) or raises ServerException."""
    body = peer.request_body(iface, operation, write_params)
    payload = peer.build_message(body, client_id=CLIENT_ID, compress=compress)
    got = exchange(server, transport, payload)
    status = None
    if transport == "http":
        got, status = got
    msg = peer.parse_message(got)
    if msg.type == peer.MSG_EXCEPTION:
        if transport == "http" and status != 500:
            raise peer.WireError("exception reply with HTTP status %s" % status)
        raise peer.read_exception(msg)
    if msg.type != peer.MSG_REQUEST:
        raise peer.WireError("reply type %d" % msg.type)
    if transport == "http" and status != 200:
        raise peer.WireError("reply with HTTP status %s" % status)
    r = msg.reader()
    msg.iface, msg.op = r.utf8(256), r.utf8(256)
    return msg, r


# --- cases ---------------------------------------------------------------------------------

def same_float(a, b):
    return a == b or (math.isnan(a) and math.isnan(b))


def echo(op, write, read, value, expect=None, eq=None):
    """An Echo* case: the value goes in as Value and must come back as Result."""
    return (op, lambda w: write(w, value), lambda r: read(r), value if expect is None else expect, eq)


def v(code, value=None):
    return Variant(code, value)


PERSON = {"Age": 33, "Born": 45351.5729166667, "Favorite": GREEN, "Name": "Ann \u00e9\u20ac",
          "Score": -2.5, "Tags": [7, -1, 2147483647]}
PERSON_NO_TAGS = dict(PERSON, Tags=None, Name="")

CASES = [
    ("Sum", lambda w: (w.int32(2), w.int32(40)), Reader.int32, 42, None),
    ("Sum", lambda w: (w.int32(-2147483648), w.int32(-1)), Reader.int32, 2147483647, None),
    echo("EchoInt64", Writer.int64, Reader.int64, -9007199254740993),
    echo("EchoInt64", Writer.int64, Reader.int64, 2**63 - 1),
    echo("EchoDouble", Writer.double, Reader.double, 0.1),
    echo("EchoDouble", Writer.double, Reader.double, -1e-300),
    echo("EchoDouble", Writer.double, Reader.double, float("inf")),
    echo("EchoCurrency", Writer.currency, Reader.currency, 123456),  # 12.3456
    echo("EchoCurrency", Writer.currency, Reader.currency, -(2**63)),
    echo("EchoDateTime", Writer.datetime, Reader.datetime, 45351.5729166667),
    echo("EchoDateTime", Writer.datetime, Reader.datetime, -693593.0),
    echo("EchoAnsiString", Writer.ansi, Reader.ansi, b"ansi text"),
    echo("EchoAnsiString", Writer.ansi, Reader.ansi, b""),
    echo("EchoUtf8String", Writer.utf8, Reader.utf8, "\u00e9t\u00e9 \U0001F600 \u0000 end"),
    echo("EchoUtf8String", Writer.utf8, Reader.utf8, ""),
    echo("EchoWideString", Writer.wide, Reader.wide, "\u20ac \U0001F600 wide"),
    echo("EchoWideString", Writer.wide, Reader.wide, ""),
    echo("EchoBoolean", Writer.boolean, Reader.boolean, True),
    echo("EchoBoolean", Writer.boolean, Reader.boolean, False),
    echo("EchoGuid", Writer.guid, Reader.guid, "{6D2B9C41-0E7F-4A38-B5C2-91A4E3F70D16}"),
    echo("EchoGuid", Writer.guid, Reader.guid, "{00000000-0000-0000-0000-000000000000}"),
    echo("EchoDecimal", Writer.decimal, Reader.decimal, Decimal16.from_text("-12.50")),
    echo("EchoDecimal", Writer.decimal, Reader.decimal,
         Decimal16.from_text("79228162514264337593543950335")),
    echo("EchoDecimal", Writer.decimal, Reader.decimal, Decimal16.from_text("0.0000000001")),
    echo("EchoBinary", Writer.binary, Reader.binary, b"hello\x00\xff"),
    echo("EchoBinary", Writer.binary, Reader.binary, b""),
    echo("EchoBinary", Writer.binary, Reader.binary, None),
    echo("EchoColor", Writer.enum, Reader.enum, BLUE),
    echo("EchoColor", Writer.enum, Reader.enum, RED),
    echo("EchoXml", Writer.xml, Reader.xml, '<a x="1"><b>t\u00e9</b></a>'),
    echo("EchoXml", Writer.xml, Reader.xml, ""),
    echo("EchoIntegerArray", write_int_array, read_int_array, [3, 1, -2]),
    echo("EchoIntegerArray", write_int_array, read_int_array, []),
    echo("EchoIntegerArray", write_int_array, read_int_array, None),
    echo("EchoPerson", write_person, read_person, PERSON),
    echo("EchoPerson", write_person, read_person, PERSON_NO_TAGS),
    echo("EchoPerson", write_person, read_person, None),
    ("MakePeople", lambda w: w.int32(0), read_person_array, [], None),
    ("Swap", lambda w: (w.utf8("x\u00e9"), w.utf8("")),
     lambda r: (r.utf8(), r.utf8()), ("", "x\u00e9"), None),
    ("Divide", lambda w: (w.int32(17), w.int32(5)), lambda r: (r.int32(), r.int32()), (3, 2), None),
    ("Divide", lambda w: (w.int32(-17), w.int32(5)), lambda r: (r.int32(), r.int32()), (-3, -2), None),
]

VARIANTS = [
    (v(peer.V_EMPTY), None),
    (v(peer.V_NULL), None),
    (v(peer.V_I2, -32768), None),
    (v(peer.V_I4, -123456789), None),
    (v(peer.V_R4, 1.5), None),
    (v(peer.V_R8, 0.1), None),
    (v(peer.V_CY, -123456), None),
    (v(peer.V_DATE, 45351.25), None),
    (v(peer.V_OLESTR, "ole \u20ac"), None),
    (v(peer.V_OLESTR, ""), None),
    (v(peer.V_ERROR), v(peer.V_ERROR, peer.DISP_E_PARAMNOTFOUND)),
    (v(peer.V_BOOL, True), None),
    (v(peer.V_BOOL, False), None),
    (v(peer.V_I1, -128), None),
    (v(peer.V_UI1, 255), None),
    (v(peer.V_UI2, 65535), v(peer.V_I2, -1)),   # comes back as a signed 16-bit value
    (v(peer.V_UI2, 1234), v(peer.V_I2, 1234)),
    (v(peer.V_UI4, 4294967295), None),
    (v(peer.V_I8, -(2**63)), None),
    (v(peer.V_STRING, b"ansi \xe9"), None),
    (v(peer.V_USTRING, "u \u00e9"), v(peer.V_OLESTR, "u \u00e9")),  # comes back as a wide string
    (v(peer.V_BYTEARRAY, b"\x00\x01\xfe\xff"), None),
    (v(peer.V_BYTEARRAY, b""), None),
    (v(peer.V_ARRAY | peer.V_I4, (0, [1, -2, 3])), None),
    (v(peer.V_ARRAY | peer.V_I4, (5, [9])), None),
    (v(peer.V_ARRAY | peer.V_BOOL, (0, [True, False, True])), None),
    (v(peer.V_ARRAY | peer.V_OLESTR, (0, ["a", "\u00e9", ""])), None),
    (v(peer.V_ARRAY | peer.V_R8, (-1, [0.5, -0.25])), None),
    (v(peer.V_ARRAY | peer.V_I8, (0, [2**40])), None),
    (v(peer.V_ARRAY | peer.V_CY, (0, [10000])), None),
    (v(peer.V_ARRAY | peer.V_DATE, (0, [1.5])), None),
    (v(peer.V_ARRAY | peer.V_I2, (0, [-1])), None),
    (v(peer.V_ARRAY | peer.V_VARIANT, (0, [v(peer.V_I4, 5), v(peer.V_BOOL, True), v(peer.V_OLESTR, "x"),
                                          v(peer.V_NULL), v(peer.V_ARRAY | peer.V_I4, (0, [1]))])), None),
    (v(peer.V_ARRAY | peer.V_VARIANT, (0, [])), None),
]
for value, expect in VARIANTS:
    CASES.append(echo("EchoVariant", Writer.variant, Reader.variant, value, expect))


def xml_eq(a, b):
    import xml.etree.ElementTree as ET
    if not a or not b:
        return a == b

    def canon(t):
        return ET.tostring(ET.fromstring(t.encode("utf-8")))
    return canon(a) == canon(b)


def equal(got, want, eq=None):
    if eq:
        return eq(got, want)
    if isinstance(want, float):
        return same_float(got, want)
    return got == want


class Checker:
    def __init__(self, verbose):
        self.failures = []
        self.count = 0
        self.verbose = verbose

    def check(self, label, fn):
        self.count += 1
        try:
            fn()
            if self.verbose:
                print("ok   " + label)
        except Exception as e:  # a failed check, reported with the label
            self.failures.append("%s: %s" % (label, e))
            print("FAIL %s: %s" % (label, e))
            if self.verbose:
                traceback.print_exc()


def run_case(server, transport, case, compress=None):
    op, write, read, want, eq = case
    if op == "EchoXml":
        eq = xml_eq
    msg, r = call(server, transport, op, write, compress)
    got = read(r)
    r.expect_end("reply to " + op)
    if not equal(got, want, eq):
        raise AssertionError("got %r, want %r" % (got, want))
    if msg.iface != IFACE or msg.op != op + "Response":
        raise AssertionError("reply names %r.%r" % (msg.iface, msg.op))
    return msg


def expect_exception(server, transport, op, write, cls, text, fields):
    try:
        call(server, transport, op, write)
    except peer.ServerException as e:
        if (e.class_name, e.text.decode("latin-1"), e.fields) != (cls, text, fields):
            raise AssertionError("got %s %r %r" % (e.class_name, e.text, e.fields))
        return
    raise AssertionError("no exception")


def reply_body_size(op, payload_len):
    # names + presence + count + bytes of an EchoBinary reply
    return 4 + len(IFACE) + 4 + len(op + "Response") + 1 + 4 + payload_len


def server_checks(ck, server):
    for transport in ("tcp", "http"):
        for i, case in enumerate(CASES):
            ck.check("%s %s #%d" % (transport, case[0], i), lambda c=case: run_case(server, transport, c))
        # The server must take a compressed body whatever its size.
        for i, case in enumerate(CASES[:12]):
            ck.check("%s compressed %s #%d" % (transport, case[0], i),
                     lambda c=case: run_case(server, transport, c, compress=True))
        ck.check(transport + " Ping", lambda: ping(server, transport))

        # Replies: compressed exactly from 4096 body bytes on.
        def boundary():
            for size, want in ((4095, False), (4096, True)):
                n = size - reply_body_size("EchoBinary", 0)
                data = bytes((i * 7) & 0xFF for i in range(n))
                msg = run_case(server, transport, echo("EchoBinary", Writer.binary, Reader.binary, data))
                if len(msg.body) != size or msg.compressed != want:
                    raise AssertionError("reply body %d compressed=%s" % (len(msg.body), msg.compressed))
        ck.check(transport + " reply compression boundary", boundary)

        big_text = "\u00e9\u20ac abc " * 20000
        ck.check(transport + " large utf8 (compressed both ways)", lambda: run_case(
            server, transport, echo("EchoUtf8String", Writer.utf8, Reader.utf8, big_text)))
        ck.check(transport + " large wide (compressed both ways)", lambda: run_case(
            server, transport, echo("EchoWideString", Writer.wide, Reader.wide, big_text)))
        rnd = os.urandom(200000)
        ck.check(transport + " large incompressible binary", lambda: run_case(
            server, transport, echo("EchoBinary", Writer.binary, Reader.binary, rnd)))
        ck.check(transport + " large binary sent uncompressed", lambda: run_case(
            server, transport, echo("EchoBinary", Writer.binary, Reader.binary, rnd), compress=False))
        people = 300
        ck.check(transport + " MakePeople(300)", lambda: make_people(server, transport, people))
        ck.check(transport + " registered exception", lambda: expect_exception(
            server, transport, "RaiseRegistered", lambda w: (w.int32(-7), w.utf8("bad \u00e9")),
            "ESampleError", "bad \u00e9".encode("utf-8").decode("latin-1"), {"Code": -7}))
        ck.check(transport + " unregistered exception", lambda: expect_exception(
            server, transport, "RaiseUnregistered", lambda w: w.utf8("nope"), "ESampleFailure", "nope", {}))


def ping(server, transport):
    for iface in ("BaseService", IFACE):
        body = peer.request_body(iface, "Ping", lambda w: None)
        got = exchange(server, transport, peer.build_message(body))
        if transport == "http":
            got = got[0]
        msg = peer.parse_message(got)
        r = msg.reader()
        names = (r.utf8(), r.utf8())
        result = r.utf8()
        r.expect_end()
        if result != "pong" or names[1] != "PingResponse":
            raise AssertionError("%r %r" % (names, result))


def make_people(server, transport, count):
    msg, r = call(server, transport, "MakePeople", lambda w: w.int32(count))
    people = read_person_array(r)
    r.expect_end()
    if len(people) != count or not msg.compressed:
        raise AssertionError("%d people, compressed=%s" % (len(people), msg.compressed))
    for p in people:
        if set(p) != {"Age", "Born", "Favorite", "Name", "Score", "Tags"}:
            raise AssertionError(p)


# --- odd but valid requests, and requests the server must refuse ---------------------------

def request(op, write, iface=IFACE, **kw):
    return peer.build_message(peer.request_body(iface, op, write), client_id=CLIENT_ID, **kw)


def patched(payload, **at):
    """The payload with header bytes replaced: offset=bytes."""
    b = bytearray(payload)
    for off, val in at.items():
        off = int(off[1:])
        b[off:off + len(val)] = val
    return bytes(b)


def _person_reply_bytes():
    w = Writer()
    write_person(w, {"Age": 1, "Born": 0.0, "Favorite": BLUE, "Name": "Z", "Score": 0.5, "Tags": None})
    return w.getvalue()


SUM = request("Sum", lambda w: (w.int32(1), w.int32(2)))
JUNK = b"XX" + bytes(range(256)) * 8

# (label, request payload, operation, what the reply's result bytes must be)
ODD_REQUESTS = [
    ("other flag bits and reserved bytes", patched(SUM, o5=b"\xfe", o7=b"\xff" * 5), "Sum", bytes.fromhex("03000000")),
    ("event type", patched(SUM, o6=b"\x02"), "Sum", bytes.fromhex("03000000")),
    ("utf8 length -5 is empty", request("EchoUtf8String", lambda w: w.int32(-5)), "EchoUtf8String", bytes(4)),
    ("wide count -5 is empty", request("EchoWideString", lambda w: w.int32(-5)), "EchoWideString", bytes(4)),
    ("ansi length -5 is empty", request("EchoAnsiString", lambda w: w.int32(-5)), "EchoAnsiString", bytes(4)),
    ("presence byte 2 means present", request("EchoBinary", lambda w: (w.uint8(2), w.int32(1), w.raw(b"a"))),
     "EchoBinary", bytes.fromhex("010100000061")),
    ("Boolean variant tests its first byte only (0)",
     request("EchoVariant", lambda w: (w.int32(11), w.raw(b"\x00\x01\x00\x00"))), "EchoVariant",
     bytes.fromhex("0b00000000000000")),
    ("Boolean variant tests its first byte only (2)",
     request("EchoVariant", lambda w: (w.int32(11), w.raw(b"\x02\x00\x00\x00"))), "EchoVariant",
     bytes.fromhex("0b00000001000000")),
    ("enumeration keeps the low byte of its ordinal", request("EchoColor", lambda w: w.int32(263)), "EchoColor",
     bytes.fromhex("07000000")),
    ("structure class name found without regard to case",
     request("EchoPerson", lambda w: (w.uint8(1), w.utf8("pERSON"), w.int32(1), w.double(0), w.int32(2),
                                      w.utf8("Z"), w.double(0.5), w.uint8(0))), "EchoPerson",
     _person_reply_bytes()),
]


# (label, request payload, exception class, text)
REFUSED_REQUESTS = [
    ("string longer than the message", request("EchoUtf8String", lambda w: w.int32(1000000)),
     "EROException", 'Stream read error: Invalid string length "1000000"'),
    ("wide string past the end", request("EchoWideString", lambda w: (w.int32(30), w.raw(b"x" * 40))),
     "EReadError", "Stream read error"),
    ("binary longer than the message", request("EchoBinary", lambda w: (w.uint8(1), w.int32(1000000))),
     "EROException", 'Stream read error: Invalid string length "1000000"'),
    ("binary cut short", request("EchoBinary", lambda w: (w.uint8(1), w.int32(20), w.raw(b"abc"))),
     "EROException", 'Stream read error: Invalid string length "20"'),
    ("variant code 9", request("EchoVariant", lambda w: w.int32(9)),
     "EROException", 'Unsupported variant type "9" Not Supported'),
    ("variant code 13", request("EchoVariant", lambda w: w.int32(13)),
     "EROException", 'Unsupported variant type "13" Not Supported'),
    ("IDispatch inside a variant array",
     request("EchoVariant", lambda w: (w.int32(0x200C), w.int32(0), w.int32(0), w.int32(9))),
     "EROBinaryConversionException", "Marshaling of IDispatch (9) type variants is not supported."),
    ("unknown structure class", request("EchoPerson", lambda w: (w.uint8(1), w.utf8("Foo"))),
     "EROException", 'Unknown class "Foo" found in stream.'),
    ("structure of another lineage",
     request("EchoPerson", lambda w: (w.uint8(1), w.utf8("XsDateTime"), w.double(0), w.int32(0))),
     "EROException", 'Unexpected class found in stream; class "XsDateTime" does not descend from "Person".'),
    ("interface name over 256 bytes", peer.build_message(struct.pack("<i", 300) + b"a" * 300 + b"\x03\0\0\0Sum"),
     "EROException", 'Stream read error: Invalid string length "300"'),
    ("name length cut short", peer.build_message(b"\x05\x00"), "EROException", "Unexpected end of stream."),
    ("GUID cut short", request("EchoGuid", lambda w: w.raw(b"\x01" * 10)), "EROException",
     "Unexpected end of stream."),
    ("decimal cut short", request("EchoDecimal", lambda w: w.raw(b"\x01" * 10)), "EROException",
     "Unexpected end of stream."),
    ("shorter than a header", b"RO107\0\0", "EReadError", "Stream read error"),
    ("not a message", JUNK, "EROInvalidStream",
     "Invalid binary header. Either incompatible or not a binary message.\r\r"
     + "".join(chr(c) if c == 13 or 32 <= c <= 127 else "." for c in JUNK[:500])),
]


def odd_request_checks(ck, server):
    for transport in ("tcp", "http"):
        for label, payload, op, want in ODD_REQUESTS:
            def one(payload=payload, op=op, want=want):
                got = exchange(server, transport, payload)
                msg = peer.parse_message(got if transport == "tcp" else got[0])
                if msg.type != peer.MSG_REQUEST:
                    raise AssertionError("reply type %d: %r" % (msg.type, msg.body[:200]))
                head = peer.request_body(IFACE, op + "Response", lambda w: None)
                if msg.body != head + want:
                    raise AssertionError("reply body %s, want %s" % (msg.body.hex(), (head + want).hex()))
            ck.check("%s odd request: %s" % (transport, label), one)
        for label, payload, cls, text in REFUSED_REQUESTS:
            def refused(payload=payload, cls=cls, text=text):
                got = exchange(server, transport, payload)
                if transport == "http":
                    got, status = got
                    if status != 500:
                        raise AssertionError("HTTP status %d" % status)
                msg = peer.parse_message(got)
                if msg.type != peer.MSG_EXCEPTION:
                    raise AssertionError("reply type %d" % msg.type)
                e = peer.read_exception(msg)
                if (e.class_name, e.text) != (cls, text.encode("latin-1")):
                    raise AssertionError("got %s %r" % (e.class_name, e.text))
            ck.check("%s refused request: %s" % (transport, label), refused)


# --- replies from a fake server, read by vor call --------------------------------------------

def reply(op, write, **kw):
    return peer.build_message(peer.request_body(IFACE, op + "Response", write), **kw)


def exception_reply(cls, text, write=lambda w: None):
    w = Writer()
    w.utf8(cls)
    w.bytes_string(text)
    write(w)
    return peer.build_message(w.getvalue(), msg_type=peer.MSG_EXCEPTION)


# (label, operation, JSON inputs, reply payload, exit code, stdout JSON or a text stderr contains)
FAKE_REPLIES = [
    ("other flag bits and reserved bytes", "EchoInt64", {"Value": 1},
     patched(reply("EchoInt64", lambda w: w.int64(-5)), o5=b"\xf0", o7=b"abcde"), 0, {"Result": "-5"}),
    ("a compressed small reply", "EchoInt64", {"Value": 1}, reply("EchoInt64", lambda w: w.int64(77), compress=True),
     0, {"Result": "77"}),
    ("Boolean variant tests its first byte", "EchoVariant", {"Value": True},
     reply("EchoVariant", lambda w: (w.int32(11), w.raw(b"\x00\x01\x00\x00"))), 0,
     {"Result": {"type": "Boolean", "value": False}}),
    ("string length -5", "EchoUtf8String", {"Value": "x"}, reply("EchoUtf8String", lambda w: w.int32(-5)), 0,
     {"Result": ""}),
    ("Word variant comes back signed", "EchoVariant", {"Value": True},
     reply("EchoVariant", lambda w: w.variant(v(peer.V_UI2, 65535))), 0, {"Result": {"type": "Smallint", "value": -1}}),
    ("second string code comes back as OLE string", "EchoVariant", {"Value": True},
     reply("EchoVariant", lambda w: w.variant(v(peer.V_USTRING, "\u00e9"))), 0,
     {"Result": {"type": "OleStr", "value": "\u00e9"}}),
    ("error variant is the omitted-parameter code", "EchoVariant", {"Value": True},
     reply("EchoVariant", lambda w: w.variant(v(peer.V_ERROR))), 0, {"Result": {"type": "Error", "value": -2147352572}}),
    ("array of variants", "EchoVariant", {"Value": True},
     reply("EchoVariant", lambda w: (w.int32(0x200C), w.int32(0), w.int32(1), w.variant(v(peer.V_I4, 5), True),
                                     w.variant(v(peer.V_BOOL, True), True))), 0,
     {"Result": {"type": "Array Variant", "value": [{"type": "Integer", "value": 5},
                                                     {"type": "Boolean", "value": True}]}}),
    ("result then out parameter", "Divide", {"A": 1, "B": 1}, reply("Divide", lambda w: (w.int32(3), w.int32(2))), 0,
     {"Result": 3, "Remainder": 2}),
    ("decimal", "EchoDecimal", {"Value": 1}, reply("EchoDecimal", lambda w: w.decimal(Decimal16.from_text("-0.0100"))),
     0, {"Result": "-0.0100"}),
    ("GUID", "EchoGuid", {"Value": "{6D2B9C41-0E7F-4A38-B5C2-91A4E3F70D16}"},
     reply("EchoGuid", lambda w: w.guid("{01020304-0506-0708-090A-0B0C0D0E0F10}")), 0,
     {"Result": "{01020304-0506-0708-090A-0B0C0D0E0F10}"}),
    ("wide string with a surrogate pair", "EchoWideString", {"Value": "a"},
     reply("EchoWideString", lambda w: w.wide("\U0001F600x")), 0, {"Result": "\U0001F600x"}),
    ("structure class name in another case", "EchoPerson", {"Value": None},
     reply("EchoPerson", lambda w: (w.uint8(1), w.utf8("person"), w.int32(1), w.double(0), w.int32(2), w.utf8("Z"),
                                    w.double(0.5), w.uint8(1), w.int32(1), w.int32(4))), 0,
     {"Result": {"Name": "Z", "Age": 1, "Born": "1899-12-30T00:00:00", "Score": 0.5, "Favorite": "Blue",
                 "Tags": [4]}}),
    ("array of structures with a missing one", "MakePeople", {"Count": 1},
     reply("MakePeople", lambda w: w.array([None, PERSON], write_person)), 0,
     {"Result": [None, {"Name": PERSON["Name"], "Age": 33, "Born": "2024-02-29T13:45:00", "Score": -2.5,
                        "Favorite": "Green", "Tags": [7, -1, 2147483647]}]}),
    ("enciphered by the other side", "EchoInt64", {"Value": 1}, b"rorocks" + bytes(40), 1,
     "Invalid binary header. It seems that encryption is active on the other side of the communication, "
     "but not locally?"),
    ("not a message", "EchoInt64", {"Value": 1}, b"HTTP/1.1 200 OK\r\n\r\n" + bytes(20), 1,
     "Invalid binary header. Either incompatible or not a binary message."),
    ("empty reply", "EchoInt64", {"Value": 1}, b"", 1, "Stream read error"),
    ("negative frame length (TCP only)", "EchoInt64", {"Value": 1}, None, 1, "Stream read error"),
    ("HTTP 500 carrying a normal reply (HTTP only)", "Sum", {"A": 1, "B": 2},
     (500, reply("Sum", lambda w: w.int32(3))), 0, {"Result": 3}),
    ("HTTP 200 carrying an exception reply (HTTP only)", "Sum", {"A": 1, "B": 2},
     (200, exception_reply("erosessionexpired", b"gone")), 3, "EROSessionExpired"),
    ("HTTP 404 (HTTP only)", "Sum", {"A": 1, "B": 2}, (404, b"nope"), 1, "404"),
    ("unknown message type: nothing is read", "EchoInt64", {"Value": 1}, peer.build_message(b"", msg_type=5), 1,
     "Stream read error"),
    ("registered exception, name in another case", "Sum", {"A": 1, "B": 2}, exception_reply("erosessionexpired", b"gone"),
     3, "EROSessionExpired: An exception was raised on the server: gone"),
    ("exception not registered on the client", "Sum", {"A": 1, "B": 2}, exception_reply("EROChannelBusy", b"busy"),
     3, "EROUnregisteredServerException: An exception of type EROChannelBusy was raised on the server: busy"),
    ("structure of another lineage", "EchoPerson", {"Value": None},
     reply("EchoPerson", lambda w: (w.uint8(1), w.utf8("XsDateTime"), w.double(0), w.int32(0))), 1,
     'Unexpected class found in stream; class "XsDateTime" does not descend from "Person".'),
]


def fake_reply_checks(ck, vor, description):
    current = [b""]

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            self.request.settimeout(10)
            n = struct.unpack(">i", peer._recv_exact(self.request, 4))[0]
            peer._recv_exact(self.request, n)
            if current[0] is None:  # a frame announcing a negative length: nothing follows
                self.request.sendall(struct.pack(">i", -1))
                return
            self.request.sendall(struct.pack(">i", len(current[0])) + current[0])

    class HttpHandler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if isinstance(current[0], tuple):
                status, body = current[0]
            else:
                body = current[0]
                status = 500 if body[6:7] == b"\x01" else 200
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    servers = [socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler),
               http.server.ThreadingHTTPServer(("127.0.0.1", 0), HttpHandler)]
    for srv in servers:
        srv.daemon_threads = True
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    try:
        urls = {"tcp": "tcp://127.0.0.1:%d" % servers[0].server_address[1],
                "http": "http://127.0.0.1:%d/bin" % servers[1].server_address[1]}
        for transport, url in urls.items():
            for label, op, inputs, payload, code, want in FAKE_REPLIES:
                if (payload is None and transport != "tcp") or (isinstance(payload, tuple) and transport != "http"):
                    continue
                def one(op=op, inputs=inputs, payload=payload, code=code, want=want):
                    current[0] = payload
                    r = vor_call(vor, url, op, inputs, ("--indent", "-1"), description)
                    if r.returncode != code:
                        raise AssertionError("rc=%d %s %s" % (r.returncode, r.stdout, r.stderr))
                    if isinstance(want, dict):
                        if json.loads(r.stdout) != want:
                            raise AssertionError("printed %s" % r.stdout)
                    elif want not in r.stderr:
                        raise AssertionError("stderr %r" % r.stderr)
                ck.check("vor call %s reads: %s" % (transport, label), one)
    finally:
        for srv in servers:
            srv.shutdown()
            srv.server_close()


# --- recording relay in front of the server ------------------------------------------------

class Recorder:
    def __init__(self):
        self.requests = []  # (headers or None, payload)
        self.lock = threading.Lock()

    def add(self, headers, payload):
        with self.lock:
            self.requests.append((headers, payload))

    def take(self):
        with self.lock:
            out, self.requests = self.requests, []
        return out


def start_tcp_relay(server, recorder):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            self.request.settimeout(10)
            while True:
                try:
                    head = peer._recv_exact(self.request, 4)
                except peer.WireError:
                    return
                n = struct.unpack(">i", head)[0]
                payload = peer._recv_exact(self.request, n)
                recorder.add(None, payload)
                reply = peer.tcp_exchange(server.host, server.tcp_port, payload)
                self.request.sendall(struct.pack(">i", len(reply)) + reply)

    srv = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    srv.daemon_threads = True
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def start_http_relay(server, recorder):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def do_POST(self):
            n = int(self.headers.get("Content-Length", "0"))
            payload = self.rfile.read(n)
            recorder.add(dict(self.headers.items()), payload)
            status, headers, body = peer.http_exchange(server.host, server.http_port, server.path, payload)
            self.send_response(status)
            self.send_header("Content-Type", headers.get("Content-Type", peer.CONTENT_TYPE))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    srv.daemon_threads = True
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def bytes_of(write):
    w = Writer()
    write(w)
    return w.getvalue()


# (operation, JSON inputs, what peer.py writes for the same inputs)
CALLS = [
    ("Sum", {"A": 2, "B": 40}, lambda w: (w.int32(2), w.int32(40))),
    ("EchoInt64", {"Value": "-9007199254740993"}, lambda w: w.int64(-9007199254740993)),
    ("EchoDouble", {"Value": 0.1}, lambda w: w.double(0.1)),
    ("EchoCurrency", {"Value": "12.3456"}, lambda w: w.currency(123456)),
    ("EchoCurrency", {"Value": "-922337203685477.5808"}, lambda w: w.currency(-(2**63))),
    ("EchoDateTime", {"Value": "2024-02-29T13:45:00"}, lambda w: w.datetime(45351 + (13 * 60 + 45) / 1440)),
    ("EchoDateTime", {"Value": "1899-12-30T00:00:00"}, lambda w: w.datetime(0.0)),
    ("EchoAnsiString", {"Value": "ansi"}, lambda w: w.ansi(b"ansi")),
    ("EchoUtf8String", {"Value": "\u00e9t\u00e9"}, lambda w: w.utf8("\u00e9t\u00e9")),
    ("EchoWideString", {"Value": "\u20ac\U0001F600"}, lambda w: w.wide("\u20ac\U0001F600")),
    ("EchoBoolean", {"Value": True}, lambda w: w.boolean(True)),
    ("EchoGuid", {"Value": "{6d2b9c41-0e7f-4a38-b5c2-91a4e3f70d16}"},
     lambda w: w.guid("{6D2B9C41-0E7F-4A38-B5C2-91A4E3F70D16}")),
    ("EchoDecimal", {"Value": "-12.50"}, lambda w: w.decimal(Decimal16.from_text("-12.50"))),
    ("EchoDecimal", {"Value": "0"}, lambda w: w.decimal(Decimal16.from_text("0"))),
    ("EchoBinary", {"Value": "aGVsbG8="}, lambda w: w.binary(b"hello")),
    ("EchoBinary", {"Value": None}, lambda w: w.binary(None)),
    ("EchoColor", {"Value": "Blue"}, lambda w: w.enum(BLUE)),
    ("EchoXml", {"Value": '<a x="1"/>'}, lambda w: w.xml('<a x="1"/>')),
    ("EchoIntegerArray", {"Value": [3, 1, 2]}, lambda w: write_int_array(w, [3, 1, 2])),
    ("EchoIntegerArray", {"Value": None}, lambda w: write_int_array(w, None)),
    ("EchoPerson", {"Value": {"Name": "Ann", "Age": 33, "Favorite": "Green", "Tags": [7]}},
     lambda w: write_person(w, {"Age": 33, "Born": 0.0, "Favorite": GREEN, "Name": "Ann", "Score": 0.0,
                                "Tags": [7]})),
    ("EchoPerson", {"Value": None}, lambda w: write_person(w, None)),
    ("Swap", {"A": "x", "B": "y"}, lambda w: (w.utf8("x"), w.utf8("y"))),
    ("Divide", {"A": 17, "B": 5}, lambda w: (w.int32(17), w.int32(5))),
    ("EchoVariant", {"Value": {"type": "Int64", "value": "5"}}, lambda w: w.variant(v(peer.V_I8, 5))),
    ("EchoVariant", {"Value": {"type": "Boolean", "value": True}}, lambda w: w.variant(v(peer.V_BOOL, True))),
    ("EchoVariant", {"Value": {"type": "Word", "value": 65535}}, lambda w: w.variant(v(peer.V_UI2, 65535))),
    ("EchoVariant", {"Value": {"type": "Currency", "value": "1.5"}}, lambda w: w.variant(v(peer.V_CY, 15000))),
    ("EchoVariant", {"Value": {"type": "String", "value": "s"}}, lambda w: w.variant(v(peer.V_STRING, b"s"))),
    ("EchoVariant", {"Value": {"type": "UnicodeString", "value": "u"}},
     lambda w: w.variant(v(peer.V_USTRING, "u"))),
    ("EchoVariant", {"Value": {"type": "Error", "value": -2147352572}}, lambda w: w.variant(v(peer.V_ERROR))),
    ("EchoVariant", {"Value": "ole"}, lambda w: w.variant(v(peer.V_OLESTR, "ole"))),
    ("EchoVariant", {"Value": None}, lambda w: w.variant(v(peer.V_NULL))),
    ("EchoVariant", {"Value": {"type": "Array Boolean", "value": [True, False]}},
     lambda w: w.variant(v(peer.V_ARRAY | peer.V_BOOL, (0, [True, False])))),
    ("EchoVariant", {"Value": {"type": "Array Integer", "value": [1, 2], "low": 3}},
     lambda w: w.variant(v(peer.V_ARRAY | peer.V_I4, (3, [1, 2])))),
    ("EchoVariant", {"Value": {"type": "Array Byte", "value": "AAH/"}},
     lambda w: w.variant(v(peer.V_BYTEARRAY, b"\x00\x01\xff"))),
    ("RaiseRegistered", {"Code": 7, "Text": "t"}, lambda w: (w.int32(7), w.utf8("t"))),
]


def vor_call(vor, url, op, inputs, extra=(), description=None):
    args = [vor, "call", url, "SampleService." + op, "--json", json.dumps(inputs), "--timeout", "10000"]
    if description:
        args += ["--description", description]
    return subprocess.run(args + list(extra), capture_output=True, text=True, timeout=30)


def check_request(payload, op, write, want_compressed, headers, transport):
    msg = peer.parse_message(payload)
    if msg.type != peer.MSG_REQUEST:
        raise AssertionError("request type %d" % msg.type)
    if msg.compressed != want_compressed:
        raise AssertionError("compressed=%s" % msg.compressed)
    want = peer.request_body(IFACE, op, write)
    if msg.body != want:
        raise AssertionError("body differs:\n  sent %s\n  want %s" % (msg.body.hex(), want.hex()))
    if transport == "http":
        h = {k.lower(): val for k, val in headers.items()}
        if h.get("content-type") != peer.CONTENT_TYPE or h.get("user-agent") != peer.USER_AGENT:
            raise AssertionError("headers %r" % headers)
        if int(h.get("content-length", -1)) != len(payload):
            raise AssertionError("content-length %r for %d bytes" % (h.get("content-length"), len(payload)))


def client_checks(ck, server, vor, description):
    recorder = Recorder()
    relays = [start_tcp_relay(server, recorder), start_http_relay(server, recorder)]
    try:
        urls = {"tcp": "tcp://127.0.0.1:%d" % relays[0].server_address[1],
                "http": "http://127.0.0.1:%d%s" % (relays[1].server_address[1], server.path)}
        for transport, url in urls.items():
            for i, (op, inputs, write) in enumerate(CALLS):
                def one(op=op, inputs=inputs, write=write, extra=(), compressed=False):
                    recorder.take()
                    r = vor_call(vor, url, op, inputs, extra, description)
                    reqs = recorder.take()
                    if len(reqs) != 1:
                        raise AssertionError("%d requests recorded; rc=%d %s" % (len(reqs), r.returncode, r.stderr))
                    headers, payload = reqs[0]
                    check_request(payload, op, write, compressed, headers, transport)
                    if r.returncode not in (0, 3):
                        raise AssertionError("vor call rc=%d %s" % (r.returncode, r.stderr))
                ck.check("vor call %s %s #%d" % (transport, op, i), one)
                if i < 4:
                    ck.check("vor call %s %s #%d compressed" % (transport, op, i),
                             lambda op=op, inputs=inputs, write=write: one(
                                 op, inputs, write, ("--compress-threshold", "1"), True))
            def refused_locally():
                recorder.take()
                r = vor_call(vor, url, "EchoVariant", {"Value": {"type": "Array Empty", "value": [None]}}, (),
                             description)
                if r.returncode != 1 or recorder.take() or 'Unsupported variant type "8192"' not in r.stderr:
                    raise AssertionError("rc=%d %s" % (r.returncode, r.stderr))
            ck.check("vor call %s refuses an array of Empty before sending" % transport, refused_locally)
            big = "\u00e9x" * 3000
            ck.check("vor call %s large string" % transport, lambda: one(
                "EchoUtf8String", {"Value": big}, lambda w: w.utf8(big), (), True))
            ck.check("vor call %s large string, --no-compress" % transport, lambda: one(
                "EchoUtf8String", {"Value": big}, lambda w: w.utf8(big), ("--no-compress",), False))
    finally:
        for relay in relays:
            relay.shutdown()
            relay.server_close()


def _alive(server):
    why = server.died()
    if why:
        raise AssertionError(why)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vor", required=True)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    socket.setdefaulttimeout(15)
    started = time.time()
    ck = Checker(args.verbose)
    server = Server(args.vor)
    try:
        with tempfile.TemporaryDirectory() as tmp:
            # vor call reads the description from a file, so that each call is one request.
            description = os.path.join(tmp, "sample.xml")
            with open(description, "wb") as f:
                f.write(peer.tcp_exchange(server.host, server.tcp_port, b"RODL"))
            server_checks(ck, server)
            odd_request_checks(ck, server)
            client_checks(ck, server, args.vor, description)
            fake_reply_checks(ck, args.vor, description)
        ck.check("the server is still running", lambda: _alive(server))
    finally:
        server.stop()
    print("%d checks, %d failed, %.1f s" % (ck.count, len(ck.failures), time.time() - started))
    return 1 if ck.failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""Servers for the TLS and proxy tests, on Python's standard library.

Each mode listens on 127.0.0.1 on a free port, prints the port (one line) and serves until it is
terminated; proxies print one line per connection they make for a client ("CONNECT host:port",
"GET http://...", "SOCKS5 host:port"), so a test can see which way its request went.

  peers.py https CERT KEY [--max-version TLSv1_1] [--client-ca CA [--require-client-cert]]
      HTTPS: GET /hello answers "hello over TLS", POST /echo echoes the body, GET /whoami names the
      client certificate's subject ("none" without one), GET /slow answers after 1.5 s,
      GET /secure-cookie sets a secure cookie and GET /cookies shows the cookies sent,
      GET /redirect-to?URL redirects to URL, GET /authorization shows the Authorization header.
  peers.py proxy [--auth USER:PASSWORD]
      An HTTP proxy: CONNECT tunnels and plain forwarding of absolute URLs; with --auth, requests
      without the right Basic Proxy-Authorization get 407.
  peers.py socks [--auth USER:PASSWORD]
      A SOCKS server speaking 4, 4A and 5 (5 with user name and password when --auth is given).
"""
import argparse
import base64
import http.server
import select
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import warnings

warnings.simplefilter("ignore", DeprecationWarning)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def pump(a, b):
    """Copies bytes both ways between two sockets until one side closes."""
    socks = [a, b]
    try:
        while True:
            readable, _, _ = select.select(socks, [], [], 30)
            if not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return
    finally:
        for s in socks:
            try:
                s.close()
            except OSError:
                pass


# --- HTTPS -------------------------------------------------------------------------------------

class HttpsHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        # The handshake runs here, on the connection's own thread: a failing client troubles no one.
        self.request.do_handshake()
        super().setup()

    def reply(self, code, body, extra=()):
        self.send_response(code)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/hello":
            self.reply(200, b"hello over TLS")
        elif self.path == "/whoami":
            cert = self.request.getpeercert()
            name = "none"
            if cert:
                name = dict(x[0] for x in cert["subject"]).get("commonName", "?")
            self.reply(200, name.encode())
        elif self.path == "/secure-cookie":
            self.reply(200, b"set", [("Set-Cookie", "token=s3cret; Secure; Path=/")])
        elif self.path.startswith("/redirect-to?"):
            self.reply(302, b"", [("Location", urllib.parse.unquote(self.path.partition("?")[2]))])
        elif self.path == "/authorization":
            self.reply(200, (self.headers.get("Authorization") or "none").encode())
        elif self.path == "/slow":
            time.sleep(1.5)
            self.reply(200, b"late but here")
        elif self.path == "/cookies":
            self.reply(200, (self.headers.get("Cookie") or "").encode())
        else:
            self.reply(404, b"not here")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.reply(200, body, [("Content-Type", "application/octet-stream")])


class TlsServer(Server):
    def __init__(self, address, handler, context):
        self.context = context
        super().__init__(address, handler)

    def get_request(self):
        sock, address = self.socket.accept()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass


def serve_https(args):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if args.max_version:
        # An old server: TLS 1.0 and 1.1 only, allowed even where the system's policy forbids them.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = getattr(ssl.TLSVersion, args.max_version)
    context.load_cert_chain(args.cert, args.key)
    if args.client_ca:
        context.load_verify_locations(args.client_ca)
        context.verify_mode = ssl.CERT_REQUIRED if args.require_client_cert else ssl.CERT_OPTIONAL
    server = TlsServer(("127.0.0.1", 0), HttpsHandler, context)
    say(str(server.server_address[1]))
    server.serve_forever()


# --- HTTP proxy --------------------------------------------------------------------------------

class ProxyHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def authorized(self):
        if not self.server.auth:
            return True
        expected = "Basic " + base64.b64encode(self.server.auth.encode()).decode()
        if self.headers.get("Proxy-Authorization") == expected:
            return True
        body = b"proxy credentials needed"
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="test proxy"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        return False

    def do_CONNECT(self):
        if not self.authorized():
            return
        host, _, port = self.path.rpartition(":")
        try:
            upstream = socket.create_connection((host, int(port)), timeout=10)
        except OSError:
            self.send_error(502)
            return
        say("CONNECT " + self.path)
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        pump(self.connection, upstream)

    def forward(self):
        if not self.authorized():
            return
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        say(self.command + " " + self.path)
        upstream = socket.create_connection((url.hostname, url.port or 80), timeout=10)
        target = (url.path or "/") + ("?" + url.query if url.query else "")
        head = "%s %s HTTP/1.0\r\n" % (self.command, target)
        for name, value in self.headers.items():
            if name.lower() not in ("proxy-authorization", "proxy-connection", "connection"):
                head += "%s: %s\r\n" % (name, value)
        upstream.sendall(head.encode() + b"Connection: close\r\n\r\n" + body)
        reply = b""
        while True:
            data = upstream.recv(65536)
            if not data:
                break
            reply += data
        upstream.close()
        self.wfile.write(reply)
        self.close_connection = True

    do_GET = forward
    do_POST = forward


def serve_proxy(args):
    server = Server(("127.0.0.1", 0), ProxyHandler)
    server.auth = args.auth
    say(str(server.server_address[1]))
    server.serve_forever()


# --- SOCKS -------------------------------------------------------------------------------------

def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_until_nul(sock):
    data = b""
    while True:
        c = read_exact(sock, 1)
        if c == b"\0":
            return data
        data += c


class SocksHandler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            self.negotiate()
        except (EOFError, OSError):
            pass

    def negotiate(self):
        sock = self.request
        version = read_exact(sock, 1)[0]
        if version == 4:
            command, port = struct.unpack(">BH", read_exact(sock, 3))
            address = read_exact(sock, 4)
            user = read_until_nul(sock).decode()
            if address[:3] == b"\0\0\0" and address[3] != 0:
                host, kind = read_until_nul(sock).decode(), "SOCKS4A"
            else:
                host, kind = socket.inet_ntoa(address), "SOCKS4"
            if self.server.auth and user != self.server.auth.partition(":")[0]:
                sock.sendall(b"\0\x5b" + b"\0" * 6)
                return
            upstream = self.connect(host, port)
            if not upstream:
                sock.sendall(b"\0\x5b" + b"\0" * 6)
                return
            sock.sendall(b"\0\x5a" + b"\0" * 6)
            say("%s %s:%d" % (kind, host, port))
            pump(sock, upstream)
            return
        if version != 5:
            return
        methods = read_exact(sock, read_exact(sock, 1)[0])
        wanted = 2 if self.server.auth else 0
        if wanted not in methods:
            sock.sendall(b"\x05\xff")
            return
        sock.sendall(bytes([5, wanted]))
        if wanted == 2:
            read_exact(sock, 1)
            user = read_exact(sock, read_exact(sock, 1)[0]).decode()
            password = read_exact(sock, read_exact(sock, 1)[0]).decode()
            if user + ":" + password != self.server.auth:
                sock.sendall(b"\x01\x01")
                return
            sock.sendall(b"\x01\x00")
        _, command, _, kind = read_exact(sock, 4)
        if kind == 1:
            host = socket.inet_ntoa(read_exact(sock, 4))
        elif kind == 3:
            host = read_exact(sock, read_exact(sock, 1)[0]).decode()
        else:
            sock.sendall(b"\x05\x08\x00\x01" + b"\0" * 6)
            return
        port = struct.unpack(">H", read_exact(sock, 2))[0]
        upstream = self.connect(host, port) if command == 1 else None
        if not upstream:
            sock.sendall(b"\x05\x05\x00\x01" + b"\0" * 6)
            return
        bound = upstream.getsockname()
        sock.sendall(b"\x05\x00\x00\x01" + socket.inet_aton(bound[0]) + struct.pack(">H", bound[1]))
        say("SOCKS5 %s:%d" % (host, port))
        pump(sock, upstream)

    def connect(self, host, port):
        try:
            return socket.create_connection((host, port), timeout=10)
        except OSError:
            return None


def serve_socks(args):
    server = Server(("127.0.0.1", 0), SocksHandler)
    server.auth = args.auth
    say(str(server.server_address[1]))
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    modes = parser.add_subparsers(dest="mode", required=True)
    https = modes.add_parser("https")
    https.add_argument("cert")
    https.add_argument("key")
    https.add_argument("--max-version")
    https.add_argument("--client-ca")
    https.add_argument("--require-client-cert", action="store_true")
    https.set_defaults(run=serve_https)
    for name, run in (("proxy", serve_proxy), ("socks", serve_socks)):
        mode = modes.add_parser(name)
        mode.add_argument("--auth")
        mode.set_defaults(run=run)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()

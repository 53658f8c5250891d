"""A small HTTP server for the network client's tests, on Python's http.server.

Started by the tests with a port of 0: it prints the port it listens on (one line) and serves
until it is terminated. Every route shows one way a server may answer.
"""
import base64
import http.server
import socketserver
import sys
import time

BODY = b"abcdefghijklmnopqrstuvwxyz"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, code, body, extra=()):
        self.send_response(code)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_POST(self):
        body = self.read_body()
        if self.path == "/echo":
            self.send_body(200, body, [("Content-Type", "application/octet-stream")])
        elif self.path == "/fail":
            self.send_body(500, b"server says: " + body)
        else:
            self.do_GET()

    def do_GET(self):
        path = self.path
        if path == "/length":
            self.send_body(200, BODY)
        elif path == "/empty":
            self.send_body(200, b"")
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i, piece in enumerate([BODY[:10], BODY[10:], b"!" * 300]):
                self.wfile.write(b"%x;piece=%d\r\n" % (len(piece), i) + piece + b"\r\n")
                self.wfile.flush()
                time.sleep(0.01)
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/close":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(BODY * 1000)
            self.close_connection = True
        elif path == "/continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            self.wfile.flush()
            time.sleep(0.01)
            self.send_body(200, b"after continue")
        elif path.startswith("/redirect/"):
            n = int(path.rsplit("/", 1)[1])
            if n == 0:
                self.send_body(200, b"arrived")
            else:
                self.send_body(302, b"", [("Location", "/redirect/%d" % (n - 1))])
        elif path == "/loop":
            self.send_body(302, b"round and round", [("Location", "/loop")])
        elif path == "/auth":
            expected = "Basic " + base64.b64encode(b"user:secret").decode()
            if self.headers.get("Authorization") == expected:
                self.send_body(200, b"welcome")
            else:
                self.send_body(401, b"who are you?", [("WWW-Authenticate", 'Basic realm="peer"')])
        elif path == "/cookies/set":
            self.send_response(200)
            self.send_header("Set-Cookie", "plain=1")
            self.send_header("Set-Cookie", "scoped=2; Path=/cookies/deep")
            self.send_header("Set-Cookie", "other=3; Path=/elsewhere")
            self.send_header("Set-Cookie", "dom=4; Domain=127.0.0.1")
            self.send_header("Set-Cookie", "foreign=5; Domain=.example.com")
            self.send_header("Set-Cookie", "old=6; Expires=Thu, 01 Jan 1970 00:00:01 GMT")
            self.send_header("Set-Cookie", "aged=7; Max-Age=3600")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.startswith("/cookies/") and path.endswith("/echo"):
            self.send_body(200, (self.headers.get("Cookie") or "").encode())
        elif path.startswith("/status/"):
            code = int(path.rsplit("/", 1)[1])
            self.send_body(code, b"status %d" % code)
        else:
            self.send_body(404, b"no such route")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

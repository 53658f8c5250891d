"""Runs `vor` as a person would and checks what each invocation ends with: its exit code and a
fragment of what it says on stderr. Every invocation must end within a hard limit (no command may
wait without one), and a failure must say something on one line.

    invocations.py VOR SAMPLE_DESCRIPTION [-v]

The peers are started here: two `vor serve` sample servers (one with its own payload keys), an
HTTP server that redirects, a TCP listener that accepts and never answers, and one whose accept
queue is full, so that connecting to it waits.

Exit 0 when every case behaves, 1 with the differences listed otherwise.
"""

import argparse
import http.server
import re
import socket
import subprocess
import sys
import threading
import time

HARD_LIMIT_S = 30  # far above any limit a case sets; hitting it means a wait without limit


class Redirecting(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/old":
            self.send_response(301)
            self.send_header("Location", "/new")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            body = b"here\n"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_sample_server(vor, *args):
    proc = subprocess.Popen([vor, "serve", "--seconds", "600", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    match = re.search(r"(http://\S+) \(HTTP\), (tcp://\S+) \(TCP\)", line)
    if not match:
        proc.kill()
        raise SystemExit("vor serve did not start: " + line + proc.stderr.read())
    return proc, match.group(1), match.group(2)


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def silent_listener():
    """Accepts connections and never answers; answers the port."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    held = []

    def run():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            held.append(conn)

    threading.Thread(target=run, daemon=True).start()
    return server, server.getsockname()[1]


def full_listener():
    """A listener nobody accepts on whose queue is full: a further connect gets no answer."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(0)
    port = server.getsockname()[1]
    waiting = []
    for _ in range(3):
        c = socket.socket()
        c.setblocking(False)
        c.connect_ex(("127.0.0.1", port))
        waiting.append(c)
    time.sleep(0.2)
    return (server, waiting), port


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vor")
    parser.add_argument("description")
    parser.add_argument("-v", action="store_true")
    args = parser.parse_args()
    vor = args.vor

    plain, plain_http, plain_tcp = start_sample_server(vor)
    keyed, keyed_http, keyed_tcp = start_sample_server(vor, "--recv-key", "00112233", "--send-key", "00112233")
    web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Redirecting)
    threading.Thread(target=web.serve_forever, daemon=True).start()
    web_url = "http://127.0.0.1:%d" % web.server_address[1]
    _silent, silent_port = silent_listener()
    _full, full_port = full_listener()
    silent_tcp = "tcp://127.0.0.1:%d" % silent_port
    silent_http = "http://127.0.0.1:%d/" % silent_port
    refused = socket.socket()
    refused.bind(("127.0.0.1", 0))
    refused_port = refused.getsockname()[1]  # bound, not listening: connections are refused

    six = None
    if has_ipv6_loopback():
        six = start_sample_server(vor, "--address", "::1")

    sum_args = ["SampleService.Sum", "A=1", "B=2"]
    # (what it is, arguments, exit code, fragment of stderr ("" when stderr must be empty))
    cases = [
        ("an unknown command is named", ["frobnicate"], 2, 'unknown command "frobnicate"'),
        ("a scheme the client does not speak", ["get", "ftp://host/x"], 1,
         "EIdUnknownProtocol: the URL's scheme is not one the HTTP client speaks"),
        ("a URL without a scheme is http", ["get", web_url[len("http://"):] + "/new"], 0, ""),
        ("a redirect not followed suggests -L", ["get", web_url + "/old"], 1,
         "301 Moved Permanently (the reply redirects to /new: add -L to follow it)"),
        ("a redirect followed with -L", ["get", "-L", web_url + "/old"], 0, ""),
        ("a refused connection, on one line", ["get", "http://127.0.0.1:%d/" % refused_port], 1,
         "Socket Error # 10061 Connection refused."),
        ("get: the reply timeout is named", ["get", "--timeout", "500", silent_http], 1,
         "within 500 ms (--timeout)"),
        ("get: the connect timeout is named",
         ["get", "--connect-timeout", "500", "http://127.0.0.1:%d/" % full_port], 1,
         "within 500 ms (--connect-timeout)"),
        ("call: the reply timeout is named", ["call", "--timeout", "500", silent_tcp], 1,
         "no reply from %s within 500 ms (--timeout)" % silent_tcp),
        ("call over HTTP: the reply timeout is named", ["call", "--timeout", "500", silent_http], 1,
         "within 500 ms (--timeout)"),
        ("call: the connect timeout is named",
         ["call", "--connect-timeout", "500", "tcp://127.0.0.1:%d" % full_port], 1,
         "within 500 ms (--connect-timeout)"),
        ("codegen: the reply timeout is named", ["codegen", "--timeout", "500", "-o", ".", silent_tcp], 1,
         "within 500 ms (--timeout)"),
        ("a negative timeout", ["call", plain_tcp, "--timeout", "-5"], 2,
         '"-5" is not a number of milliseconds'),
        ("a timeout that is no number", ["get", plain_http, "--connect-timeout", "soon"], 2,
         '"soon" is not a number of milliseconds'),
        ("a key that is not hexadecimal (call)", ["call", plain_tcp, "--send-key", "zz"], 2,
         '--send-key "zz" is not hexadecimal'),
        ("a key that is not hexadecimal (serve)", ["serve", "--recv-key", "zz", "--seconds", "1"], 2,
         '--recv-key "zz" is not hexadecimal'),
        ("a key of an odd length", ["call", plain_tcp, "--recv-key", "ABC"], 2, "odd number of hex digits"),
        ("an unknown encryption", ["call", plain_tcp, "--encryption", "rot13"], 2, 'unknown encryption "rot13"'),
        ("a description behind other keys", ["call", keyed_tcp, "--encryption", "rijndael"], 1,
         "check that --encryption and the keys (--send-key, --recv-key) match the server's"),
        ("a reply under other keys",
         ["call", keyed_tcp, "--description", args.description, "--encryption", "rijndael", *sum_args], 1,
         "could not be deciphered or read"),
        ("the keys that match", ["call", keyed_http, "--encryption", "rijndael", "--send-key", "00112233",
                                 "--recv-key", "00112233", *sum_args], 0, ""),
        ("failover names the server that answered",
         ["call", "tcp://127.0.0.1:%d" % refused_port, "--server", plain_tcp, "--fault-tolerant", "--verbose",
          *sum_args], 0, "via " + plain_tcp),
        ("a disk that is not there names the device and the reason", ["hddinfo", "--device", "nosuchdisk"], 1,
         "Can't create device handle! (\\\\.\\nosuchdisk by gimByName; "),
    ]
    if six:
        cases += [
            ("IPv6 loopback over TCP", ["call", six[2], *sum_args], 0, ""),
            ("IPv6 loopback over HTTP", ["call", six[1], *sum_args], 0, ""),
            ("an IPv6 URL without a scheme", ["get", six[1][len("http://"):]], 0, ""),
        ]
    elif args.v:
        print("no IPv6 loopback here: the ::1 cases are left out")

    failures = []
    try:
        for what, argv, code, fragment in cases:
            start = time.monotonic()
            try:
                r = subprocess.run([vor, *argv], capture_output=True, text=True, timeout=HARD_LIMIT_S,
                                   stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                failures.append("%s: vor %s did not end within %d s" % (what, " ".join(argv), HARD_LIMIT_S))
                continue
            took = time.monotonic() - start
            if args.v:
                print("%5.2f s  exit %d  vor %s\n         %s" % (took, r.returncode, " ".join(argv), r.stderr.strip()))
            problems = []
            if r.returncode != code:
                problems.append("exit %d, not %d" % (r.returncode, code))
            if fragment and fragment not in r.stderr:
                problems.append("stderr lacks %r" % fragment)
            if code != 0 and code != 2:
                if r.stderr.count("\n") != 1 or not r.stderr.strip():
                    problems.append("the failure is not one line")
            if code == 0 and not fragment and r.stderr:
                problems.append("unexpected stderr")
            if problems:
                failures.append("%s: vor %s: %s\n    stderr: %s" % (what, " ".join(argv), "; ".join(problems),
                                                                   r.stderr.strip()))
    finally:
        for proc in (plain, keyed, six[0] if six else None):
            if proc is None:
                continue
            proc.terminate()
            proc.wait()
        web.shutdown()

    for f in failures:
        print(f)
    print("%d of %d invocations as expected" % (len(cases) - len(failures), len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

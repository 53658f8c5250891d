"""Compares the HTTP client's text handling (the C++ driver) with the Python reading in model.py
over tables of cases: URLs, path merging, Internet dates, header lines, cookies, reply-head
numbers and the request heads written to a local socket.

    peer_check.py DRIVER [-v]

Exit 0 when everything agrees, 1 with the differences listed otherwise, 77 when a local socket
cannot be opened.
"""

import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402


def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def unesc(s):
    out, i = "", 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            c = s[i + 1]
            out += {"t": "\t", "n": "\n", "r": "\r"}.get(c, c)
            i += 2
        else:
            out += s[i]
            i += 1
    return out


class Driver:
    def __init__(self, path, tz):
        env = dict(os.environ, TZ=tz)
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=env, encoding="latin-1", bufsize=1)

    def ask(self, *fields):
        self.p.stdin.write("\t".join(esc(str(f)) for f in fields) + "\n")
        self.p.stdin.flush()
        line = self.p.stdout.readline()
        if not line:
            raise RuntimeError("driver died")
        return [unesc(f) for f in line.rstrip("\n").split("\t")]

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=10)


FAILS = []
COUNT = [0]


def check(what, case, got, want):
    COUNT[0] += 1
    if got != want:
        FAILS.append("%s %r\n    C++:    %r\n    Python: %r" % (what, case, got, want))


# ---------------------------------------------------------------------------------------------

URLS = [
    "http://user:pw@h:8090/a/b/c.bin?x=1#f", "http://h/dir/", "http://h", "http://h/",
    "HTTP://Host.Example.COM:80/A/B", "https://h:443/x", "http://127.0.0.1:8080/p/q.rem",
    "http://u@h/x", "http://:pw@h/x", "http://u:@h/x", "http://u:p:q@h/x", "http://a@b@h/x",
    "http://h:/x", "http://h:8080", "http://h/a/b/c", "http://h/a/b/c/", "http://h//a//b",
    "http://h/a/../b/./c", "http://h/x.bin?a=1&b=2", "http://h/x.bin?a=/b/c", "http://h/x=1/y",
    "http://h/a?x#frag", "http://h/a#frag?x", "http://h/#", "http://h/?", "http://h/a#",
    "http://h/p/doc#b1?q=1#b2", "http://h?x=1", "http://h#f", "http:\\\\h\\a\\b.c",
    "c.bin", "/abs/path/doc.x", "../up/doc", "dir/", "?q=1", "doc?q=1#f", "doc#f", "a=b",
    "x/y=z/w", "", "ftp://h/f.txt", "http://[::1]:80/x", "http://h/a%20b/c d?e f",
    "http://h/a;p=1/b", "http://h:99999/", "http://h/x?y=1?z=2", "://h/x", "http:/h/x",
    "mailto:a@b.c", "http://h/a/b.c#x#y", "http://h/%3F?%23#%40", "HtTp://h/Doc.HTML",
    "http://[::1]/x", "tcp://[2001:db8::7]:8090", "http://u:p@[fe80::1]:81/a?b", "http://[h]:81/",
    "http://[::1:81/", "http://[::1]junk/x", "http://[]:80/",
]

BUILDS = [
    ("http", "u", "p", "h", "8090", "/a/", "d", "?x", "f"),
    ("http", "", "", "::1", "8080", "/", "d", "", ""),
    ("http", "u", "", "h", "", "/", "", "", ""),
    ("http", "", "p", "h", "", "/", "", "", ""),
    ("https", "", "", "h", "443", "/a/b/", "c", "", "frag"),
    ("", "u", "p", "h", "", "/", "", "", ""),
    ("http", "", "", "", "", "/", "", "", ""),
    ("", "", "", "", "", "", "", "", ""),
    ("http", "user name", "p@ss", "h", "1", "", "doc", "?q", ""),
]

MERGES = [
    ("/a/b/", "../c"), ("/a/b", "/x"), ("/a/b/", "c"), ("/a/b", "c"), ("/a/b/", ""), ("/a/b", ""),
    ("", ""), ("", "x"), ("/", ""), ("/", "x/"), ("/a/b/", "../../c"), ("/a/b/", "../../../c"),
    ("/a/b/", "./c"), ("/a/b/", "c/./d"), ("/a//b/", "c"), ("/a/b/", "c//d/"), ("/a/", "../"),
    ("/a/", ".."), ("/a/b/c/", "../d/../e"), ("/a/b/", "..x"), ("/a/b/", "x../y"),
    ("/a/b/", "c/.."), ("/a/b/", "c/../"), ("a/b", "c"), ("/a/", "b/c/"), ("/a", "b"),
    ("/a/b/", "..//c"), ("/", ".."), ("/", "../x"), ("//", "x"),
]

HEADER_LISTS = [
    ["Content-Type: text/html", "Content-Length: 10", "X-A: 1"],
    ["Content-Type:text/html", "content-type: other"],
    ["A: one", " two", "\tthree", "B: x"],
    ["A:   spaced   ", "  more  ", "A: second"],
    ["no colon line", "A: v"],
    ["A: v1", "a: v2", "A : v3", "A: v4"],
    ["Set-Cookie: a=1", "Set-Cookie: b=2; path=/", " continued", "SET-COOKIE: c=3"],
    ["X-Empty:", "X-Blank: ", "X-Y: z"],
    ["A: x: y: z", "B:: q"],
    [":leading colon", "A: v"],
]
HEADER_NAMES = ["Content-Type", "content-length", "A", "a", "B", "X-Empty", "X-Y", "Set-Cookie",
                "Missing", "", "A ", "set-cookie"]

DATES = [
    "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
    "Sun, 6 Nov 1994 08:49:37 +0100", "Sun, 6 Nov 1994 08:49:37 -0530", "sun, 06 nov 1994 08:49:37 gmt",
    "Sun,  06   Nov  1994   08:49:37   GMT", " Sun, 06 Nov 1994 08:49:37 GMT ",
    "Sun, 06 Nov 1994 08:49:37 UT", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Nov 1994 08:49:37 EST",
    "Sun, 06 Nov 1994 08:49:37 PDT", "Wed, 31 Dec 1969 23:59:59 GMT", "Thu, 01 Jan 2099 00:00:00 GMT",
    "Mon, 29 Feb 2016 12:00:00 GMT", "Tue, 30 Feb 2016 12:00:00 GMT", "Sun, 06 Foo 1994 08:49:37 GMT",
    "not a date", "", "Sun, 06 Nov 1994 25:00:00 GMT", "Sun, 06 Nov 1994 08:49 GMT",
    "06 Nov 1994 08:49:37 GMT", "Thursday, 01-Jan-70 00:00:00 GMT", "Sun, 06-Nov-1994 08:49:37 GMT",
]
for y, m in ((2001, 1), (2002, 2), (2003, 3), (2004, 4), (2005, 5), (2006, 6), (2007, 7),
             (2008, 8), (2009, 9), (2010, 10), (2011, 11), (2012, 12)):
    for d in (1, 9, 28):
        DATES.append(model.format_date(model.calendar.timegm((y, m, d, 13, 7, 5, 0, 0, 0)), 0))

COOKIE_SCRIPTS = [
    # (host, set-cookie values, [(url, secure)])
    ("h", ["a=1"], [("http://h/", 0), ("http://h/x/y/z", 0), ("http://other/", 0)]),
    ("a.b.c", ["a=1; domain=.b.c"], [("http://a.b.c/", 0), ("http://x.b.c/", 0)]),
    ("b.c", ["a=1; domain=.b.c"], [("http://b.c/", 0)]),
    ("a.b.c", ["a=1; domain=b.c"], [("http://b.c/", 0)]),
    ("a.b.c", ["a=1; domain=.c"], [("http://a.b.c/", 0)]),
    ("A.B.C", ["a=1; domain=.b.c"], [("http://a.b.c/", 0)]),
    ("10.1.2.3", ["a=1; domain=10.1.2.3", "b=2; domain=.1.2.3", "c=3"],
     [("http://10.1.2.3/", 0)]),
    ("h", ["a=1; path=/", "b=2; path=/a/", "c=3; path=/a/b/", "d=4; path=/z/"],
     [("http://h/a/x", 0), ("http://h/a/b/x", 0), ("http://h/", 0), ("http://h/z/", 0)]),
    ("h", ["a=1; path=\"/a/\""], [("http://h/a/x", 0), ("http://h/b", 0)]),
    ("h", ["a=; path=/", "b=2"], [("http://h/", 0)]),
    ("h", ["a=1; secure", "b=2"], [("http://h/", 0), ("http://h/", 1)]),
    ("h", ["a=1; expires=Wed, 01 Jan 2003 00:00:00 GMT", "b=2"], [("http://h/", 0)]),
    ("h", ["a=1; expires=Thu, 01 Jan 2099 00:00:00 GMT"], [("http://h/", 0)]),
    ("h", ["a=1; max-age=3600", "b=2; max-age=0", "c=3; Max-Age=-1"], [("http://h/", 0)]),
    ("h", ["a=1", "a=2"], [("http://h/", 0)]),
    ("h", ["a=1; path=/x/", "a=2; path=/y/"], [("http://h/x/", 0), ("http://h/y/", 0)]),
    ("h", ["  a = 1 ;  PATH=/p/ ; Domain=h ;SECURE"], [("http://h/p/", 1)]),
    ("h", ["a=b=c; path=/"], [("http://h/", 0)]),
    ("h", ["flag"], [("http://h/", 0)]),
    ("h", ["a=1;path=/doc"], [("http://h/doc", 0), ("http://h/documents", 0)]),
    ("h", ["a=1; Expires=garbage"], [("http://h/", 0)]),
    ("h", ["a=1; version=1; comment=hello world"], [("http://h/", 0)]),
]

STATUS_LINES = ["HTTP/1.1 200 OK", "HTTP/1.0 404 Not Found", "HTTP/1.1  302  Found",
                "HTTP/1.1 abc Bad", "HTTP/1.1", "HTTP/1.1 ", "HTTP/1.1 100", "HTTP/1.1 -1 x",
                "HTTP/1.1 99999 x", "", "garbage", "HTTP/1.1 2OO OK", "HTTP/1.1 500 Internal Error"]
CLENS = ["0", "10", " 42 ", "-1", "abc", "", "+5", "1e3", "00012", "99999999999"]
CHUNKS = ["1a", "1a ext", "1A", "0", "ff;name=v", "zz", "", " 5", "10\t", "-1", "0x10"]


def run_text(drv):
    for u in URLS:
        got = drv.ask("url", u)
        want = model.parse_url(u)
        check("url", u, got, [want[k] for k in model.URI_FIELDS])
        if want["protocol"] and want["host"]:
            check("url round trip", u, drv.ask("build", *[want[k] for k in model.URI_FIELDS], 1, 1),
                  [model.build_url(want)])
    for b in BUILDS:
        u = dict(zip(model.URI_FIELDS, b))
        for ui in (0, 1):
            for bm in (0, 1):
                try:
                    want = [model.build_url(u, ui, bm)]
                except model.URIError as e:
                    want = ["ERR", str(e)]
                check("build", (b, ui, bm), drv.ask("build", *b, ui, bm), want)
    for base, path in MERGES:
        check("merge", (base, path), drv.ask("merge", base, path), [model.merge_path(base, path)])
    for lines in HEADER_LISTS:
        joined = "\n".join(lines)
        for n in HEADER_NAMES:
            check("value", (lines, n), drv.ask("hval", joined, n), [model.header_value(lines, n)])
            want = model.header_values(lines, n)
            got = drv.ask("hext", joined, n)
            check("values", (lines, n), got if want else [x for x in got if x], want)
            for v in ("new", ""):
                check("set", (lines, n, v), drv.ask("hset", joined, n, v, 1024),
                      model.set_header(lines, n, v) or [""])
    longs = ["X-Long: " + ", ".join("item%03d" % i for i in range(60)),
             "X-Words: " + " ".join("w%d" % i for i in range(200)),
             "X-Quoted: a, \"" + "q " * 60 + "\", b, c, d, e, f, g, h, i, j, k, l, m, n, o, p",
             "X-NoBreak: " + "x" * 150, "X-Tabs: " + "\t".join("t%d" % i for i in range(40)),
             "X-Short: short", "X-Exact: " + "y" * 69]
    for ln in longs:
        for w in (78, 40, 1024):
            pieces = drv.ask("hfold", w, ln)
            COUNT[0] += 1
            if not model.fold_ok(ln, pieces, w):
                FAILS.append("fold %r width %d\n    C++: %r" % (ln, w, pieces))
    for s in STATUS_LINES:
        check("status", s, drv.ask("status", s), [str(model.status_code(s))])
    for s in CLENS:
        check("content-length", s, drv.ask("clen", s), [str(model.content_length(s))])
    for s in CHUNKS:
        check("chunk size", s, drv.ask("chunk", s), [str(model.chunk_size(s))])


def run_dates(drv, offset):
    for t in (0, 784111777, 951782400, 1078012800, 1700000000, 4102444799, 86399, 1234567890):
        for k in range(7):
            tt = t + k * 86400 + k * 3671
            check("date write (offset %d)" % offset, tt, drv.ask("dfmt", tt),
                  [model.format_date(tt, offset)])
            text = model.format_date(tt, offset)
            check("date read back", text, drv.ask("dparse", text), [str(tt)])
    for d in DATES:
        want = model.parse_date(d)
        check("date read", d, drv.ask("dparse", d), ["NONE" if want is None else str(want)])


def run_cookies(drv):
    now = time.time()
    for host, sets, gets in COOKIE_SCRIPTS:
        drv.ask("creset")
        store = model.CookieStore()
        for s in sets:
            drv.ask("cadd", host, s)
            store.add(s, host, now)
        for url, secure in gets:
            u = model.parse_url(url)
            want = store.header_for(u["host"], u["path"] + u["document"], secure, now)
            check("cookie header", (host, sets, url, secure), drv.ask("cget", url, secure), [want])
        dump = [x.split("|") for x in drv.ask("cdump") if x]
        mine = [c for _, lst in store.domains for c in lst]
        got = sorted((d[0], d[1], d[2], d[3], d[5]) for d in dump)
        want = sorted((c.name, c.value, c.path, c.domain, "1" if c.secure else "0") for c in mine)
        check("cookies stored", (host, sets), got, want)
        for d in dump:
            for c in mine:
                if c.name == d[0] and c.expires and model.parse_date(c.expires) is not None:
                    theirs = model.parse_date(d[4])
                    ok = theirs is not None and abs(theirs - model.parse_date(c.expires)) <= 2
                    COUNT[0] += 1
                    if not ok:
                        FAILS.append("cookie expiry %r: C++ %r Python %r" % (sets, d[4], c.expires))


# ---------------------------------------------------------------------------------------------
# Request heads, captured on local sockets

SEQUENCE = iter(range(1 << 30))


class Recorder:
    """Accepts connections on a port, records each request head (and body), answers each with
    the next queued reply (default: 200, empty body, connection close)."""

    def __init__(self, host, port):
        self.s = socket.socket()
        self.s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.s.bind((host, port))
        self.s.listen(8)
        self.port = self.s.getsockname()[1]
        self.heads = []
        self.replies = []
        self.t = threading.Thread(target=self.run, daemon=True)
        self.t.start()

    def run(self):
        while True:
            try:
                c, _ = self.s.accept()
            except OSError:
                return
            with c:
                c.settimeout(5)
                data = b""
                try:
                    while b"\r\n\r\n" not in data:
                        more = c.recv(65536)
                        if not more:
                            break
                        data += more
                    head = data.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"
                    n = 0
                    for ln in head.split(b"\r\n"):
                        if ln.lower().startswith(b"content-length:"):
                            n = int(ln.split(b":", 1)[1])
                    body = data[len(head):]
                    while len(body) < n:
                        more = c.recv(65536)
                        if not more:
                            break
                        body += more
                    self.heads.append((head.decode("latin-1"), len(body), next(SEQUENCE)))
                    reply = self.replies.pop(0) if self.replies else \
                        b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                    c.sendall(reply)
                except OSError:
                    pass

    def close(self):
        self.s.close()


def fold_view(head, width=1024):
    """The head with every folded line joined back, when its pieces are a sound folding of the
    joined line (the break points are the implementation's choice); otherwise unchanged."""
    if head is None:
        return None
    lines = head[:-4].split("\r\n")
    out = []
    for ln in lines:
        if ln[:1] in (" ", "\t") and out:
            out[-1].append(ln)
        else:
            out.append([ln])
    joined = []
    for pieces in out:
        whole = pieces[0] + "".join(pieces[1:])
        if len(pieces) > 1 and not model.fold_ok(whole, pieces, width):
            return head
        joined.append(whole)
    return "\r\n".join(joined) + "\r\n\r\n"


def run_heads(drv, rec80, rec443, rec):
    """rec80 and rec443 listen on 127.0.0.1 ports 80 and 443 (None when they cannot), rec on
    127.0.0.1:<any>."""
    P = rec.port
    cases = [
        ("GET", "http://127.0.0.1:%d/a/b/c.bin?x=1#f" % P, {}, [], 0, "1.1", 0),
        ("GET", "http://user:pw@127.0.0.1:%d/" % P, {}, [], 0, "1.1", 0),
        ("GET", "http://127.0.0.1:%d" % P, {}, [], 0, "1.1", 0),
        ("HEAD", "http://127.0.0.1:%d/x" % P, {}, [], 0, "1.1", 0),
        ("DELETE", "http://127.0.0.1:%d/x/y" % P, {}, [], 0, "1.1", 0),
        ("DELETE", "http://127.0.0.1:%d/x/y" % P, {}, [], 0, "1.0", 0),
        ("PUT", "http://127.0.0.1:%d/put" % P, {}, [], 5, "1.1", 0),
        ("OPTIONS", "http://127.0.0.1:%d/o" % P, {}, [], 0, "1.0", 0),
        ("POST", "http://127.0.0.1:%d/bin" % P,
         {"content_type": "application/binary", "user_agent": "Agent/1"}, [], 10, "1.1", 0),
        ("POST", "http://127.0.0.1:%d/bin?q=1" % P, {}, [], 0, "1.1", 0),
        ("POST", "http://127.0.0.1:%d/bin" % P, {}, ["X-A: 1", "X-B: 2", "Host: custom"], 3,
         "1.1", 1),
        ("POST", "http://127.0.0.1:%d/bin" % P,
         {"cache_control": "no-cache", "pragma": "no-cache", "accept_language": "en",
          "accept_encoding": "gzip", "accept_charset": "utf-8", "from": "me@x", "referer": "r",
          "content_encoding": "e", "content_language": "l", "content_version": "v"},
         ["User-Agent: replaced", "Accept: a/b"], 1, "1.1", 0),
        ("GET", "http://LOCALHOST:%d/Case/Doc.HTML" % P, {"accept": "", "content_type": ""},
         [], 0, "1.1", 0),
        ("GET", "http://localhost:%d/" % P, {"connection": "close"}, [], 0, "1.0", 0),
        ("GET", "http://127.0.0.1:%d/ua" % P, {"user_agent": " ".join(["w%d" % i for i in range(300)])},
         [], 0, "1.1", 0),
        ("GET", "ftp://127.0.0.1:%d/f" % P, {}, [], 0, "1.1", 0),
        ("GET", "ftp://127.0.0.1/f", {}, [], 0, "1.1", 0),
        ("TRACE", "http://127.0.0.1:%d/t" % P, {}, [], 0, "1.0", 0),
        ("PUT", "http://127.0.0.1:%d/t" % P, {}, [], 0, "1.0", 0),
        ("GET", "http://127.0.0.1:%d/r" % P, {"range_start": "10"}, [], 0, "1.1", 0),
        ("GET", "http://127.0.0.1:%d/r" % P, {"range_start": "10", "range_end": "20"}, [], 0,
         "1.1", 0),
        ("GET", "http://127.0.0.1:%d/r" % P, {"range_end": "20"}, [], 0, "1.1", 0),
        ("GET", "http://127.0.0.1:%d/auth" % P,
         {"basic": "1", "username": "Aladdin", "password": "open sesame"}, [], 0, "1.1", 0),
        ("GET", "http://Aladdin:pw@127.0.0.1:%d/auth" % P, {"basic": "1"}, [], 0, "1.1", 0),
        ("GET", "http://127.0.0.1:%d/d" % P, {"date": "784111777", "expires": "1700000000",
                                            "last_modified": "951782400"}, [], 0, "1.1", 0),
        ("GET", "http://127.0.0.1:%d/long" % P, {}, ["X-Long: " + "v" * 1100], 0, "1.1", 0),
    ]
    if rec80:
        cases += [
            ("GET", "http://127.0.0.1/p80", {}, [], 0, "1.1", 0),
            ("GET", "http://127.0.0.1:80/p80", {}, [], 0, "1.1", 0),
            ("POST", "http://127.0.0.1/rem", {"content_type": "application/binary"}, [], 4,
             "1.1", 0),
        ]
    for method, url, props, custom, size, version, keep in cases:
        target = rec80 if ("127.0.0.1/" in url or "127.0.0.1:80/" in url) else rec
        drv.ask("newclient")
        before = len(target.heads)
        full = {"connection": "", "content_type": "text/html", "accept": "text/html, */*",
                "user_agent": model.DEFAULT_UA}
        full.update(props)
        got = drv.ask("req", P, method, url, keep, version, size,
                      "\n".join("%s=%s" % kv for kv in full.items()), "\n".join(custom), 0)
        try:
            want = model.request_head(method, url, size, version, keep, full, custom)
        except model.HeadError as e:
            want = None
            check("request refused", (method, url, version), got[:1] + got[2:], ["ERR", str(e)])
        time.sleep(0.01)
        head = target.heads[before][0] if len(target.heads) > before else None
        if want is not None:
            check("request head", (method, url, version, props, custom), fold_view(head), want)

    # where a redirect leads: (first URL, Location); the recorders on 80 and 443 catch the rest
    start = "http://127.0.0.1:%d/dir/sub/first.x?a=1" % P
    redirects = [(start, loc) for loc in (
        "doc2.x", "?q=2", "/abs/x", "../up/", "./same.x", "sub2/deeper/doc", "..", "",
        "http://127.0.0.1:%d" % P, "http://127.0.0.1:%d/new/place?z=1#frag" % P,
        "HTTP://127.0.0.1:%d/Case" % P, "http://u:p@127.0.0.1:%d/cred" % P, "//x/y",
        "doc#frag", "a=b", "x\\y\\z")]
    if rec80:
        redirects += [("http://127.0.0.1:%d/a/b" % P, "http://127.0.0.1/eighty"),
                      ("http://127.0.0.1/a/b", "rel80")]
        if rec443:
            redirects += [("http://127.0.0.1:443/a/b", "rel443"),
                          ("http://127.0.0.1:443/a/b", "http://127.0.0.1/abs80")]
    for first, loc in redirects:
        drv.ask("newclient")
        recs = [r for r in (rec, rec80, rec443) if r]
        counts = [len(r.heads) for r in recs]
        first_rec = rec443 if ":443/" in first else rec80 if "127.0.0.1/" in first else rec
        first_rec.replies = [
            ("HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n"
             "Connection: close\r\n\r\n" % loc).encode("latin-1")]
        got = drv.ask("req", P, "GET", first, 0, "1.1", 0, "", "", 1)
        seen = []
        for r, n in zip(recs, counts):
            seen += [(k, r.port, h) for h, _, k in r.heads[n:]]
        seen = [x[1:] for x in sorted(seen)]
        cur, _, _ = model.resolve_target({"path": "", "port": "80"}, first)
        try:
            new, target, host = model.resolve_target(cur, loc)
            port = int(new["port"])
            want = [(first_rec.port, model.request_head("GET", first)),
                    (port, "GET %s HTTP/1.1\r\nContent-Type: text/html\r\nHost: %s\r\n"
                     "Accept: text/html, */*\r\nUser-Agent: %s\r\n\r\n"
                     % (target, host, model.DEFAULT_UA))]
        except (model.HeadError, ValueError):
            want = None
        check("redirect", (first, loc), seen if want else got[:1], want if want else ["ERR"])

    # cookies and a relative redirect on one client
    drv.ask("newclient")
    rec.replies = [
        b"HTTP/1.1 302 Found\r\nLocation: ../other/doc.x?y=2\r\nSet-Cookie: s=1; path=/\r\n"
        b"Set-Cookie: t=2; path=/dir/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
        b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
    ]
    before = len(rec.heads)
    got = drv.ask("req", P, "GET", "http://127.0.0.1:%d/dir/sub/first.x" % P, 0, "1.1", 0, "", "",
                  1)
    check("redirect call", "relative Location", got, ["OK", "200"])
    heads = [h for h, _, _ in rec.heads[before:]]
    first = model.request_head("GET", "http://127.0.0.1:%d/dir/sub/first.x" % P)
    check("redirect first head", 1, heads[0] if heads else None, first)
    merged = model.merge_path("/dir/sub/", "../other/")
    store = model.CookieStore()
    store.add("s=1; path=/", "127.0.0.1", time.time())
    store.add("t=2; path=/dir/", "127.0.0.1", time.time())
    cookie = store.header_for("127.0.0.1", merged + "doc.x", False, time.time())
    second = model.request_head("GET", "http://127.0.0.1:%d%sdoc.x?y=2" % (P, merged),
                                cookie=cookie)
    check("redirect second head", 2, heads[1] if len(heads) > 1 else None, second)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    drv_path = sys.argv[1]
    for tz, off in (("UTC0", 0), ("XST-5:30", 330), ("YST8", -480)):
        drv = Driver(drv_path, tz)
        if off == 0:
            run_text(drv)
            run_cookies(drv)
        run_dates(drv, off)
        drv.close()
    try:
        rec = Recorder("127.0.0.1", 0)
    except OSError:
        print("no local socket")
        return 77
    try:
        rec80 = Recorder("127.0.0.1", 80)
    except OSError:
        rec80 = None
    try:
        rec443 = Recorder("127.0.0.1", 443)
    except OSError:
        rec443 = None
    drv = Driver(drv_path, "UTC0")
    try:
        run_heads(drv, rec80, rec443, rec)
    finally:
        drv.close()
        rec.close()
        for r in (rec80, rec443):
            if r:
                r.close()
    for f in FAILS:
        print("MISMATCH", f)
    print("%d comparisons, %d mismatches" % (COUNT[0], len(FAILS)))
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())

"""An independent Python reading of the HTTP client's text handling: URL parts, path merging,
Internet dates, header lines, cookies and the request head the client writes.

Standard library only. Every function works on plain str (Latin-1 view of the bytes).
Comments marked SOUND are places where the client deliberately chose the safe behaviour over a
literal one; "(documented)" ones are listed in the network client's developer notes.
"""

import calendar
import re

URI_FIELDS = ("protocol", "username", "password", "host", "port", "path", "document", "params",
              "bookmark")


# ---------------------------------------------------------------------------------------------
# URLs

def parse_url(url):
    """Split a URL into the nine URI fields."""
    u = dict.fromkeys(URI_FIELDS, "")
    s = url.replace("\\", "/")
    has_scheme = "://" in s
    if has_scheme:
        i = s.index("://")
        u["protocol"] = s[:i]
        rest = s[i + 3:]
        slash = rest.find("/")
        if slash < 0:
            auth, rest = rest, ""
        else:
            auth, rest = rest[:slash], rest[slash + 1:]
        if "@" in auth:
            # SOUND: the host follows the last "@" (a user name holds no "@")
            userinfo, auth = auth.rsplit("@", 1)
            if ":" in userinfo:
                u["username"], u["password"] = userinfo.split(":", 1)
            else:
                u["username"] = userinfo
            if u["username"] == "":
                u["password"] = ""
        close = auth.find("]")
        if auth.startswith("[") and close > 0 and ":" in auth[:close]:
            # an IPv6 address in brackets (RFC 3986 3.2.2): the host is the address alone
            u["host"] = auth[1:close]
            if auth[close + 1:close + 2] == ":":
                u["port"] = auth[close + 2:]
        elif ":" in auth:
            u["host"], u["port"] = auth.split(":", 1)
        else:
            u["host"] = auth
    else:
        rest = s
    q = rest.find("?")
    if q < 0:
        q = rest.find("=")
    if q < 0:
        q = len(rest)
    head = rest[:q]
    last = head.rfind("/")
    path = head[:last + 1]
    u["path"] = ("/" + path) if has_scheme else path
    u["document"] = head[last + 1:]
    u["params"] = rest[q:]
    if has_scheme and "#" in u["document"]:
        u["document"], u["bookmark"] = u["document"].split("#", 1)
    if u["bookmark"] == "" and "#" in u["params"]:
        u["params"], u["bookmark"] = u["params"].split("#", 1)
    return u


def url_host(host):
    """A host as a URL or Host line writes it: an IPv6 address (it holds a colon) in brackets."""
    return "[" + host + "]" if ":" in host else host


class URIError(Exception):
    pass


def build_url(u, with_userinfo=True, with_bookmark=True):
    if u["protocol"] == "":
        raise URIError("Protocol field is empty")
    if u["host"] == "":
        raise URIError("Host field is empty")
    out = u["protocol"] + "://"
    if with_userinfo and u["username"]:
        out += u["username"]
        if u["password"]:
            out += ":" + u["password"]
        out += "@"
    out += url_host(u["host"])
    if u["port"]:
        out += ":" + u["port"]
    out += u["path"] + u["document"] + u["params"]
    if with_bookmark and u["bookmark"]:
        out += "#" + u["bookmark"]
    return out


def merge_path(base, path):
    if path.startswith("/"):
        return path
    text = base + ("" if base.endswith("/") else "/") + path
    out = ""
    i = 0
    while i < len(text):
        c = text[i]
        if c == "/" and out.endswith("/"):
            i += 1
            continue
        if c == "." and text.startswith("..", i) and out.endswith("/") and \
                text[i + 2:i + 3] in ("", "/"):
            # drop the segment before this slash together with the slash.
            # SOUND: only a whole ".." segment ("..x" is a name), and never above the root
            j = out[:-1].rfind("/")
            out = out[:j + 1] if j >= 0 else out
            i += 2
            continue
        out += c
        i += 1
    if out.endswith("/") and out != "/" and not (path == "" or path.endswith("/")):
        out = out[:-1]
    return out


# ---------------------------------------------------------------------------------------------
# Internet dates

DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")  # Python weekday() order
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def format_date(unix_utc, offset_minutes):
    """The text of an instant written with the given local offset from UTC."""
    import datetime
    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=unix_utc + offset_minutes * 60)
    sign = "-" if offset_minutes < 0 else "+"
    off = abs(offset_minutes)
    return "%s, %d %s %d %02d:%02d:%02d %s%02d%02d" % (
        DAYS[t.weekday()], t.day, MONTHS[t.month - 1], t.year, t.hour, t.minute, t.second,
        sign, off // 60, off % 60)


ZONES = {"UT": 0, "GMT": 0, "Z": 0, "UTC": 0, "EST": -300, "EDT": -240, "CST": -360,
         "CDT": -300, "MST": -420, "MDT": -360, "PST": -480, "PDT": -420}


def parse_date(text):
    """Seconds since 1970 UTC, or None when the text is not a date. Accepts RFC 1123, RFC 850
    and asctime forms, numeric offsets and common zone names, odd spacing and any letter case."""
    s = text.strip()
    m = re.match(r"^([A-Za-z]+),?\s*", s)
    if m and m.group(1)[:3].capitalize() in DAYS:
        s = s[m.end():]
    # asctime: "Nov  6 08:49:37 1994"
    m = re.match(r"^([A-Za-z]{3})\s+(\d{1,2})\s+(\d{1,2}):(\d{2}):(\d{2})\s+(\d{4})\s*$", s)
    if m:
        mon, day, hh, mi, ss, yr = m.groups()
        zone = 0
    else:
        m = re.match(r"^(\d{1,2})[\s-]+([A-Za-z]{3})[A-Za-z]*[\s-]+(\d{2,4})\s+"
                     r"(\d{1,2}):(\d{2})(?::(\d{2}))?\s*(.*)$", s)
        if not m:
            return None
        day, mon, yr, hh, mi, ss, z = m.groups()
        ss = ss or "0"
        z = z.strip()
        if z == "":
            zone = 0
        elif re.match(r"^[+-]\d{4}$", z):
            zone = (int(z[1:3]) * 60 + int(z[3:5])) * (-1 if z[0] == "-" else 1)
        elif z.upper() in ZONES:
            zone = ZONES[z.upper()]
        else:
            return None
    months = [x.upper() for x in MONTHS]
    if mon.upper() not in months:
        return None
    y = int(yr)
    if len(yr) == 2:
        y += 1900 if y >= 50 else 2000
    mo, d, h, mi_, se = months.index(mon.upper()) + 1, int(day), int(hh), int(mi), int(ss)
    if not (1 <= d <= calendar.monthrange(y, mo)[1] and h < 24 and mi_ < 60 and se < 61):
        return None
    try:
        t = calendar.timegm((y, months.index(mon.upper()) + 1, int(day), int(hh), int(mi),
                             int(ss), 0, 0, 0))
    except (ValueError, OverflowError):
        return None
    return t - zone * 60


# ---------------------------------------------------------------------------------------------
# Header lines

def line_name(line):
    # SOUND: the name is trimmed ("A : v" is named "A"); continuation lines have no name
    if _is_cont(line):
        return ""
    i = line.find(":")
    return line[:i].strip() if i >= 0 else ""


def _same_name(line, name):
    # SOUND: the empty name matches no line (so setting it cannot delete a nameless line)
    n = name.strip()
    return n != "" and line_name(line).upper() == n.upper()


def _is_cont(line):
    return line[:1] in (" ", "\t")


def _find(lines, name):
    for i, ln in enumerate(lines):
        if _same_name(ln, name):
            return i
    return -1


def _value_at(lines, i, unfold=True):
    v = lines[i][lines[i].find(":") + 1:]
    j = i + 1
    while unfold and j < len(lines) and _is_cont(lines[j]):
        v = v.strip() + " " + lines[j].strip()
        j += 1
    return v.strip()


def header_value(lines, name):
    i = _find(lines, name)
    return "" if i < 0 else _value_at(lines, i)


def header_values(lines, name):
    return [_value_at(lines, i) for i, ln in enumerate(lines) if _same_name(ln, name)]


def fold_ok(line, pieces, width):
    """Whether pieces are an acceptable folding of line: every continuation starts with one
    space, no piece ends in a blank, the words are unchanged, and a piece is longer than width
    only if it has no break point that would have helped."""
    if len(line) <= width:
        return pieces == [line]
    if not pieces or any(not p.startswith(" ") or p.startswith("  ") for p in pieces[1:]):
        return False
    if any(p != p.rstrip(" \t") for p in pieces):
        return False
    joined = pieces[0] + "".join(pieces[1:])
    # words (split at blanks) must survive; commas may move next to a blank
    norm = lambda x: re.sub(r"[ \t]+", " ", x.replace(",", ", ")).split()
    if norm(joined) != norm(line):
        return False
    for k, p in enumerate(pieces):
        # a piece may stay too long only when it has no break point past "Name: " that fits
        body = p[1:] if k else p[p.find(":") + 2:]
        if len(p) > width and re.search(r"[ \t,]", body[:width - 1].lstrip(" \t,")) \
                and '"' not in p:
            return False
    return True


def set_header(lines, name, value, width=1024, sep=": "):
    """Set by name; returns the new list (folding with the given width)."""
    lines = list(lines)
    i = _find(lines, name)
    if i >= 0:
        j = i + 1
        while j < len(lines) and _is_cont(lines[j]):
            j += 1
        del lines[i:j]
    if value == "":
        return lines
    new = [name + sep + value]
    if i >= 0:
        lines[i:i] = new
    else:
        lines.extend(new)
    return lines


# ---------------------------------------------------------------------------------------------
# Cookies

class Cookie:
    def __init__(self):
        self.name = self.value = self.path = self.domain = self.expires = ""
        self.secure = False
        self.max_age = -1
        self.version = self.comment = ""


def parse_cookie(text, now):
    parts = [p.strip() for p in text.split(";")]
    c = Cookie()
    first = parts[0]
    if "=" in first:
        c.name, c.value = first.split("=", 1)
    else:
        c.name = first
    # SOUND: blanks around the name and the value are not part of them
    c.name, c.value = c.name.strip(), c.value.strip()
    max_age_given = False
    for p in parts[1:]:
        if "=" in p:
            k, v = p.split("=", 1)
        else:
            k, v = p, ""
        k = k.upper()
        if k == "PATH":
            if v.startswith('"'):
                v = v[1:]
            if v.endswith('"'):
                v = v[:-1]
            c.path = v
        elif k == "EXPIRES":
            c.expires = v
        elif k == "DOMAIN":
            c.domain = v
        elif k == "SECURE":
            c.secure = True
        elif k == "MAX-AGE":
            try:
                c.max_age = int(v)
                max_age_given = True
            except ValueError:
                pass
        elif k == "VERSION":
            c.version = v
        elif k == "COMMENT":
            c.comment = v
    if max_age_given and c.expires == "" and c.max_age >= 0:
        c.expires = format_date(now + c.max_age, 0)
    return c


def is_ipv4(host):
    parts = host.split(".")
    return len(parts) == 4 and all(p.isdigit() and 0 <= int(p) <= 255 for p in parts)


def domain_matches(domain, host):
    # SOUND (documented): a dotted domain with no inner dot (".com") is refused
    if domain.startswith(".") and "." not in domain[1:]:
        return False
    if is_ipv4(host):
        return domain == host
    if host.startswith("."):
        return domain == host
    if not domain.startswith("."):
        return domain == host
    dot = host.find(".")
    return dot >= 0 and domain == host[dot:]


class CookieStore:
    def __init__(self):
        self.domains = []  # [(domain, [Cookie])] in creation order

    def add(self, text, host, now):
        c = parse_cookie(text, now)
        if c.domain == "":
            c.domain = host
        if not domain_matches(c.domain, host):
            return False
        for d, lst in self.domains:
            if d == c.domain:
                for k, old in enumerate(lst):
                    if old.name == c.name:
                        lst[k] = c
                        return True
                lst.append(c)
                return True
        self.domains.append((c.domain, [c]))
        return True

    def header_for(self, host, path, secure, now):
        for d, lst in self.domains:
            # SOUND (documented): an unreadable expiry keeps the cookie
            lst[:] = [c for c in lst
                      if not (c.expires and parse_date(c.expires) is not None and
                              parse_date(c.expires) < now)]
        got = []
        for d, lst in self.domains:
            # SOUND (documented): the domain (leading dot set aside) equals the host or is a
            # dot-separated suffix of it, not any substring
            dd, hh = d.lstrip(".").upper(), host.upper()
            if hh == dd or hh.endswith("." + dd):
                for c in reversed(lst):
                    if path.startswith(c.path) and c.value != "" and (not c.secure or secure):
                        got.append(c)
        got.sort(key=lambda c: c.path)
        return "; ".join(c.name + "=" + c.value for c in reversed(got))


# ---------------------------------------------------------------------------------------------
# The request head

DEFAULT_UA = "Mozilla/3.0 (compatible; Net Client Library)"
KEYWORDS = {"HEAD": "HEAD ", "GET": "GET ", "POST": "POST ", "OPTIONS": "OPTIONS ",
            "TRACE": "TRACE ", "PUT": "PUT ", "CONNECT": "CONNECT ",
            "DELETE": "DELETE "}  # SOUND (documented): DELETE goes out with its keyword


class HeadError(Exception):
    pass


def resolve_target(cur, url):
    """The client's current URI after taking url (absolute or relative to cur); cur and the result
    are dicts of URI fields. Returns (new current URI, request target, Host line value)."""
    u = parse_url(url)
    new = dict(cur)
    new["path"] = merge_path(cur.get("path", ""), u["path"])
    new["document"], new["params"], new["bookmark"] = u["document"], u["params"], ""
    if u["host"]:
        new["host"] = u["host"]
    new["protocol"] = u["protocol"] or "http"
    if u["port"]:
        new["port"] = u["port"]
    elif u["host"] or cur.get("port", "80") in ("", "0"):
        # SOUND (documented): a URL with a host of its own gets its protocol's port
        if new["protocol"].lower() == "http":
            new["port"] = "80"
        elif new["protocol"].lower() == "https":
            new["port"] = "443"
        else:
            raise HeadError("")
    # else SOUND: a relative URL keeps the current port, "80" and "443" included
    target = new["path"] + new["document"] + new["params"]
    host = url_host(new["host"]) if new["port"] == "80" else url_host(new["host"]) + ":" + new["port"]
    return new, target, host


def range_value(start, end):
    if int(start) == 0 and int(end) == 0:
        return ""
    return "bytes=%d-%s" % (int(start), str(int(end)) if int(end) else "")


def basic_value(p):
    import base64
    return "Basic " + base64.b64encode(
        (p["username"] + ":" + p["password"]).encode("latin-1")).decode("ascii")


def request_head(method, url, body_size=0, version="1.1", keep_orig=False, props=None,
                 custom=(), cookie=""):
    """Bytes of the head a fresh client writes for one call. props holds request fields
    (connection, content_type, accept, user_agent, ...); absent ones keep their cleared values.
    A post forces HTTP/1.0 unless keep_orig."""
    p = {"connection": "", "content_version": "", "content_encoding": "",
         "content_language": "", "content_type": "text/html", "cache_control": "",
         "pragma": "", "proxy_connection": "", "accept": "text/html, */*",
         "accept_charset": "", "accept_encoding": "", "accept_language": "", "from": "",
         "referer": "", "user_agent": DEFAULT_UA, "username": "", "password": ""}
    p.update(props or {})
    if u_user := parse_url(url)["username"]:
        p["username"], p["password"] = u_user, parse_url(url)["password"]
    if method == "POST" and not keep_orig:
        version = "1.0"
    u = parse_url(url)
    cur = {"path": "", "port": "80"}
    path = merge_path(cur["path"], u["path"])
    proto = u["protocol"] or "http"
    port = u["port"]
    if not port:
        if cur["port"] in ("", "0", "80", "443"):
            if proto.lower() == "http":
                port = "80"
            elif proto.lower() == "https":
                port = "443"
            else:
                raise HeadError("")
        else:
            port = cur["port"]
    target = path + u["document"] + u["params"]
    if method in ("OPTIONS", "TRACE", "PUT", "DELETE") and version != "1.1":
        raise HeadError("This request method is supported in HTTP 1.1")
    length = body_size if method in ("POST", "PUT") else -1
    host = u["host"] if port == "80" else u["host"] + ":" + port
    if version == "1.0" and p["connection"] == "":
        p["connection"] = "keep-alive"
    lines = []
    rows = [("Connection", p["connection"]), ("Content-Version", p["content_version"]),
            ("Content-Encoding", p["content_encoding"]),
            ("Content-Language", p["content_language"]), ("Content-Type", p["content_type"]),
            ("Content-Length", str(length) if length >= 0 else ""),
            ("Cache-control", p["cache_control"]),
            ("Date", format_date(int(p["date"]), 0) if p.get("date") else ""),
            ("Expires", format_date(int(p["expires"]), 0) if p.get("expires") else ""),
            ("Pragma", p["pragma"])]
    for n, v in rows:
        if v:
            lines.append(n + ": " + v)
    lines.extend(custom)
    by_name = [("Proxy-Connection", p["proxy_connection"]), ("Host", host),
               ("Accept", p["accept"]), ("Accept-Charset", p["accept_charset"]),
               ("Accept-Encoding", p["accept_encoding"]),
               ("Accept-Language", p["accept_language"]), ("From", p["from"]),
               ("Referer", p["referer"]), ("User-Agent", p["user_agent"]),
               ("If-Modified-Since",
                format_date(int(p["last_modified"]), 0) if p.get("last_modified") else ""),
               ("Range", range_value(p.get("range_start", "0"), p.get("range_end", "0"))),
               ("Authorization", basic_value(p) if p.get("basic") == "1" else ""),
               ("Cookie", cookie)]
    for n, v in by_name:
        if v:
            lines = set_header(lines, n, v)
    out = KEYWORDS[method] + target + " HTTP/" + version + "\r\n"
    for ln in lines:
        if ln:
            out += ln + "\r\n"
    return out + "\r\n"


# ---------------------------------------------------------------------------------------------
# Reply head interpretation

def status_code(line):
    i = line.find(" ")
    rest = line[i + 1:].strip() if i >= 0 else ""
    word = rest.split(" ", 1)[0]
    try:
        return int(word) if re.match(r"^[+-]?\d+$", word) else -1
    except ValueError:
        return -1


def keep_alive(version, connection, proxy_connection):
    c, pc = connection.strip().upper(), proxy_connection.strip().upper()
    if version == "1.0":
        return c == "KEEP-ALIVE" or pc == "KEEP-ALIVE"
    return not (c == "CLOSE" or pc == "CLOSE")


def content_length(text):
    t = text.strip()
    return int(t) if re.match(r"^\d+$", t) else -1


def chunk_size(line):
    """-1 for a size line that is not one. SOUND (documented): the number ends at ";", blank or
    tab, must be non-empty hexadecimal (at most 2^48), instead of anything reading as 0."""
    word = re.split(r"[; \t]", line, 1)[0]
    if not re.match(r"^[0-9A-Fa-f]+$", word) or int(word, 16) > 1 << 48:
        return -1
    return int(word, 16)

"""The transport's limits as a client sees them: what is refused before a body is read, which
waits the 10-second limits bound, how strangers' connections and streams are capped, and how
strictly a request is framed."""
import base64
import json
import os
import resource
import select
import socket
import subprocess
import threading
import time

import pytest
import requests

import harness
from harness import db_mode
from test_objects import DEV, create_device, face, faces, jpeg_bytes, register

STRANGER = "34020000001190009999"  # a device ID that never registered

# Loads on the transport alone: one database is enough.
transport_load = pytest.mark.skipif(db_mode() != "sqlite", reason="the database takes no part")


def exchange(srv, head, body=b"", pieces=1, pause=0.0, timeout=15):
    """Sends `head`, then `body` in `pieces` parts `pause` seconds apart; returns what came
    back until the server closed the connection or `timeout` passed."""
    s = socket.create_connection(("127.0.0.1", srv.port))
    s.settimeout(timeout)
    s.sendall(head)
    step = max(1, -(-len(body) // pieces)) if body else 0
    try:
        for i in range(0, len(body), step or 1):
            time.sleep(pause)
            s.sendall(body[i:i + step])
    except OSError:
        pass  # the server closed: what it said before is still read below
    got = b""
    try:
        while True:
            data = s.recv(65536)
            if not data:
                break
            got += data
    except socket.timeout:
        pass
    s.close()
    return got


def post_head(path, length, *headers):
    lines = ["POST {} HTTP/1.1".format(path), "Host: t", "Content-Length: {}".format(length),
             "Content-Type: application/json"] + list(headers)
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def test_refusals_come_from_the_head_before_the_body_is_sent(morvane):
    srv = morvane({"server.http.max_body_mb": 250})
    create_device(srv)
    register(srv)
    token = srv.auth()["Authorization"]
    no_token = b"ErrUnauthorizedToken"
    cases = [
        # the console's routes with large bodies refuse a missing or wrong token at once
        (post_head("/dispositions", 200 << 20), b"HTTP/1.1 401 ", no_token),
        (post_head("/dispositions", 200 << 20, "Authorization: Bearer not.a.token"),
         b"HTTP/1.1 401 ", no_token),
        (post_head("/%64ispositions", 200 << 20), b"HTTP/1.1 401 ", no_token),
        (post_head("/devices/import", 20 << 20,
                   "Authorization: Bearer " + harness.make_token("another-key")),
         b"HTTP/1.1 401 ", no_token),
        (post_head("/VIID/DispositionNotifications", 200 << 20, "Authorization: Bearer x"),
         b"HTTP/1.1 401 ", no_token),
        (post_head("/cascades/x/share", 10 << 20), b"HTTP/1.1 401 ", no_token),
        (post_head("/cascades/x/devices", 10 << 20).replace(b"POST", b"PUT", 1),
         b"HTTP/1.1 401 ", no_token),
        (post_head("/cascades/share/", 10 << 20).replace(b"POST", b"DELETE", 1),
         b"HTTP/1.1 401 ", no_token),
        # ... and a valid one passes to the route's limit
        (post_head("/dispositions", 251 << 20, "Authorization: " + token), b"HTTP/1.1 413 ",
         b"Connection: close"),
        (post_head("/cascades/x/share", 17 << 20, "Authorization: " + token), b"HTTP/1.1 413 ",
         b"Connection: close"),
        # an unregistered sender's upload: the digest challenge, without waiting for 200 MB
        (post_head("/VIID/Faces", 200 << 20, "User-Identify: " + STRANGER), b"HTTP/1.1 401 ",
         b"WWW-Authenticate: Digest realm="),
        # a body over its route's limit (1 MB for the login)
        (post_head("/login", 2 << 20), b"HTTP/1.1 413 ", b"Connection: close"),
        # a registered sender's upload over server.http.max_body_mb
        (post_head("/VIID/Faces", 251 << 20, "User-Identify: " + DEV), b"HTTP/1.1 413 ",
         b"Connection: close"),
        # headers over the size the server reads
        (b"GET /users/verify HTTP/1.1\r\nX-Pad: " + b"a" * 100000 + b"\r\n\r\n",
         b"HTTP/1.1 431 ", b"Connection: close"),
    ]
    for head, status, header in cases:
        started = time.time()
        got = exchange(srv, head)
        assert got.startswith(status), (head[:60], got[:200])
        assert header in got, got[:300]
        assert time.time() - started < 5, head[:60]
    assert srv.proc.poll() is None


def status_kb(pid, key):
    with open("/proc/{}/status".format(pid)) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise AssertionError(key)


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open("/proc/{}/stat".format(pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cores_used(pid, seconds=2.0):
    before, started = cpu_seconds(pid), time.time()
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / (time.time() - started)


def health_within(srv, seconds):
    started = time.time()
    r = requests.get(srv.url + "/health", timeout=seconds)
    return r.status_code == 200 and time.time() - started < seconds


def connect_from(srv, source):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", srv.port))
    return s


def first_line(s, timeout=2.0):
    """The first line the server sent on `s`, b"closed" when it closed first, b"" for silence."""
    s.settimeout(timeout)
    try:
        data = s.recv(4096)
    except socket.timeout:
        return b""
    except ConnectionResetError:
        return b"closed"
    return data.split(b"\r\n", 1)[0] + b" " if data else b"closed"


@transport_load
def test_memory_follows_the_bytes_that_arrive_not_the_declared_length(morvane):
    srv = morvane()
    declared = 268435456  # 256 MB
    cases = [
        # a small route: its 1 MB limit answers before the body
        ("/login", b"HTTP/1.1 413 "),
        # the upload route, spelt so that only decoding finds it: its gate answers
        ("/VIID/%46aces", b"HTTP/1.1 401 "),
        # no routes (a redirect, another case): the small limit
        ("/VIID/Faces/", b"HTTP/1.1 413 "),
        ("/viid/faces", b"HTTP/1.1 413 "),
    ]
    for path, status in cases:
        rest = status_kb(srv.proc.pid, "VmRSS")
        clients = []
        for _ in range(8):
            s = socket.create_connection(("127.0.0.1", srv.port))
            s.sendall(post_head(path, declared, "User-Identify: " + STRANGER))
            s.sendall(b"x" * 40 * 1024)
            clients.append(s)
        peak = rest
        for _ in range(20):  # a second, with the connections open
            peak = max(peak, status_kb(srv.proc.pid, "VmRSS"))
            time.sleep(0.05)
        replies = [first_line(s) for s in clients]
        for s in clients:
            s.close()
        assert peak - rest < 64 * 1024, (path, rest, peak)
        assert all(r.startswith(status) for r in replies), (path, replies)
        assert health_within(srv, 2), path
    assert srv.proc.poll() is None


def trickle(srv, first, piece, pause, limit=25):
    """Sends `first`, then `piece` every `pause` seconds until the server answers or closes;
    returns what it sent and the seconds from the first byte until it closed (None: still
    open after `limit` seconds)."""
    s = socket.create_connection(("127.0.0.1", srv.port))
    started = time.time()
    s.sendall(first)
    poller = select.poll()
    poller.register(s, select.POLLIN)
    got = b""
    try:
        while time.time() - started < limit:
            if poller.poll(pause * 1000):
                data = s.recv(65536)
                if not data:
                    return got, time.time() - started
                got += data
            else:
                s.sendall(piece)
    except OSError:
        return got, time.time() - started
    finally:
        s.close()
    return got, None


def test_each_read_waits_at_most_ten_seconds_not_the_whole_upload(morvane):
    srv = morvane()
    create_device(srv)
    register(srv)
    body = json.dumps(faces(face("SLOW1", "SLOWIMG", base64.b64encode(jpeg_bytes()).decode())))
    body = body.encode()
    results = {}

    def slow_upload():
        # 7 pieces 2 seconds apart: 14 seconds in all, never 10 without a byte.
        head = post_head("/VIID/Faces", len(body), "User-Identify: " + DEV)
        results["slow"] = exchange(srv, head, body, pieces=7, pause=2.0, timeout=20)

    def idle():
        started = time.time()
        results["idle"] = exchange(srv, b"", timeout=20)
        results["idle_seconds"] = time.time() - started

    def trickled_head():
        # a header line every 2 seconds: each read comes in time, the head as a whole not
        results["head"] = trickle(srv, b"POST /login HTTP/1.1\r\nHost: t\r\n", b"X-A: b\r\n", 2)

    def trickled_body():
        # one byte every 2 seconds: the body never brings 1 KiB in 10 seconds
        results["body"] = trickle(srv, post_head("/login", 4000), b"{", 2)

    threads = [threading.Thread(target=f) for f in (slow_upload, idle, trickled_head,
                                                      trickled_body)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results["slow"].startswith(b"HTTP/1.1 200 "), results["slow"][:300]
    assert b'"StatusCode":0' in results["slow"], results["slow"][-300:]
    assert srv.db_rows("SELECT count(*) FROM faces WHERE id = 'SLOW1'") == [["1"]]
    # An idle connection is still closed at 10 seconds.
    assert results["idle"] == b""
    assert 9 <= results["idle_seconds"] < 14, results["idle_seconds"]
    # A trickled head or body gets 408 at 10 seconds, and the connection ends.
    for name in ("head", "body"):
        got, seconds = results[name]
        assert got.startswith(b"HTTP/1.1 408 "), (name, got[:200])
        assert seconds is not None and seconds < 25, (name, seconds)
    # The trickled body's request was read to its head: its 408 is logged.
    srv.wait_log(lambda l: l.get("path") == "/login" and l.get("statuscode") == 408)


def raise_own_descriptor_limit(need):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < need:
        pytest.skip("the test needs {} descriptors, the hard limit is {}".format(need, hard))
    if soft != resource.RLIM_INFINITY and soft < need:
        resource.setrlimit(resource.RLIMIT_NOFILE, (need, hard))


def flood(srv, count, request=b""):
    """`count` connections from 127.0.0.2 (another client than the test's own requests), each
    sending `request`."""
    clients = []
    for _ in range(count):
        s = connect_from(srv, "127.0.0.2")
        if request:
            s.sendall(request)
        clients.append(s)
    return clients


@transport_load
def test_a_flood_of_event_streams_leaves_the_server_idle_and_reachable(morvane):
    raise_own_descriptor_limit(2048)
    srv = morvane()
    resource.prlimit(srv.proc.pid, resource.RLIMIT_NOFILE, (1024, 1024))
    clients = flood(srv, 1100, b"GET /events?stream=flood HTTP/1.1\r\nHost: t\r\n\r\n")
    try:
        time.sleep(1)
        assert cores_used(srv.proc.pid) < 0.3
        assert health_within(srv, 2)
        replies = [first_line(s, timeout=0.2) for s in clients]
        # 16 streams for that address; the rest of its 512 connections are told 429, and
        # connections past those are closed as they come.
        assert replies.count(b"HTTP/1.1 200 OK ") == 16, replies[:20]
        assert replies.count(b"HTTP/1.1 429 Too Many Requests ") == 512 - 16
        assert replies.count(b"closed") == 1100 - 512
    finally:
        for s in clients:
            s.close()


def test_the_soft_descriptor_limit_is_raised_to_the_hard_one_at_start(morvane):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or hard <= 256:
        pytest.skip("the hard limit leaves no room below it")
    resource.setrlimit(resource.RLIMIT_NOFILE, (256, hard))  # the server inherits it
    try:
        srv = morvane()
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    line = srv.wait_log(lambda l: l.get("msg") == "descriptor limit")
    assert (line["soft"], line["hard"]) == (hard, hard), line
    assert resource.prlimit(srv.proc.pid, resource.RLIMIT_NOFILE) == (hard, hard)


@transport_load
def test_connections_are_capped_below_the_descriptor_limit(morvane):
    """A crowd of clients, each under its own cap, fills the connection cap, which the server
    lowered from its setting to leave descriptors for its own files: a connection admitted
    before still has its requests served, static files included."""
    raise_own_descriptor_limit(1024)
    srv = morvane(limits={resource.RLIMIT_NOFILE: (256, 256)})
    cap = srv.wait_log(lambda l: l.get("msg") == "connection cap")
    assert (cap["max_connections"], cap["cap"]) == (10000, 128), cap
    own = requests.Session()
    assert own.get(srv.url + "/health", timeout=2).status_code == 200
    crowd = [connect_from(srv, "127.0.0.{}".format(2 + i % 100)) for i in range(400)]
    try:
        time.sleep(1)
        # Within the idle time-out of the own connection.
        assert own.get(srv.url + "/health", timeout=2).status_code == 200
        page = own.get(srv.url + "/admin/", timeout=2)
        assert page.status_code == 200 and b"<html" in page.content.lower()
        assert cores_used(srv.proc.pid) < 0.3
        replies = [first_line(s, timeout=0.05) for s in crowd]
        assert replies.count(b"closed") == 400 - (128 - 1), replies.count(b"closed")
    finally:
        for s in crowd:
            s.close()
    assert health_within(srv, 3)


@transport_load
def test_when_descriptors_run_out_accepting_pauses_instead_of_spinning(morvane):
    raise_own_descriptor_limit(1024)
    srv = morvane({"server.http.max_connections": 100000,
                   "server.http.max_connections_per_ip": 100000})
    resource.prlimit(srv.proc.pid, resource.RLIMIT_NOFILE, (128, 128))
    clients = flood(srv, 300)
    try:
        time.sleep(1)
        assert cores_used(srv.proc.pid, 3.0) < 0.3
    finally:
        for s in clients:
            s.close()
    # The descriptors come back as the clients go, and accepting resumes within its pause.
    assert health_within(srv, 3)
    paused = [line for line in srv.log_lines() if line.get("msg") == "http accept paused"]
    assert paused and "Too many open files" in paused[0]["err"], paused[:1]
    assert len(paused) <= 6, len(paused)  # one line a second at most


def test_ambiguous_framing_is_refused_and_the_connection_closed(morvane):
    srv = morvane()
    get = b"GET /users/verify?username=admin HTTP/1.1\r\nHost: t\r\n"
    refused = [
        # a proxy in front may not take these for the body's length or coding
        get + b"Content-Length : 5\r\n\r\nhello",
        get + b"Transfer-Encoding : chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        get + b"Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
        get + b"Content-Length: 5\r\nContent-Length: 7\r\n\r\nhello",
        get + b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        b"GET /users/verify?username=admin HTTP/1.1\r\n\r\n",  # HTTP/1.1 without Host
    ]
    for request in refused:
        got = exchange(srv, request, timeout=5)
        assert got.startswith(b"HTTP/1.1 400 "), (request, got[:200])
        assert b"Connection: close\r\n" in got, got[:300]
        assert got.count(b"HTTP/1.1 ") == 1, got  # nothing after the refusal was served
    # The same request framed plainly is served; an HTTP/1.0 client that asks for "100
    # Continue" gets the answer alone, since it knows no interim reply.
    assert exchange(srv, get + b"Connection: close\r\n\r\n").startswith(b"HTTP/1.1 200 ")
    got = exchange(srv, b"POST /login HTTP/1.0\r\nContent-Length: 2\r\n"
                        b"Expect: 100-continue\r\n\r\n{}")
    assert got.startswith(b"HTTP/1.1 400 ") and b"100 Continue" not in got, got[:200]


def test_strict_parsing_refuses_folds_codings_and_versions_a_proxy_may_read_otherwise(morvane):
    """Each request carries a second one behind it, which a proxy that read the first one's
    framing otherwise could take for its body (or the reverse): the refusal must be the only
    answer, and the connection close."""
    srv = morvane()
    post = b"POST /login HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
    behind = b"GET /health HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"
    chunked = b"\r\n\r\n2\r\n{}\r\n0\r\n\r\n" + behind
    cases = [
        ("Transfer-Encoding folded onto the next line",
         post + b"Transfer-Encoding:\r\n chunked" + chunked, 400),
        ("Transfer-Encoding folded with a tab", post + b"Transfer-Encoding:\r\n\tchunked" + chunked,
         400),
        ("another header folded",
         post + b"X-Note: a\r\n b\r\nContent-Length: 2\r\n\r\n{}" + behind, 400),
        ("User-Identify folded", b"GET /health HTTP/1.1\r\nHost: t\r\nUser-Identify: 3402\r\n"
         b" 0000001190000001\r\n\r\n", 400),
        ("identity before chunked", post + b"Transfer-Encoding: identity, chunked" + chunked, 501),
        ("gzip before chunked", post + b"Transfer-Encoding: gzip, chunked" + chunked, 501),
        ("chunked twice", post + b"Transfer-Encoding: chunked, chunked" + chunked, 501),
        ("Transfer-Encoding in two fields",
         post + b"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked" + chunked, 400),
        ("HTTP/2.0 request line", b"GET /health HTTP/2.0\r\nHost: t\r\n\r\n" + behind, 505),
        ("HTTP/3.1 request line", b"GET /health HTTP/3.1\r\nHost: t\r\n\r\n", 505),
        ("HTTP/0.9 request line", b"GET /health HTTP/0.9\r\nHost: t\r\n\r\n", 505),
    ]
    for name, request, status in cases:
        got = exchange(srv, request, timeout=5)
        assert got.startswith(b"HTTP/1.1 %d " % status), (name, got[:200])
        assert b"Connection: close\r\n" in got, (name, got[:300])
        assert got.count(b"HTTP/1.1 ") == 1, (name, got)  # nothing behind it was served
    # Plainly framed, the same requests are served: chunked in any letter case, with blanks;
    # the login answers its body "{}" and the request behind it is served next.
    for coding in (b"chunked", b"Chunked ", b"CHUNKED"):
        got = exchange(srv, post + b"Transfer-Encoding: " + coding + chunked, timeout=5)
        login, health = got.split(b"HTTP/1.1 ")[1:]
        assert b'"trace_id"' in login, got  # the handler's answer, not the transport's
        assert health.startswith(b"200 "), got


def test_requests_answered_from_their_head_are_logged(morvane):
    srv = morvane()
    cases = [
        # an unregistered sender's upload, refused by the upload gate
        (post_head("/VIID/Faces", 200 << 20, "User-Identify: " + STRANGER), b"HTTP/1.1 401 ",
         "/VIID/Faces", 401),
        (post_head("/VIID/%46aces", 10, "User-Identify: " + STRANGER), b"HTTP/1.1 401 ",
         "/VIID/Faces", 401),
        # a declared body over the route's limit
        (post_head("/login", 2 << 20), b"HTTP/1.1 413 ", "/login", 413),
    ]
    for head, status, path, code in cases:
        got = exchange(srv, head)
        assert got.startswith(status), (head[:60], got[:200])
        line = srv.wait_log(lambda l: l.get("path") == path and l.get("statuscode") == code)
        assert line["msg"] == "Bad" and line["trace_id"], line
        if b"User-Identify" in head:
            assert line["deviceID"] == STRANGER, line


def sanitized_binary():
    linked = subprocess.run(["ldd", harness.BINARY], capture_output=True, text=True).stdout
    return "libasan" in linked or "libtsan" in linked


@transport_load
def test_a_body_that_cannot_be_held_gets_503_and_the_server_goes_on(morvane):
    if sanitized_binary():
        pytest.skip("a sanitizer's allocator reserves more address space than the test allows")
    srv = morvane({"server.http.max_body_mb": 4096})
    create_device(srv)
    register(srv)
    # Room for the server as it is and some 300 MB more: a body of 1.5 GB cannot be held.
    room = (status_kb(srv.proc.pid, "VmSize") << 10) + (300 << 20)
    resource.prlimit(srv.proc.pid, resource.RLIMIT_AS, (room, room))
    chunk = b"x" * (4 << 20)
    for _ in range(2):  # as many as the transport has threads
        s = socket.create_connection(("127.0.0.1", srv.port))
        s.settimeout(20)
        s.sendall(post_head("/VIID/Faces", 1536 << 20, "User-Identify: " + DEV))
        try:
            for _ in range(100):  # 400 MB at most
                s.sendall(chunk)
        except OSError:
            pass  # the server closed its side
        got = s.recv(4096)
        s.close()
        assert got.startswith(b"HTTP/1.1 503 "), got[:200]
    assert health_within(srv, 2)
    body = json.dumps(faces(face("AFTER1", "AFTERIMG", base64.b64encode(jpeg_bytes()).decode())))
    got = exchange(srv, post_head("/VIID/Faces", len(body), "User-Identify: " + DEV,
                                  "Connection: close") + body.encode())
    assert got.startswith(b"HTTP/1.1 200 "), got[:300]

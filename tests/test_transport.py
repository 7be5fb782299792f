"""The transport's limits as a client sees them: what is refused before a body is read, and
which waits the 10-second limits bound."""
import base64
import json
import socket
import threading
import time

import pytest

from test_objects import DEV, create_device, face, faces, jpeg_bytes, register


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
    cases = [
        # an unregistered sender's upload: the digest challenge, without waiting for 200 MB
        (post_head("/VIID/Faces", 200 << 20, "User-Identify: " + DEV), b"HTTP/1.1 401 ",
         b"WWW-Authenticate: Digest realm="),
        # any body over the configured size
        (post_head("/login", 300 << 20), b"HTTP/1.1 413 ", b"Connection: close"),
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

    threads = [threading.Thread(target=slow_upload), threading.Thread(target=idle)]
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

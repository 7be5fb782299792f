"""What readers of the image route, which needs no token, can cost the server: stored files
are streamed from disk under a cap of downloads per client address, and resizes wait in a
bounded queue of their own, never on a request worker."""
import base64
import io
import os
import socket
import threading
import time

import requests
from PIL import Image

from test_objects import create_device, face, faces, jpeg_bytes, register, upload
from test_transport import connect_from, first_line, status_kb, transport_load

MB = 1024 * 1024


def store_bytes(srv, name, data):
    """Writes `data` into the image folder as `name`; returns the path on the image route."""
    folder = str(srv.config["gat1400"]["prefix_dir"])
    path = os.path.join(folder, "pictures", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return "/" + folder.lstrip("/") + "/pictures/" + name


def never_reading(srv, source, path):
    """A connection from `source` that asks for `path` and then reads nothing (a receive
    buffer of a few KB, so the server's writes stall at once)."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.bind((source, 0))
    s.connect(("127.0.0.1", srv.port))
    s.sendall("GET {} HTTP/1.1\r\nHost: t\r\n\r\n".format(path).encode())
    return s


def reply_of(s, timeout=10):
    """What the server sent on `s` until it closed or stopped sending for `timeout` s."""
    s.settimeout(timeout)
    got = b""
    try:
        while b"\r\n\r\n" not in got or len(got) < got.index(b"\r\n\r\n") + 200:
            data = s.recv(65536)
            if not data:
                break
            got += data
    except socket.timeout:
        pass
    return got


@transport_load
def test_readers_that_never_read_a_large_image_cost_a_fixed_buffer_each(morvane):
    srv = morvane()
    data = os.urandom(4 * MB)
    path = store_bytes(srv, "large.jpg", data)
    r = requests.get(srv.url + path, timeout=30)
    assert r.status_code == 200 and r.content == data
    assert r.headers["Content-Length"] == str(len(data))
    assert r.headers["Content-Type"] == "image/Jpeg"
    assert r.headers["Cache-Control"] == "max-age=3600" and r.headers["Expires"]
    idle = status_kb(srv.proc.pid, "VmRSS")

    # 100 readers from four addresses, each under its cap of downloads.
    readers = [never_reading(srv, "127.0.0.{}".format(2 + i % 4), path) for i in range(100)]
    try:
        assert [first_line(s, timeout=10) for s in readers] == [b"HTTP/1.1 200 OK "] * 100
        peak = idle
        for _ in range(20):
            peak = max(peak, status_kb(srv.proc.pid, "VmRSS"))
            time.sleep(0.1)
        assert peak - idle < 64 * 1024, (idle, peak)
        assert requests.get(srv.url + "/health", timeout=10).status_code == 200
    finally:
        for s in readers:
            s.close()


@transport_load
def test_downloads_past_the_cap_of_an_address_get_429_until_one_ends(morvane):
    srv = morvane({"server.http.max_image_downloads_per_ip": 3})
    data = os.urandom(4 * MB)
    path = store_bytes(srv, "large.jpg", data)
    held = [never_reading(srv, "127.0.0.2", path) for _ in range(3)]
    try:
        assert [first_line(s, timeout=10) for s in held] == [b"HTTP/1.1 200 OK "] * 3
        over = never_reading(srv, "127.0.0.2", path)
        reply = reply_of(over)
        over.close()
        assert reply.startswith(b"HTTP/1.1 429 "), reply[:200]
        assert b"\r\nRetry-After: 1\r\n" in reply and "图片下载已达上限".encode() in reply, reply
        # Another address is not held up.
        r = requests.get(srv.url + path, timeout=30)
        assert r.status_code == 200 and r.content == data
        # A download that ends gives its place back.
        held.pop().close()
        deadline, admitted = time.time() + 10, False
        while not admitted and time.time() < deadline:
            s = never_reading(srv, "127.0.0.2", path)
            held.append(s)
            admitted = first_line(s, timeout=10) == b"HTTP/1.1 200 OK "
            time.sleep(0.1)
        assert admitted
    finally:
        for s in held:
            s.close()


def smooth_picture(width, height):
    """A picture that costs its pixels to decode but little to store."""
    return Image.linear_gradient("L").resize((width, height)).convert("RGB")


def test_resizes_wait_in_a_bounded_queue_and_other_requests_go_on(morvane):
    srv = morvane()
    create_device(srv)
    register(srv)
    buf = io.BytesIO()
    smooth_picture(4000, 3000).save(buf, format="JPEG", quality=90)
    url = srv.url + store_bytes(srv, "wide.jpg", buf.getvalue())

    results, first_refusal = [], threading.Event()
    lock = threading.Lock()

    def resize():
        r = requests.get(url, params={"w": 2999, "h": 2999}, timeout=600)
        with lock:
            results.append((r.status_code, r.headers.get("Retry-After"), time.time(), r))
        if r.status_code == 503:
            first_refusal.set()

    threads = [threading.Thread(target=resize) for _ in range(80)]
    for t in threads:
        t.start()
    try:
        # The queue is full: resizes run and wait, and the rest of the server answers.
        assert first_refusal.wait(120)
        health = requests.get(srv.url + "/health", timeout=60)
        assert health.status_code == 200
        health_done = time.time()
        r = upload(srv, "/Faces", faces(face("F1", "I1", base64.b64encode(jpeg_bytes()).decode())))
        assert r.status_code == 200 and '"StatusCode":0' in r.text, r.text
        upload_done = time.time()
    finally:
        for t in threads:
            t.join()
    statuses = sorted(set(s for s, _, _, _ in results))
    assert statuses == [200, 503], statuses
    refused = [retry for s, retry, _, _ in results if s == 503]
    assert refused and all(retry == "1" for retry in refused), refused
    done = [(at, r) for s, _, at, r in results if s == 200]
    assert len(done) >= 2
    assert max(at for at, _ in done) > max(health_done, upload_done)
    img = Image.open(io.BytesIO(done[-1][1].content))
    assert img.format == "JPEG" and img.size == (2999, 2999)

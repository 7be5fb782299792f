#!/usr/bin/python3
"""The server's memory and CPU under loads that need no credentials, against its idle figures.

    MORVANE_BIN=build/release/morvane bench/stranger_load.py [seconds=10] [rate=1000]

Starts the server on SQLite from a temporary folder and measures it, one load after another,
for `seconds` each: its CPU (cores, from /proc), its resident size (peak above the idle
figure), its CPU per reply, and how many descriptors it holds, beside the load generator's own
CPU. The loads:

- idle: nothing (the baseline);
- declared: 8 clients that together, `rate` times a second, send a head declaring 256 MB to
  POST /login and 40 KB of body, read the reply and close (a declared length the server must
  not reserve);
- upload: the same to POST /VIID/Faces from a sender that never registered (the upload gate);
- trickle: 500 connections that send a head one header line a second (closed at 10 s, then
  opened again);
- streams: 1,100 GET /events connections held open from 127.0.0.2;
- digest: 8 keep-alive clients posting /VIID/System/Register with a wrong digest response,
  `rate` times a second in all.

The generator paces its loops and holds its connections on one selector thread, so that it
stays cheap beside the server; its own CPU is printed.
"""
import os
import pathlib
import resource
import selectors
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from harness import Server, base_config  # noqa: E402
from proc_stats import proc_cpu, proc_status  # noqa: E402

STRANGER = "34020000001190009999"
def own_cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def head(method, path, length=None, *extra):
    lines = ["{} {} HTTP/1.1".format(method, path), "Host: bench"] + list(extra)
    if length is not None:
        lines.append("Content-Length: {}".format(length))
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def read_reply(s):
    """One reply, head and body (by its Content-Length); what came when the server closed."""
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            got = s.recv(65536)
            if not got:
                return data
            data += got
        head_end = data.index(b"\r\n\r\n") + 4
        length = 0
        for line in data[:head_end].split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        while len(data) < head_end + length:
            got = s.recv(65536)
            if not got:
                break
            data += got
    except OSError:
        pass
    return data


def paced(stop, interval):
    """Yields while not stopped, at most once per `interval` seconds."""
    due = time.time()
    while not stop.is_set():
        yield
        due += interval
        pause = due - time.time()
        if pause > 0:
            stop.wait(pause)
        else:
            due = time.time()


def declared_loop(port, request, interval, stop, counts):
    body = b"x" * 40 * 1024
    for _ in paced(stop, interval):
        try:
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(request)
            s.sendall(body)
            status = read_reply(s)[:12]
            s.close()
        except OSError:
            status = b"error"
        counts[status] = counts.get(status, 0) + 1


def digest_loop(port, interval, stop, counts):
    request = head("POST", "/VIID/System/Register", 2, "User-Identify: " + STRANGER,
                   'Authorization: Digest username="{}", realm="x", nonce="00", uri="/VIID/'
                   'System/Register", response="00", qop=auth, nc=00000001, cnonce="1"'
                   .format(STRANGER)) + b"{}"
    s = None
    for _ in paced(stop, interval):
        try:
            if s is None:
                s = socket.create_connection(("127.0.0.1", port))
            s.sendall(request)
            reply = read_reply(s)
            if not reply or b"Connection: close" in reply:
                s.close()
                s = None
            status = reply[:12] or b"closed"
        except OSError:
            s = None
            status = b"error"
        counts[status] = counts.get(status, 0) + 1
    if s is not None:
        s.close()


def held_connections(port, count, request, stop, counts, source="127.0.0.1", every=None):
    """`count` connections that send `request` (all at once, or a line per `every` seconds,
    opened again when the server closes them), read on one selector thread."""
    sel = selectors.DefaultSelector()

    def open_one():
        try:
            s = socket.socket()
            s.bind((source, 0))
            s.connect(("127.0.0.1", port))
            s.setblocking(False)
            s.sendall(request)
            sel.register(s, selectors.EVENT_READ)
        except OSError:
            counts[b"connect failed"] = counts.get(b"connect failed", 0) + 1

    for _ in range(count):
        open_one()
    next_line = time.time() + (every or 3600)
    while not stop.is_set():
        for key, _ in sel.select(timeout=0.2):
            s = key.fileobj
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if data.startswith(b"HTTP/"):
                counts[data[:12]] = counts.get(data[:12], 0) + 1
            if not data:
                sel.unregister(s)
                s.close()
                if every:
                    open_one()
        if every and time.time() >= next_line:
            next_line += every
            for key in list(sel.get_map().values()):
                try:
                    key.fileobj.send(b"X-Slow: 1\r\n")
                except OSError:
                    pass
    for key in list(sel.get_map().values()):
        key.fileobj.close()
    sel.close()


def measure(srv, seconds, start_load):
    stop = threading.Event()
    counts = {}
    threads = start_load(stop, counts)
    time.sleep(min(2.0, seconds / 4))  # let the load settle
    cpu0, own0, t0 = proc_cpu(srv.proc.pid), own_cpu(), time.time()
    replies0 = sum(counts.values())
    peak = proc_status(srv.proc.pid, "VmRSS")
    fds = 0
    while time.time() - t0 < seconds:
        peak = max(peak, proc_status(srv.proc.pid, "VmRSS"))
        fds = max(fds, len(os.listdir("/proc/{}/fd".format(srv.proc.pid))))
        time.sleep(0.05)
    elapsed = time.time() - t0
    cores = (proc_cpu(srv.proc.pid) - cpu0) / elapsed
    own = (own_cpu() - own0) / elapsed
    rate = (sum(counts.values()) - replies0) / elapsed
    stop.set()
    for t in threads:
        t.join()
    return {"cores": cores, "peak_kb": peak, "fds": fds, "own": own, "counts": counts,
            "rate": rate}


def looping(target, rate, *args):
    """A load of 8 threads, each running `target`(*args, interval, stop, counts), that together
    send at most `rate` requests a second."""
    n = 8

    def start(stop, counts):
        threads = [threading.Thread(target=target, args=args + (n / rate, stop, counts))
                   for _ in range(n)]
        for t in threads:
            t.start()
        return threads
    return start


def held(port, count, request, source="127.0.0.1", every=None):
    """A load of connections held open on one selector thread (held_connections)."""
    def start(stop, counts):
        t = threading.Thread(target=held_connections,
                             args=(port, count, request, stop, counts, source, every))
        t.start()
        return [t]
    return start


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    rate = float(sys.argv[2]) if len(sys.argv) > 2 else 1000.0
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    folder = pathlib.Path(tempfile.mkdtemp(prefix="morvane-strangers-"))
    srv = Server(folder, base_config(folder))
    srv.start()
    port = srv.port
    loads = [
        ("idle", lambda stop, counts: []),
        ("declared", looping(declared_loop, rate, port, head("POST", "/login", 268435456))),
        ("upload", looping(declared_loop, rate, port,
                           head("POST", "/VIID/Faces", 268435456, "User-Identify: " + STRANGER))),
        ("trickle", held(port, 500, b"GET /health HTTP/1.1\r\nHost: bench\r\n", every=1.0)),
        ("streams", held(port, 1100, head("GET", "/events?stream=bench"), source="127.0.0.2")),
        ("digest", looping(digest_loop, rate, port)),
    ]
    try:
        time.sleep(1)
        idle = None
        print("{:<9} {:>7} {:>9} {:>8} {:>8} {:>6} {:>8} {:>9}  {}".format(
            "load", "cores", "us/reply", "rss MB", "above MB", "fds", "reply/s", "gen cores",
            "replies"))
        for name, start in loads:
            result = measure(srv, seconds, start)
            if idle is None:
                idle = result
            above = (result["peak_kb"] - idle["peak_kb"]) / 1024
            replies = ", ".join("{}: {}".format(k.decode(errors="replace").strip(), v)
                                for k, v in sorted(result["counts"].items()))
            rate = result["rate"]
            per_reply = "{:.0f}".format(result["cores"] * 1e6 / rate) if rate > 1 else "-"
            print("{:<9} {:>7.3f} {:>9} {:>8.1f} {:>8.1f} {:>6} {:>8.0f} {:>9.3f}  {}".format(
                name, result["cores"], per_reply, result["peak_kb"] / 1024, above,
                result["fds"], rate, result["own"], replies))
            sys.stdout.flush()
            time.sleep(11)  # connections of the last load time out before the next
        print("server alive: {}".format(srv.proc.poll() is None))
    finally:
        srv.kill()


if __name__ == "__main__":
    main()

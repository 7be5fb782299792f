#!/usr/bin/python3
"""The server's memory, CPU and responsiveness while readers load its image route, against its
idle figures.

    MORVANE_BIN=build/release/morvane bench/reader_load.py [seconds=8]

Starts the server on SQLite from a temporary folder, stores one 36-megapixel JPEG of about
27 MB in its image folder, registers a camera, and measures the server, one load after
another, for `seconds` each after 2 seconds of settling: its CPU (cores, from /proc), its
resident size (peak above the idle figure), and the latency (ms, p50 and max) of GET
/health probed every 100 ms and of the camera's face uploads (one small face every 100 ms on
a connection of its own), beside the replies the load got. The loads:

- idle: nothing (the baseline);
- downloads: 100 connections from four addresses that each GET the JPEG and never read (the
  server's write time-out ends them 10 seconds after they opened, hence the default of 8);
- one address: 100 such connections from one address (its cap of downloads under way
  answers the rest 429);
- resizes: 80 clients that GET the JPEG at w=2999&h=2999, each again as soon as answered
  (after the Retry-After of a 503).
"""
import base64
import os
import pathlib
import selectors
import socket
import statistics
import sys
import tempfile
import threading
import time

import requests
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from harness import Server, base_config  # noqa: E402
from proc_stats import proc_cpu, proc_status  # noqa: E402
from test_objects import create_device, face, faces, jpeg_bytes, register  # noqa: E402
from test_objects import DEV  # noqa: E402

def count(counts, key):
    counts[key] = counts.get(key, 0) + 1


def never_reading(port, sources, path, stop, counts):
    """Connections that ask for `path`, one per source address given, and read nothing after
    the status line; held until the load stops (the server's write time-out ends them at 10
    seconds)."""
    sel = selectors.DefaultSelector()
    held = []
    for source in sources:
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        s.sendall("GET {} HTTP/1.1\r\nHost: bench\r\n\r\n".format(path).encode())
        sel.register(s, selectors.EVENT_READ)
        held.append(s)
    while sel.get_map() and not stop.is_set():
        for key, _ in sel.select(timeout=0.2):
            try:
                data = key.fileobj.recv(12)
            except OSError:
                data = b""
            count(counts, data[:12] if data.startswith(b"HTTP/") else b"closed")
            sel.unregister(key.fileobj)
    stop.wait()
    for s in held:
        s.close()
    sel.close()


def resizing(url, stop, counts):
    session = requests.Session()
    while not stop.is_set():
        try:
            r = session.get(url, params={"w": 2999, "h": 2999}, timeout=120)
            count(counts, r.status_code)
            if r.status_code == 503:  # as asked, before trying again
                stop.wait(float(r.headers.get("Retry-After", "1")))
        except requests.RequestException:
            count(counts, "error")


def probe(fn, stop, latencies):
    while not stop.is_set():
        started = time.time()
        try:
            fn()
            latencies.append(time.time() - started)
        except Exception:  # a failure counts as the longest wait seen
            latencies.append(float("inf"))
        stop.wait(0.1)


def measure(srv, seconds, start_load, health, upload):
    stop = threading.Event()
    counts, health_s, upload_s = {}, [], []
    threads = start_load(stop, counts)
    time.sleep(min(2.0, seconds / 4))  # let the load settle: its connections are opened
    threads += [threading.Thread(target=probe, args=(health, stop, health_s)),
                threading.Thread(target=probe, args=(upload, stop, upload_s))]
    for t in threads[-2:]:
        t.start()
    cpu0, t0 = proc_cpu(srv.proc.pid), time.time()
    peak = proc_status(srv.proc.pid, "VmRSS")
    while time.time() - t0 < seconds:
        peak = max(peak, proc_status(srv.proc.pid, "VmRSS"))
        time.sleep(0.05)
    cores = (proc_cpu(srv.proc.pid) - cpu0) / (time.time() - t0)
    stop.set()
    for t in threads:
        t.join()
    return {"cores": cores, "peak_kb": peak, "counts": counts, "health": health_s,
            "upload": upload_s}


def threads_of(target, n, *args):
    def start(stop, counts):
        threads = [threading.Thread(target=target, args=args + (stop, counts)) for _ in range(n)]
        for t in threads:
            t.start()
        return threads
    return start


def ms(values, q):
    if not values:
        return "-"
    if q == "max":
        return "{:.1f}".format(max(values) * 1000)
    return "{:.1f}".format(statistics.median(values) * 1000)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 8.0
    folder = pathlib.Path(tempfile.mkdtemp(prefix="morvane-readers-"))
    srv = Server(folder, base_config(folder))
    srv.start()
    try:
        pictures = pathlib.Path(srv.config["gat1400"]["prefix_dir"]) / "pictures"
        pictures.mkdir(parents=True, exist_ok=True)
        noise = Image.effect_noise((7000, 5143), 80)
        Image.merge("RGB", (noise, noise.rotate(180), noise.transpose(Image.FLIP_LEFT_RIGHT))) \
            .save(pictures / "large.jpg", quality=85)
        size = (pictures / "large.jpg").stat().st_size
        path = "/" + str(pictures / "large.jpg").lstrip("/")
        print("picture: 7000 x 5143, {:.1f} MB".format(size / 1e6))
        create_device(srv)
        register(srv)
        body = faces(face("F1", "I1", base64.b64encode(jpeg_bytes()).decode()))
        uploads = requests.Session()

        def health():
            assert requests.get(srv.url + "/health", timeout=120).status_code == 200

        def upload():
            r = uploads.post(srv.url + "/VIID/Faces", json=body, headers={"User-Identify": DEV},
                             timeout=120)
            assert r.status_code == 200

        loads = [
            ("idle", lambda stop, counts: []),
            ("downloads", threads_of(never_reading, 1, srv.port,
                                     ["127.0.0.{}".format(2 + i % 4) for i in range(100)], path)),
            ("one address", threads_of(never_reading, 1, srv.port, ["127.0.0.2"] * 100, path)),
            ("resizes", threads_of(resizing, 80, srv.url + path)),
        ]
        print("{:<12} {:>6} {:>7} {:>8} {:>9} {:>9} {:>9} {:>9}  {}".format(
            "load", "cores", "rss MB", "above MB", "health50", "healthmax", "upload50",
            "uploadmax", "replies"))
        idle = None
        for name, start in loads:
            result = measure(srv, seconds, start, health, upload)
            idle = idle or result
            replies = ", ".join("{}: {}".format(
                k.decode(errors="replace").strip() if isinstance(k, bytes) else k, v)
                for k, v in sorted(result["counts"].items(), key=str))
            print("{:<12} {:>6.2f} {:>7.1f} {:>8.1f} {:>9} {:>9} {:>9} {:>9}  {}".format(
                name, result["cores"], result["peak_kb"] / 1024,
                (result["peak_kb"] - idle["peak_kb"]) / 1024,
                ms(result["health"], 50), ms(result["health"], "max"),
                ms(result["upload"], 50), ms(result["upload"], "max"), replies))
            sys.stdout.flush()
            time.sleep(11)  # connections of the last load time out before the next
        print("server alive: {}".format(srv.proc.poll() is None))
    finally:
        srv.kill()


if __name__ == "__main__":
    main()

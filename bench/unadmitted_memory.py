#!/usr/bin/python3
"""Peak memory of the server while unregistered senders post large bodies.

    MORVANE_BIN=build/release/morvane bench/unadmitted_memory.py [senders=16] [megabytes=200]

Starts the server from a temporary folder (SQLite), measures its resident size at rest, then
lets `senders` clients post `megabytes` MB each at once to "/VIID/Faces" with a "User-Identify"
that never registered, sending the whole body as a client that does not wait for an answer
would. The server's resident size is sampled every 20 ms (and its VmHWM read at the end); the
script prints the size at rest, the peak, the peak above rest, and each client's reply status.
"""
import os
import socket
import sys
import tempfile
import threading
import time
import pathlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from harness import Server, base_config  # noqa: E402


def status_kb(pid, key):
    with open("/proc/{}/status".format(pid)) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def post(port, megabytes, results, index):
    chunk = b"x" * (1 << 20)
    head = ("POST /VIID/Faces HTTP/1.1\r\nHost: t\r\nUser-Identify: 34020000001190009999\r\n"
            "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n").format(
                megabytes << 20).encode()
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(60)
    try:
        s.sendall(head)
        for _ in range(megabytes):
            s.sendall(chunk)
    except OSError as e:
        results[index] = "send stopped: {}".format(e)
    try:
        reply = s.recv(200)
        results.setdefault(index, reply.split(b"\r\n", 1)[0].decode())
    except OSError as e:
        results.setdefault(index, "no reply: {}".format(e))
    s.close()


def main():
    senders = int(sys.argv[1]) if len(sys.argv) > 1 else 16
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    folder = pathlib.Path(tempfile.mkdtemp(prefix="morvane-mem-"))
    srv = Server(folder, base_config(folder))
    srv.start()
    try:
        time.sleep(1)
        rest = status_kb(srv.proc.pid, "VmRSS")
        peak = [rest]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], status_kb(srv.proc.pid, "VmRSS"))
                time.sleep(0.02)

        sampler = threading.Thread(target=sample)
        sampler.start()
        results = {}
        started = time.time()
        clients = [threading.Thread(target=post, args=(srv.port, megabytes, results, i))
                   for i in range(senders)]
        for c in clients:
            c.start()
        for c in clients:
            c.join()
        elapsed = time.time() - started
        done.set()
        sampler.join()
        hwm = status_kb(srv.proc.pid, "VmHWM")
        print("senders {} x {} MB in {:.1f} s".format(senders, megabytes, elapsed))
        print("resident at rest   {:8.1f} MB".format(rest / 1024))
        print("resident peak      {:8.1f} MB (VmHWM {:.1f} MB)".format(peak[0] / 1024, hwm / 1024))
        print("peak above rest    {:8.1f} MB".format((peak[0] - rest) / 1024))
        replies = {}
        for r in results.values():
            replies[r] = replies.get(r, 0) + 1
        for r, n in sorted(replies.items()):
            print("reply {!r}: {}".format(r, n))
    finally:
        srv.kill()


if __name__ == "__main__":
    main()

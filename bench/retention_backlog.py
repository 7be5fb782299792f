#!/usr/bin/python3
"""Peak memory of a retention run over a backlog of expired faces.

    MORVANE_BIN=build/release/morvane bench/retention_backlog.py [--rows=50000]

Starts the real server on SQLite in a fresh folder, writes `rows` faces created in 2000 (each
with one small image file) straight into its database, reads the server's peak resident size
(VmHWM) as the baseline, runs the "CleanFace" task once through the console (waiting for the
table to empty, since the server cuts off a reply that is slow to start), and reads the peak
again. It prints both, their difference, the run's duration and how many rows are left, and
removes its folder.
"""
import argparse
import json
import os
import pathlib
import shutil
import sqlite3
import sys
import tempfile
import time

import requests

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import harness  # noqa: E402


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def fill(srv, rows):
    images = srv.config["gat1400"]["prefix_dir"]
    per_folder = 100
    conn = sqlite3.connect(os.path.join(str(srv.dir), "configs", "data.db"), timeout=30)
    with conn:
        batch = []
        for i in range(rows):
            face_id = "BACKLOG%08d" % i
            # A hundred images an hour folder: the image store walks a folder after each
            # removal to see whether it is empty, so one huge folder would time that walk.
            hour = os.path.join(images, "%010d" % (2000010100 + i // per_folder))
            os.makedirs(hour, exist_ok=True)
            path = os.path.join(hour, face_id + "_14.jpg")
            with open(path, "wb") as f:
                f.write(b"\xff\xd8\xff\xe0 backlog image")
            ext = {"FaceID": face_id, "DeviceID": "34020000001190000001",
                   "SubImageList": {"SubImageInfoObject": [
                       {"ImageID": face_id, "Type": "14", "FileFormat": "jpg",
                        "Data": path, "StoragePath": path}]}}
            created = "2000-01-01 00:%02d:%02d.%06dZ" % (i // 60 % 60, i % 60, i)
            batch.append((face_id, created, created, "34020000001190000001", json.dumps(ext)))
        conn.executemany("INSERT INTO faces (id, created_at, updated_at, device_id, ext) "
                         "VALUES (?, ?, ?, ?, ?)", batch)
    conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=50000)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="retention-backlog-")
    srv = harness.Server(folder, harness.base_config(pathlib.Path(folder)))
    srv.start()
    try:
        fill(srv, args.rows)
        before = peak_kib(srv.proc.pid)
        started = time.monotonic()
        try:
            requests.post(srv.url + "/ext/crontab/CleanFace/exec", headers=srv.auth(),
                          timeout=3600).raise_for_status()
        except requests.ConnectionError:
            # The server cuts off a reply that does not start in time; the run goes on.
            pass
        while srv.db_rows("SELECT count(*) FROM faces")[0][0] != "0":
            if time.monotonic() - started > 3600:
                break
            time.sleep(0.5)
        seconds = time.monotonic() - started
        after = peak_kib(srv.proc.pid)
        left = srv.db_rows("SELECT count(*) FROM faces")[0][0]
        print("rows %d: peak before %d KiB, after %d KiB (+%d KiB); run %.1f s; rows left %s"
              % (args.rows, before, after, after - before, seconds, left))
    finally:
        srv.kill()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

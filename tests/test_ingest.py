"""Uploads under load: what was acknowledged survives a hard kill."""
import base64
import json
import os
import threading
import time

import requests

from test_objects import DEV, create_device, face, faces, jpeg_bytes, register


def test_every_acknowledged_upload_survives_kill_9(morvane):
    srv = morvane()
    create_device(srv)
    register(srv)
    base = jpeg_bytes()
    acked = {}  # face ID -> the image bytes it carried
    lock = threading.Lock()
    stop = threading.Event()

    def stream(worker):
        session = requests.Session()
        n = 0
        while not stop.is_set() and n < 2000:
            face_id = "K%d-%d" % (worker, n)
            data = base + face_id.encode()  # bytes of its own for every upload
            n += 1
            try:
                r = session.post(srv.url + "/VIID/Faces", headers={"User-Identify": DEV},
                                 json=faces(face(face_id, face_id, base64.b64encode(data).decode())),
                                 timeout=10)
                entry = r.json()["ResponseStatusListObject"]["ResponseStatusObject"][0]
            except (requests.RequestException, ValueError, KeyError):
                continue  # the server went away mid-request: not acknowledged
            if r.status_code == 200 and entry["StatusCode"] == 0:
                with lock:
                    acked[face_id] = data

    workers = [threading.Thread(target=stream, args=(w,)) for w in range(8)]
    for w in workers:
        w.start()
    deadline = time.time() + 20
    while time.time() < deadline:
        with lock:
            if len(acked) >= 150:
                break
        time.sleep(0.05)
    srv.proc.kill()  # SIGKILL while the stream goes on
    srv.proc.wait()
    stop.set()
    for w in workers:
        w.join()
    assert len(acked) >= 150

    srv.start()
    rows = dict(srv.db_rows("SELECT id, ext FROM faces WHERE id LIKE 'K%'"))
    missing = [i for i in acked if i not in rows]
    assert missing == []
    for face_id, data in acked.items():
        image = json.loads(rows[face_id])["SubImageList"]["SubImageInfoObject"][0]
        path = image["StoragePath"]
        assert os.path.isfile(path), face_id
        with open(path, "rb") as f:
            assert f.read() == data, face_id

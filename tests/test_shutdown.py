"""Shut-down as clients and upper platforms see it: a request that has begun to arrive is
finished, and the unregistrations fit in the time the launcher leaves."""
import base64
import json
import signal
import threading
import time

from test_objects import DEV, camera, face, faces, jpeg_bytes  # noqa: F401 (fixture)
from test_transport import exchange, post_head

def test_an_upload_still_arriving_when_the_stop_comes_is_finished(camera):  # noqa: F811
    """2 MB sent in 100 KB pieces every 50 ms, SIGTERM 0.3 s after the head: the body goes on
    arriving during the grace, and the upload is answered and stored."""
    image = jpeg_bytes() + bytes(1_500_000)  # bytes after the picture's end are kept as sent
    body = json.dumps(faces(face("F1", "I1", base64.b64encode(image).decode()))).encode()
    assert len(body) > 2_000_000
    head = post_head("/VIID/Faces", len(body), "User-Identify: " + DEV)
    stop = threading.Timer(0.3, camera.proc.send_signal, [signal.SIGTERM])
    stop.start()
    try:
        got = exchange(camera, head, body, pieces=len(body) // 100_000, pause=0.05)
    finally:
        stop.cancel()
    assert got.startswith(b"HTTP/1.1 200 "), got[:200]
    assert b"Connection: close\r\n" in got
    reply = json.loads(got.split(b"\r\n\r\n", 1)[1])
    (entry,) = reply["ResponseStatusListObject"]["ResponseStatusObject"]
    assert (entry["Id"], entry["StatusCode"]) == ("F1", 0)
    assert camera.wait(10) == 0
    (ext,) = camera.db_rows("SELECT ext FROM faces WHERE id = 'F1'")[0]
    stored = json.loads(ext)["SubImageList"]["SubImageInfoObject"][0]["Data"]
    with open(stored, "rb") as f:
        assert f.read() == image

"""Shut-down as clients and upper platforms see it: a request that has begun to arrive is
finished, and the unregistrations fit in the time the launcher leaves."""
import base64
import json
import signal
import threading

import requests

from fake_platform import FakeUpperPlatform
from test_federation import wait_linked
from test_objects import DEV, camera, face, faces, jpeg_bytes  # noqa: F401 (fixture)
from test_transport import exchange, post_head

UNREGISTER = "/VIID/System/UnRegister"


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


def test_unregistrations_are_sent_together_when_upper_platforms_do_not_answer(server):
    """Three upper platforms that take the unregistration and never answer it: all three get
    it, and the program ends within one 5-second deadline for all, not 5 seconds each."""
    ups = [FakeUpperPlatform("3402000000503000002{}".format(i)) for i in range(3)]
    try:
        for up in ups:
            body = {"id": up.id, "name": "upper " + up.id[-2:], "username": up.user,
                    "password": up.password, "ip": "127.0.0.1", "port": up.port,
                    "enabled": True, "virtual_group_id": 0}
            r = requests.post(server.url + "/cascades", json=body, headers=server.auth())
            assert r.status_code == 200, r.text
        for up in ups:
            assert up.wait_for(lambda: up.count("/VIID/System/Register") >= 1, 15)
            assert wait_linked(server, up.id)
            up.answer(UNREGISTER, silent=True)
        server.proc.send_signal(signal.SIGTERM)
        assert server.wait(6) == 0
        assert [up.count(UNREGISTER) for up in ups] == [1, 1, 1]
        failed = [l["id"] for l in server.log_lines() if l["msg"] == "UnRegister"]
        assert sorted(failed) == sorted(up.id for up in ups)
    finally:
        for up in ups:
            up.close()

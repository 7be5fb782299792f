"""Upward delivery that loses nothing, against fake upper platforms that register by digest and
keep alive: a dead or slow receive address delays only itself, whatever its outbox cannot take
now stays pending in the notification records and follows as soon as the address answers (also
after a crash), the records say what was delivered, and device lists go up without passwords."""
import base64
import re
import signal
import time
from concurrent.futures import ThreadPoolExecutor

import requests

from test_federation import (LOWER, UP_A, UP_B, add_device, link, platforms,  # noqa: F401
                             register_lower_platform, share, subscribe, subscription)
from test_objects import DEV

IMAGE = base64.b64encode(b"\xff\xd8 a small face \xff\xd9").decode()


def upload_faces(srv, n, prefix, threads=8):
    """Uploads `n` faces of the shared device from `threads` threads at once, one face a request;
    returns their IDs."""
    ids = ["{}{:04d}".format(prefix, i) for i in range(n)]

    def send(chunk):
        with requests.Session() as s:
            for face_id in chunk:
                body = {"FaceListObject": {"FaceObject": [{
                    "FaceID": face_id, "DeviceID": DEV, "SubImageList": {"SubImageInfoObject": [
                        {"ImageID": face_id + "-1", "Type": "14", "FileFormat": "jpg",
                         "Data": IMAGE}]}}]}}
                r = s.post(srv.url + "/VIID/Faces", json=body, headers={"User-Identify": DEV})
                assert r.status_code == 200, r.text

    with ThreadPoolExecutor(threads) as pool:
        list(pool.map(send, [ids[t::threads] for t in range(threads)]))
    return ids


def faces_confirmed(platform, path):
    """The face IDs of the notifications that `path` confirmed, one entry per confirmation."""
    faces = {n["NotificationID"]: [f["FaceID"] for f in
                                   n["FaceObjectList"]["FaceListObject"]["FaceObject"]]
             for n in platform.notifications(path)}
    return [f for nid in platform.confirmed(path) for f in faces[nid]]


def count(srv, where):
    return int(srv.db_rows("SELECT count(*) FROM notification_records WHERE " + where)[0][0])


def held_back(srv, up, status, n):
    """Links `up`, whose address "/s" answers `status` with {}, and makes `n` face uploads for
    it; their IDs, once each has its record and the address has been tried, none delivered."""
    up.answer("/s", status=status, doc={})
    add_device(srv)
    link(srv, up)
    faces_to(srv, up, ("S", "/s"))
    ids = upload_faces(srv, n, "F")
    assert up.wait_for(lambda: count(srv, "subscribe_id = 'S'") == n, 10)
    assert up.wait_for(lambda: up.count("/s") >= 1, 10)
    assert count(srv, "result = 'OK'") == 0
    return ids


def faces_to(srv, platform, *subs):
    """A device shared with the platform for faces, and its subscriptions (id, path)."""
    share(srv, platform.id, face=True)
    subscribe(srv, platform.id, *[subscription(sid, "12", platform.url(path)) for sid, path in subs])


def test_a_dead_address_never_holds_up_a_live_one_of_its_platform(server, platforms):
    up = platforms(UP_A)
    up.answer("/dead", silent=True)
    add_device(server)
    link(server, up)
    faces_to(server, up, ("LIVE", "/live"), ("DEAD", "/dead"))
    ids = upload_faces(server, 600, "F")
    assert up.wait_for(lambda: len(set(up.confirmed("/live"))) == 600, 20), \
        len(set(up.confirmed("/live")))
    assert sorted(faces_confirmed(up, "/live")) == ids
    # Every notification for the dead address waits, none is recorded as delivered.
    assert up.wait_for(lambda: count(server, "subscribe_id = 'DEAD' AND pending") == 600, 10)
    assert count(server, "subscribe_id = 'DEAD' AND delivered_at <> ''") == 0


def test_a_slow_address_gets_a_whole_burst_while_its_link_stays_up(server, platforms):
    slow, fast = platforms(UP_A), platforms(UP_B)
    slow.answer("/slow", delay=0.3)
    add_device(server)
    link(server, slow)
    link(server, fast)
    # An address that answers at once keeps up with a burst of 600 on its own.
    faces_to(server, fast, ("FAST", "/fast"))
    first = upload_faces(server, 600, "G")
    assert fast.wait_for(lambda: len(set(fast.confirmed("/fast"))) == 600, 20), \
        len(set(fast.confirmed("/fast")))
    assert sorted(faces_confirmed(fast, "/fast")) == first

    faces_to(server, slow, ("SLOW", "/slow"))
    ids = upload_faces(server, 400, "F")
    assert fast.wait_for(lambda: len(set(fast.confirmed("/fast"))) == 1000, 20)
    # Five senders at 300 ms a post: some 25 s for the burst.
    assert slow.wait_for(lambda: len(set(slow.confirmed("/slow"))) == 400, 150), \
        len(set(slow.confirmed("/slow")))
    assert sorted(faces_confirmed(slow, "/slow")) == ids
    assert slow.count("/VIID/System/Register") == 1
    assert count(server, "pending") == 0
    r = requests.get(server.url + "/cascades", headers=server.auth())
    assert {c["id"]: c["status"] for c in r.json()["items"]} == {UP_A: "OK", UP_B: "OK"}


def test_what_waits_for_an_address_survives_a_crash(morvane, platforms):
    up = platforms(UP_A)
    server = morvane()
    ids = held_back(server, up, 503, 300)
    server.stop(sig=signal.SIGKILL)
    up.answer("/s")
    server.start()
    # The link loop registers again within a pass; the outbox then posts what is pending.
    assert up.wait_for(lambda: len(set(up.confirmed("/s"))) == 300, 40), \
        len(set(up.confirmed("/s")))
    confirmed = up.confirmed("/s")
    assert len(confirmed) == len(set(confirmed)), "a notification was confirmed twice"
    assert sorted(faces_confirmed(up, "/s")) == ids
    assert up.wait_for(lambda: count(server, "pending") == 0, 5)


def test_device_lists_from_a_lower_platform_go_up_without_passwords(server, platforms):
    up = platforms(UP_A)
    link(server, up)
    subscribe(server, UP_A, subscription("SD", "3", up.url("/devices")))
    register_lower_platform(server, UP_A)
    apes = [{"ApeID": "3402000000119000007{}".format(i), "Name": "cam", "Password": "Low#Pass{}"
             .format(i), "UserId": "u"} for i in range(2)]
    note = {"NotificationID": "LD1", "SubscribeID": "DOWN1", "Title": "devices",
            "TriggerTime": time.strftime("%Y%m%d%H%M%S"), "InfoIDs": "DeviceList",
            "ExecuteOperation": 2, "DeviceList": {"APEListObject": {"APEObject": apes}}}
    r = requests.post(server.url + "/VIID/SubscribeNotifications", headers={"User-Identify": LOWER},
                      json={"SubscribeNotificationListObject": {
                          "SubscribeNotificationObject": [note]}})
    assert r.status_code == 200, r.text
    assert up.wait_for(lambda: len(up.confirmed("/devices")) == 1)
    (got,) = up.notifications("/devices")
    assert [(a["ApeID"], a["Password"]) for a in got["DeviceList"]["APEListObject"]["APEObject"]] == [
        (a["ApeID"], "") for a in apes]
    (ext,) = server.db_rows("SELECT ext FROM notification_records WHERE subscribe_id = 'SD'")[0]
    assert "Low#Pass" not in ext

    # A record as older versions stored it, with the passwords: the console lists it without.
    old = re.sub(r'"Password":\s*""', '"Password":"Old#Pass"', ext)
    assert old.count("Old#Pass") == 2, ext
    server.db_rows("UPDATE notification_records SET ext = '{}' WHERE subscribe_id = 'SD'"
                   .format(old))
    r = requests.get(server.url + "/notifications", params={"up_id": UP_A}, headers=server.auth())
    assert r.status_code == 200, r.text
    (listed,) = [i for i in r.json()["items"] if i["subscribe_id"] == "SD"]
    assert [a["ApeID"] for a in listed["Ext"]["DeviceList"]["APEListObject"]["APEObject"]] == [
        a["ApeID"] for a in apes]
    assert "Old#Pass" not in r.text


def test_a_500_is_no_delivery_and_what_it_held_back_follows_without_a_registration(
        server, platforms):
    up = platforms(UP_A)
    ids = held_back(server, up, 500, 100)
    # The records and the console say: not delivered.
    assert count(server, "pending AND delivered_at = ''") == 100
    assert count(server, "result LIKE 'code[500]%'") >= 1
    r = requests.get(server.url + "/notifications", params={"up_id": UP_A, "PageRecordNum": 200},
                     headers=server.auth())
    assert r.status_code == 200, r.text
    listed = r.json()["items"]
    assert len(listed) == 100
    assert all(i["pending"] and i["delivered_at"] == "" and i["result"] != "OK" for i in listed)

    up.answer("/s")
    assert up.wait_for(lambda: len(set(up.confirmed("/s"))) == 100, 30), \
        len(set(up.confirmed("/s")))
    assert sorted(faces_confirmed(up, "/s")) == ids
    assert up.count("/VIID/System/Register") == 1
    assert up.wait_for(lambda: count(server, "pending") == 0, 5)
    r = requests.get(server.url + "/notifications", params={"up_id": UP_A, "PageRecordNum": 200},
                     headers=server.auth())
    assert all(i["result"] == "OK" and len(i["delivered_at"]) == 19 and not i["pending"]
               for i in r.json()["items"])

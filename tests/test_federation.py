"""The upward flow against fake upper platforms: the link, subscriptions, dispatch with its
records and tries, the resend of pending records after a re-registration and the forwarding of
lower platforms' notifications."""
import base64
import json
import os
import time

import pytest
import requests
from requests.auth import HTTPDigestAuth

from fake_platform import FakeUpperPlatform
from test_objects import DEV, create_device, register

LOWER = "34020000005030000002"
LOWER_PASSWORD = "Plat#Secret3"
UP_A = "34020000005030000011"
UP_B = "34020000005030000012"


def local_time(offset):
    return time.strftime("%Y%m%d%H%M%S", time.localtime(time.time() + offset))


@pytest.fixture
def platforms():
    made = []

    def make(platform_id):
        p = FakeUpperPlatform(platform_id)
        made.append(p)
        return p

    yield make
    for p in made:
        p.close()


def link(srv, platform):
    body = {"id": platform.id, "name": "upper " + platform.id[-2:], "username": platform.user,
            "password": platform.password, "ip": "127.0.0.1", "port": platform.port,
            "enabled": True, "virtual_group_id": 0}
    r = requests.post(srv.url + "/cascades", json=body, headers=srv.auth())
    assert r.status_code == 200, r.text
    # The link loop passes every 5 seconds; the rest leaves room for a loaded machine.
    assert platform.wait_for(lambda: platform.count("/VIID/System/Register") >= 1, 15), \
        "no registration within one pass"
    assert wait_linked(srv, platform.id)


def wait_linked(srv, platform_id, timeout=3):
    """The platform passes the upper-platform admission once its registration is recorded."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        r = requests.get(srv.url + "/VIID/Subscribes", params={"up_id": platform_id},
                         headers={"User-Identify": platform_id})
        if r.status_code == 200:
            return True
        time.sleep(0.05)
    return False


def subscription(sid, detail, receive_addr, **extra):
    obj = {"SubscribeID": sid, "Title": "title " + sid, "SubscribeDetail": detail,
           "ResourceURI": DEV, "BeginTime": "", "EndTime": local_time(3600),
           "ReceiveAddr": receive_addr, "OperateType": 0}
    obj.update(extra)
    return obj


def subscribe(srv, platform_id, *objs):
    r = requests.post(srv.url + "/VIID/Subscribes", headers={"User-Identify": platform_id},
                      json={"SubscribeListObject": {"SubscribeObject": list(objs)}})
    assert r.status_code == 200, r.text
    statuses = r.json()["ResponseStatusListObject"]["ResponseStatusObject"]
    assert [(s["Id"], s["StatusCode"], s["RequestURL"]) for s in statuses] == [
        (o["SubscribeID"], 0, "/VIID/Subscribes") for o in objs]


def add_device(srv):
    create_device(srv)
    register(srv)


def share(srv, platform_id, **flags):
    r = requests.post(srv.url + "/cascades/" + platform_id + "/share",
                      json=dict(devices=[DEV], **flags), headers=srv.auth())
    assert r.status_code == 200, r.text


IMAGE = base64.b64encode(b"\xff\xd8 not really a jpeg \xff\xd9").decode()


def image(image_id):
    return {"SubImageInfoObject": [{"ImageID": image_id, "Type": "14", "FileFormat": "jpg",
                                    "Data": IMAGE}]}


def upload_face(srv, face_id):
    body = {"FaceListObject": {"FaceObject": [
        {"FaceID": face_id, "DeviceID": DEV, "SubImageList": image(face_id + "-1")}]}}
    r = requests.post(srv.url + "/VIID/Faces", json=body, headers={"User-Identify": DEV})
    assert r.status_code == 200, r.text


def upload_vehicle(srv, vehicle_id):
    body = {"MotorVehicleListObject": {"MotorVehicleObject": [
        {"MotorVehicleID": vehicle_id, "DeviceID": DEV}]}}
    r = requests.post(srv.url + "/VIID/MotorVehicles", json=body, headers={"User-Identify": DEV})
    assert r.status_code == 200, r.text


def received(platform, path):
    """(InfoIDs, the IDs of the objects) of every notification posted to `path`."""
    out = []
    for n in platform.notifications(path):
        kind = n["InfoIDs"]
        objs = n[kind][kind.replace("ObjectList", "ListObject")][kind.replace("ObjectList", "Object")]
        out.append((kind, [o.get("FaceID") or o.get("MotorVehicleID") for o in objs]))
    return out


def register_lower_platform(srv, forwards_to):
    """Stores the lower platform LOWER, allowed to forward to upper platform `forwards_to`,
    and registers it."""
    srv.db_rows(
        "INSERT INTO sub_platforms (id, created_at, updated_at, user_name, password, cascade_ids) "
        "VALUES ('{0}', '2024-01-01 00:00:00.000000Z', '2024-01-01 00:00:00.000000Z', '{0}', "
        "'{1}', '{{{2}}}')".format(LOWER, LOWER_PASSWORD, forwards_to))
    r = requests.post(srv.url + "/VIID/System/Register",
                      json={"RegisterObject": {"DeviceID": LOWER}},
                      auth=HTTPDigestAuth(LOWER, LOWER_PASSWORD))
    assert r.status_code == 200, r.text


def records(srv, where=""):
    return srv.db_rows("SELECT subscribe_id, try_count, result, ext FROM notification_records "
                       + where + " ORDER BY id")


def test_link_registers_and_unregisters_at_shut_down(server, platforms):
    up = platforms(UP_A)
    link(server, up)
    reg = up.requests("/VIID/System/Register")[0]
    assert reg.json() == {"RegisterObject": {"DeviceID": server.config["gat1400"]["server_id"]}}
    assert reg.headers["Authorization"].startswith("Digest ")
    r = requests.get(server.url + "/cascades", headers=server.auth())
    assert r.json()["items"][0]["status"] == "OK"

    # Only the registered platform, from its address, passes the upper-platform admission.
    assert requests.get(server.url + "/VIID/Subscribes",
                        headers={"User-Identify": UP_B}).status_code == 401

    assert up.count("/VIID/System/UnRegister") == 0
    server.stop()
    (unreg,) = up.requests("/VIID/System/UnRegister")
    assert unreg.json() == {"UnRegisterObject": {"DeviceID": server.config["gat1400"]["server_id"]}}


def test_dispatch_follows_detail_codes_and_sharing(server, platforms):
    up = platforms(UP_A)
    add_device(server)
    link(server, up)
    share(server, UP_A, face=True)
    # (subscription, detail, what its receive address must get)
    cases = [
        ("S12", "12", [("FaceObjectList", ["F1"])]),
        ("S1213", "12, 13", [("FaceObjectList", ["F1"])]),   # " 13" names no code
        ("S13", "13", []),                                   # vehicles are not shared
        ("S11", "11", []),
        ("SOLD", "12", []),                                  # its window has closed
    ]
    subs = [subscription(sid, detail, up.url("/" + sid)) for sid, detail, _ in cases]
    subs[-1]["EndTime"] = local_time(-60)
    subscribe(server, UP_A, *subs)
    r = requests.get(server.url + "/VIID/Subscribes", params={"up_id": UP_A},
                     headers={"User-Identify": UP_A})
    assert r.json()["TotalNum"] == len(cases)

    upload_vehicle(server, "V1")
    upload_face(server, "F1")
    assert up.wait_for(lambda: all(received(up, "/" + sid) == want
                                   for sid, _, want in cases if want)), \
        [(sid, received(up, "/" + sid)) for sid, _, _ in cases]
    time.sleep(1)
    for sid, _, want in cases:
        assert received(up, "/" + sid) == want, sid

    (note,) = up.notifications("/S12")
    assert note["SubscribeID"] == "S12" and note["Title"] == "title S12"
    assert len(note["NotificationID"]) == 34
    posted = note["FaceObjectList"]["FaceListObject"]["FaceObject"][0]["SubImageList"]["SubImageInfoObject"][0]
    assert posted["Data"] == IMAGE
    post = up.requests("/S12")[0]
    assert post.headers["User-Identify"] == server.config["gat1400"]["server_id"]
    assert post.json()["SubscribeNotificationListObject"]["TotalNum"] == 1

    # The record keeps the file's path in place of the image data.
    (sid, tries, result, ext), = records(server, "WHERE subscribe_id = 'S12'")
    assert (tries, result) == ("0", "OK")
    kept = json.loads(ext)["FaceObjectList"]["FaceListObject"]["FaceObject"][0]["SubImageList"]
    path = kept["SubImageInfoObject"][0]["Data"]
    assert path != IMAGE and os.path.isfile(path), path
    with open(path, "rb") as f:
        assert f.read() == base64.b64decode(IMAGE)

    # A device that is not shared with the platform sends it nothing.
    requests.delete(server.url + "/cascades/share/", json={"id": UP_A + DEV},
                    headers=server.auth())
    upload_face(server, "F2")
    time.sleep(1)
    assert received(up, "/S12") == [("FaceObjectList", ["F1"])]


def test_refused_posts_are_tried_three_times_and_unanswered_ones_stay_pending(server, platforms):
    up = platforms(UP_A)
    add_device(server)
    link(server, up)
    share(server, UP_A, face=True)
    up.answer("/refused", doc={"ResponseStatusListObject": {"ResponseStatusObject": [
        {"Id": "", "StatusCode": 1, "StatusString": "no such subscription"}]}})
    up.answer("/never", silent=True)
    up.answer("/once", refuse=1)
    subscribe(server, UP_A, subscription("ONCE", "12", up.url("/once")),
              subscription("REFUSED", "12", up.url("/refused")),
              subscription("NEVER", "12", up.url("/never")))
    upload_face(server, "F1")
    # A receive address that never answers holds its post for the 5-second time-out.
    settled = lambda rows: len(rows) == 3 and all(tries != "0" or result == "OK"
                                                  for _, tries, result, _ in rows)
    assert up.wait_for(lambda: settled(records(server)), 15), records(server)
    assert up.count("/once") == 2 and up.count("/refused") == 3
    got = {sid: (tries, result) for sid, tries, result, _ in records(server)}
    assert got["ONCE"] == ("1", "OK")
    assert got["REFUSED"] == ("3", "codeObj[1] err[no such subscription]")
    assert got["NEVER"][0] == "1" and got["NEVER"][1] != "OK"
    pending = server.db_rows("SELECT subscribe_id FROM notification_records WHERE pending "
                             "AND delivered_at = '' ORDER BY subscribe_id")
    assert pending == [["NEVER"]]
    # A refused notification is not posted again.
    time.sleep(1)
    assert up.count("/refused") == 3


def test_a_re_registration_resends_the_pending_records(server, platforms):
    up = platforms(UP_A)
    link(server, up)
    share(server, UP_A)  # the device the records name: its lists may go to UP_A
    subscribe(server, UP_A, subscription("S12", "12", up.url("/s12")),
              subscription("GONE", "12", up.url("/gone")))
    when = "2024-01-01 00:00:00.000000Z"
    rows = []
    for n in range(120):
        trigger = "20240101{:06d}".format(n // 7)  # several records share a second
        ext = {"NotificationID": "N{:03d}".format(n), "SubscribeID": "S12", "Title": "t",
               "TriggerTime": trigger, "InfoIDs": "DeviceList", "ExecuteOperation": 1,
               "DeviceList": {"APEObject": []}}
        rows.append("('{0}', '{0}', 'N{1:03d}', 'S12', '{2}', 'DeviceList', 'timeout', 3, '{3}', "
                    "'{4}', true, '{5}')".format(when, n, trigger, UP_A, json.dumps(ext), DEV))
    rows.append("('{0}', '{0}', 'X', 'GONE', '20240101000000', 'DeviceList', 'timeout', 3, "
                "'{1}', '{{}}', true, '{2}')".format(when, UP_A, DEV))
    server.db_rows("INSERT INTO notification_records (created_at, updated_at, notification_id, "
                   "subscribe_id, trigger_time, info_ids, result, try_count, up_id, ext, pending, "
                   "device_id) VALUES " + ", ".join(rows))
    r = requests.delete(server.url + "/VIID/Subscribes", params={"IDList": "GONE"},
                        headers={"User-Identify": UP_A})
    assert r.status_code == 200, r.text

    # Saving the platform again links it from scratch: a new registration, then the resend.
    body = {"id": "", "name": "upper", "username": up.user, "password": up.password,
            "ip": "127.0.0.1", "port": up.port, "enabled": True, "virtual_group_id": 0}
    r = requests.put(server.url + "/cascades/" + UP_A, json=body, headers=server.auth())
    assert r.status_code == 200, r.text
    assert up.wait_for(lambda: up.count("/s12") >= 120, 15), up.count("/s12")
    time.sleep(0.5)
    assert up.count("/VIID/System/Register") == 2
    ids = [n["NotificationID"] for n in up.notifications("/s12")]
    assert sorted(ids) == ["N{:03d}".format(n) for n in range(120)]
    assert up.wait_for(lambda: server.db_rows(
        "SELECT count(*) FROM notification_records WHERE result = 'OK'") == [["120"]])
    assert server.db_rows("SELECT try_count, result FROM notification_records "
                          "WHERE subscribe_id = 'GONE'") == [["3", "timeout"]]
    assert up.count("/gone") == 0


def test_lower_platform_notifications_go_to_the_platforms_its_restriction_names(
        server, platforms):
    a, b = platforms(UP_A), platforms(UP_B)
    link(server, a)
    link(server, b)
    subscribe(server, UP_A, subscription("SA", "12", a.url("/sa")))
    subscribe(server, UP_B, subscription("SB", "12", b.url("/sb")))
    register_lower_platform(server, UP_A)

    note = {"NotificationID": "LN1", "SubscribeID": "DOWN1", "Title": "down",
            "TriggerTime": local_time(0), "InfoIDs": "FaceObjectList", "ExecuteOperation": 1,
            "FaceObjectList": {"FaceListObject": {"FaceObject": [
                {"FaceID": "LF1", "DeviceID": "34020000001190000077",
                 "SubImageList": image("LF1-1")}]}}}
    r = requests.post(server.url + "/VIID/SubscribeNotifications",
                      headers={"User-Identify": LOWER},
                      json={"SubscribeNotificationListObject": {"SubscribeNotificationObject":
                                                                 [note]}})
    assert r.status_code == 200, r.text
    (status,) = r.json()["ResponseStatusListObject"]["ResponseStatusObject"]
    assert (status["Id"], status["StatusCode"]) == ("LN1", 0)

    (path,) = server.db_rows("SELECT path FROM subscribe_notifications WHERE id = 'LN1'")[0]
    assert path.endswith("LN1_notification.json")
    with open(path) as f:
        filed = json.load(f)["FaceObjectList"]["FaceListObject"]["FaceObject"][0]
    assert filed["FaceID"] == "LF1"
    assert server.db_rows("SELECT id FROM faces") == [["LF1"]]

    assert a.wait_for(lambda: received(a, "/sa") == [("FaceObjectList", ["LF1"])])
    time.sleep(1)
    assert received(b, "/sb") == []
    (forwarded,) = a.notifications("/sa")
    assert forwarded["SubscribeID"] == "SA"
    assert server.db_rows("SELECT subscribe_id, up_id, result FROM notification_records") == [
        ["SA", UP_A, "OK"]]

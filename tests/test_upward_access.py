"""What each upper platform may receive: the lists of the devices shared with it (faces by their
flag, things, scenes and device lists by the sharing row), a lower platform's own data only
when its restriction names it, also when a record is posted again; and every image as its bytes
with StoragePath as this server's URL of the stored file."""
import base64
import json
import time

import requests

from test_federation import (LOWER, UP_A, UP_B, link, platforms,  # noqa: F401
                             register_lower_platform, subscription, subscribe)
from test_objects import DEV, create_device, register, upload

D2 = "34020000001190000002"
EVERY_LIST = "12,11,13,14,15,16,3,4"
PICTURE = b"\xff\xd8 a picture of its own \xff\xd9"


def image(image_id, data=PICTURE):
    return {"SubImageInfoObject": [{"ImageID": image_id, "Type": "11", "FileFormat": "jpg",
                                    "Data": base64.b64encode(data).decode()}]}


def object_list(kind, object_id, dev):
    """The upload body of one object of `kind` ("Face", "Thing", "Scene", "MotorVehicle")."""
    obj = {kind + "ID": object_id, "DeviceID": dev, "SubImageList": image(object_id + "-1")}
    return {kind + "ListObject": {kind + "Object": [obj]}}


def upload_object(srv, kind, object_id, dev):
    r = upload(srv, "/" + kind + "s", object_list(kind, object_id, dev), dev=dev)
    assert r.status_code == 200, r.text
    (status,) = r.json()["ResponseStatusListObject"]["ResponseStatusObject"]
    assert status["StatusCode"] == 0, status


def share_devices(srv, platform_id, devices, **flags):
    r = requests.post(srv.url + "/cascades/" + platform_id + "/share",
                      json=dict(devices=devices, **flags), headers=srv.auth())
    assert r.status_code == 200, r.text


def contents(platform, path):
    """What reached `path`, as a set of (InfoIDs, object or device ID); a status list adds one
    entry per device it names, so an empty one adds nothing."""
    got = set()
    for n in platform.notifications(path):
        kind = n["InfoIDs"]
        if kind == "DeviceList":
            got |= {(kind, a["ApeID"]) for a in n[kind]["APEListObject"]["APEObject"]}
        elif kind == "DeviceStatusList":
            got |= {(kind, s["ApeID"]) for s in n[kind]["APEStatusListObject"]["APEStatusObject"]}
        else:
            name = kind[:-len("ObjectList")]
            for o in n[kind][name + "ListObject"][name + "Object"]:
                got.add((kind, o[name + "ID"]))
    return got


def test_each_upper_platform_gets_only_what_is_shared_with_it(server, platforms):
    up, up2 = platforms(UP_A), platforms(UP_B)
    link(server, up)
    link(server, up2)
    # D1 is shared with UP for faces, before it exists; UP2 shares nothing.
    share_devices(server, UP_A, [DEV], face=True)
    subscribe(server, UP_A, subscription("ALL1", EVERY_LIST, up.url("/all")))
    subscribe(server, UP_B, subscription("ALL2", EVERY_LIST, up2.url("/all")))
    register_lower_platform(server, "")  # its restriction is []
    for dev in (DEV, D2):
        create_device(server, dev)
        register(server, dev)
    # (kind, object ID, sender, whether UP receives it)
    cases = [("Face", "F1", DEV, True), ("Thing", "T1", DEV, True), ("Scene", "S1", DEV, True),
             ("MotorVehicle", "V1", DEV, False),  # its flag is not set
             ("Face", "F2", D2, False), ("Thing", "T2", D2, False), ("Scene", "S2", D2, False),
             ("Face", "LF1", LOWER, False)]  # the lower platform's own upload
    for kind, object_id, sender, _ in cases:
        upload_object(server, kind, object_id, sender)
    note = {"NotificationID": "LN1", "SubscribeID": "DOWN1", "Title": "down",
            "TriggerTime": time.strftime("%Y%m%d%H%M%S"), "InfoIDs": "FaceObjectList",
            "ExecuteOperation": 1, "FaceObjectList": object_list("Face", "LF2", LOWER)}
    r = requests.post(server.url + "/VIID/SubscribeNotifications",
                      headers={"User-Identify": LOWER},
                      json={"SubscribeNotificationListObject": {
                          "SubscribeNotificationObject": [note]}})
    assert r.status_code == 200, r.text
    for dev in (DEV, D2):
        r = requests.put(server.url + "/devices/" + dev, headers=server.auth(),
                         json={"ApeID": dev, "Name": "renamed", "Password": "Dev#Secret1",
                               "UserId": dev})
        assert r.status_code == 200, r.text
        r = requests.delete(server.url + "/devices/" + dev, headers=server.auth())
        assert r.status_code == 200, r.text

    want = {(kind + "ObjectList", object_id) for kind, object_id, _, to_up in cases if to_up}
    want.add(("DeviceList", DEV))
    shown = lambda: contents(up, "/all") - {("DeviceStatusList", DEV)}
    # D1's list goes up when it is created, edited and deleted in the console.
    operations = lambda: sorted(n["ExecuteOperation"] for n in up.notifications("/all")
                                if n["InfoIDs"] == "DeviceList")
    assert up.wait_for(lambda: shown() == want and operations() == [1, 2, 3], 15), \
        (shown(), operations())
    time.sleep(1)
    assert shown() == want and operations() == [1, 2, 3]
    assert contents(up2, "/all") == set()


def stored_image_path(srv, table, object_id):
    """The path of the file stored for an object's first image."""
    (ext,) = srv.db_rows("SELECT ext FROM {} WHERE id = '{}'".format(table, object_id))[0]
    return json.loads(ext)["SubImageList"]["SubImageInfoObject"][0]["Data"]


def test_images_go_up_as_bytes_with_this_servers_url_also_from_records(server, platforms):
    up = platforms(UP_A)
    create_device(server)
    register(server)
    link(server, up)
    share_devices(server, UP_A, [DEV], face=True)
    subscribe(server, UP_A, subscription("LIVE", "12,15,16", up.url("/live")),
              subscription("LATER", "12,15,16", up.url("/later")))
    up.answer("/later", status=503, doc={})
    kinds = [("Face", "faces"), ("Thing", "things"), ("Scene", "scenes")]
    for kind, _ in kinds:
        upload_object(server, kind, kind + "1", DEV)
    assert up.wait_for(lambda: len(up.confirmed("/live")) == 3, 15), up.confirmed("/live")
    assert up.wait_for(lambda: up.count("/later") >= 1, 10)
    # "/later" answers again: what it missed is posted from the records.
    up.answer("/later")
    assert up.wait_for(lambda: len(up.confirmed("/later")) == 3, 30), up.confirmed("/later")

    gat = server.config["gat1400"]
    for path in ("/live", "/later"):
        confirmed = set(up.confirmed(path))
        posted = {n["InfoIDs"]: n for n in up.notifications(path)
                  if n["NotificationID"] in confirmed}
        for kind, table in kinds:
            n = posted[kind + "ObjectList"]
            (obj,) = n[kind + "ObjectList"][kind + "ListObject"][kind + "Object"]
            (img,) = obj["SubImageList"]["SubImageInfoObject"]
            file = stored_image_path(server, table, kind + "1")
            with open(file, "rb") as f:
                assert f.read() == PICTURE
            assert base64.b64decode(img["Data"]) == PICTURE, (path, kind)
            assert img["StoragePath"] == "http://{}:{}/{}".format(
                gat["host"], gat["port"], file), (path, kind)


def test_a_record_whose_sharing_was_withdrawn_is_not_posted_again(server, platforms):
    up = platforms(UP_A)
    create_device(server)
    register(server)
    link(server, up)
    share_devices(server, UP_A, [DEV], face=True)
    subscribe(server, UP_A, subscription("S", "12,15", up.url("/s")))
    up.answer("/s", status=503, doc={})
    upload_object(server, "Face", "F1", DEV)
    upload_object(server, "Thing", "T1", DEV)
    count = lambda where: int(server.db_rows(
        "SELECT count(*) FROM notification_records WHERE " + where)[0][0])
    assert up.wait_for(lambda: count("pending") == 2 and up.count("/s") >= 1, 10)
    r = requests.delete(server.url + "/cascades/share/", json={"id": UP_A + DEV},
                        headers=server.auth())
    assert r.status_code == 200, r.text
    up.answer("/s")
    # A probe of the address would post them after the back-off: they are settled unsent.
    assert up.wait_for(lambda: count("NOT pending") == 2, 30), server.db_rows(
        "SELECT info_ids, pending, result FROM notification_records")
    time.sleep(1)
    assert up.confirmed("/s") == []
    assert count("result = 'OK' OR delivered_at <> ''") == 0

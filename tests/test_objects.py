"""Object uploads from registered devices, their queries and deletions, and the image route."""
import base64
import concurrent.futures
import http.client
import json
import os
import struct
import threading
import time

import pytest
import requests
from requests.auth import HTTPDigestAuth

DEV = "34020000001190000001"
PASSWORD = "Dev#Secret1"
OVER_LIMIT = "采集数量超过今日上限"


def create_device(srv, dev=DEV):
    body = {"ApeID": dev, "Name": "gate camera", "Password": PASSWORD, "UserId": dev}
    r = requests.post(srv.url + "/devices", json=body, headers=srv.auth())
    assert r.status_code == 200, r.text


def register(srv, dev=DEV):
    r = requests.post(srv.url + "/VIID/System/Register",
                      json={"RegisterObject": {"DeviceID": dev}},
                      headers={"User-Identify": dev}, auth=HTTPDigestAuth(dev, PASSWORD))
    assert r.status_code == 200, r.text


def set_limit(srv, n, dev=DEV):
    """Stores the daily cap; the view library takes it at the next registration."""
    r = requests.put(srv.url + "/devices/" + dev + "/limit", json={"max_count": n},
                     headers=srv.auth())
    assert r.status_code == 200, r.text
    register(srv, dev)


def upload(srv, path, body, dev=DEV):
    return requests.post(srv.url + "/VIID" + path, json=body, headers={"User-Identify": dev})


def jpeg_bytes():
    """A real 320 x 240 baseline JPEG (tests/data/face.jpg)."""
    with open(os.path.join(os.path.dirname(__file__), "data", "face.jpg"), "rb") as f:
        return f.read()


def jpeg_size(data):
    """(width, height) read from the first SOF marker of a JPEG."""
    i = 2
    while i < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    raise AssertionError("no SOF marker")


def face(face_id, image_id=None, data=None, **image):
    obj = {"FaceID": face_id, "DeviceID": DEV}
    if image_id is not None:
        img = {"ImageID": image_id, "Type": "14", "FileFormat": "jpg", "Data": data}
        img.update(image)
        obj["SubImageList"] = {"SubImageInfoObject": [img]}
    return obj


def faces(*objs):
    return {"FaceListObject": {"FaceObject": list(objs)}}


@pytest.fixture(autouse=True)
def within_one_hour():
    """Images are filed in a folder named by the hour they arrive in, and these tests read one
    such folder, or clash two uploads on one file name: near an hour's end, wait for the next
    hour, so that a test's uploads all land in the hour it reads."""
    now = time.localtime()
    left = 3600 - (now.tm_min * 60 + now.tm_sec)
    if left < 60:
        time.sleep(left + 1)


@pytest.fixture
def camera(server):
    create_device(server)
    register(server)
    return server


def test_face_upload_is_stored_and_served_back(camera):
    img = jpeg_bytes()
    r = upload(camera, "/Faces", faces(face("F1", "I1", base64.b64encode(img).decode()),
                                       face("F2")))
    assert r.status_code == 200, r.text
    entries = r.json()["ResponseStatusListObject"]["ResponseStatusObject"]
    assert [(e["Id"], e["StatusCode"], e["RequestURL"]) for e in entries] == [
        ("F1", 0, "/VIID/Faces"), ("F2", 0, "/VIID/Faces")]

    hour = time.strftime("%Y%m%d%H")
    stored = os.path.join(str(camera.config["gat1400"]["prefix_dir"]), hour, "I1_14.jpg")
    with open(stored, "rb") as f:
        assert f.read() == img
    rows = camera.db_rows("SELECT ext FROM faces WHERE id = 'F1'")
    assert stored in rows[0][0] and "Data" in rows[0][0]

    r = requests.get(camera.url + "/VIID/Faces", params={"id": "F1"}, headers=camera.auth())
    assert r.status_code == 200, r.text
    listed = r.json()["FaceListObject"]
    assert listed["TotalNum"] == 1
    image = listed["FaceObject"][0]["SubImageList"]["SubImageInfoObject"][0]
    assert image["StoragePath"].startswith("http://127.0.0.1:{}/".format(camera.port))
    assert image["Data"] == stored
    got = requests.get(image["StoragePath"])
    assert got.status_code == 200 and got.content == img


def test_a_bad_body_stores_nothing_and_a_bad_image_fails_no_other_object(camera):
    r = upload(camera, "/Faces", {"FaceListObject": {"FaceObject": [{"FaceID": [5]}]}})
    assert r.status_code == 400 and r.json()["reason"] == "ErrBadRequest", r.text
    r = requests.post(camera.url + "/VIID/Faces", data="{broken", headers={"User-Identify": DEV})
    assert r.status_code == 400, r.text
    assert camera.db_rows("SELECT count(*) FROM faces") == [["0"]]

    good = base64.b64encode(jpeg_bytes()).decode()
    r = upload(camera, "/Faces", faces(face("A", "IA", good),
                                       face("B", "../../escape", "not base64 at all"),
                                       face("C", "IC", good)))
    entries = r.json()["ResponseStatusListObject"]["ResponseStatusObject"]
    assert [(e["Id"], e["StatusCode"]) for e in entries] == [("A", 0), ("B", 0), ("C", 0)]
    assert camera.db_rows("SELECT count(*) FROM faces") == [["3"]]
    hour_dir = os.path.join(str(camera.config["gat1400"]["prefix_dir"]), time.strftime("%Y%m%d%H"))
    assert sorted(os.listdir(hour_dir)) == ["IA_14.jpg", "IC_14.jpg"]


EMPTY = {
    "/Faces": {"FaceListObject": {"FaceObject": []}},
    "/Persons": {"PersonListObject": {"PersonObject": []}},
    "/MotorVehicles": {"MotorVehicleListObject": {"MotorVehicleObject": []}},
    "/NonMotorVehicles": {"NonMotorVehicleListObject": {"NonMotorVehicleObject": []}},
    "/Things": {"ThingListObject": {"ThingObject": []}},
    "/Scenes": {"SceneListObject": {"SceneObject": []}},
}


def count_of(srv, dev=DEV):
    """The device's count of the day as the console lists it."""
    r = requests.get(srv.url + "/VIID/APEs", params={"value": dev}, headers=srv.auth())
    assert r.status_code == 200, r.text
    (obj,) = r.json()["APEListObject"]["APEObject"]
    return obj["CurrentCount"]


def recount(srv):
    """Runs the daily recount task now."""
    r = requests.post(srv.url + "/ext/crontab/ResetCollionCount/exec", headers=srv.auth())
    assert (r.status_code, r.json()) == (200, {"key": "ResetCollionCount"}), r.text


def listed(key, id_key, *ids):
    return {key + "ListObject": {key + "Object": [{id_key: i, "DeviceID": DEV} for i in ids]}}


def test_the_day_counts_the_objects_stored_and_the_cap_refuses_the_rest(camera):
    # Cap 5. Each step: an upload, its reply (the status, or the entries' StatusCodes) and the
    # count after it. Things and scenes pass without counting, an empty list counts nothing, an
    # object sent again the same day counts once, and the objects past the cap are refused
    # on their own entries.
    set_limit(camera, 5)
    steps = [
        ("/Faces", faces(face("A"), face("B")), [0, 0], 2),
        ("/Faces", faces(face("A"), face("B")), [0, 0], 2),
        ("/Things", listed("Thing", "ThingID", "T1"), [0], 2),
        ("/Faces", EMPTY["/Faces"], [], 2),
        ("/Persons", listed("Person", "PersonID", "P1"), [0], 3),
        ("/Scenes", listed("Scene", "SceneID", "S1"), [0], 3),
        ("/MotorVehicles", listed("MotorVehicle", "MotorVehicleID", "M1", "M2", "M3"),
         [0, 0, 1], 5),
        ("/NonMotorVehicles", listed("NonMotorVehicle", "NonMotorVehicleID", "N1"), 400, 5),
        ("/Faces", EMPTY["/Faces"], 400, 5),
        ("/Things", listed("Thing", "ThingID", "T2"), 400, 5),
        ("/Scenes", EMPTY["/Scenes"], 400, 5),
    ]
    for path, body, reply, count in steps:
        r = upload(camera, path, body)
        if reply == 400:
            assert r.status_code == 400 and r.json()["ResponseStatusObject"]["StatusString"] == \
                OVER_LIMIT, (path, r.text)
        else:
            got = entries_of(r)
            assert [code for _, code, _ in got] == reply, (path, got)
            assert all(text == OVER_LIMIT for _, code, text in got if code), got
        assert count_of(camera) == count, (path, body)
    assert camera.db_rows("SELECT id FROM motor_vehicles ORDER BY id") == [["M1"], ["M2"]]

    # Counted again from the stored objects, the figure is the same.
    register(camera)
    assert count_of(camera) == 5
    recount(camera)
    assert count_of(camera) == 5
    set_limit(camera, 0)
    r = upload(camera, "/Scenes", EMPTY["/Scenes"])
    assert r.status_code == 400 and OVER_LIMIT in r.text


def test_a_count_belongs_to_the_sender_whatever_the_bodies_name(camera):
    # CAM (cap 3) uploads faces whose bodies name OTHER: they are CAM's objects. CAM cannot
    # reset its count by registering again, and OTHER, which sent nothing, keeps its allowance.
    create_device(camera, DEV_B)
    set_limit(camera, 3)
    for i in range(3):
        r = upload(camera, "/Faces", faces(dict(face("CAM%d" % i), DeviceID=DEV_B)))
        assert entries_of(r) == [("CAM%d" % i, 0, "")]
    refused = upload(camera, "/Faces", faces(dict(face("CAM3"), DeviceID=DEV_B)))
    assert refused.status_code == 400 and OVER_LIMIT in refused.text
    register(camera)
    assert count_of(camera) == 3
    assert upload(camera, "/Faces", faces(face("CAM4"))).status_code == 400

    set_limit(camera, 3, DEV_B)
    assert count_of(camera, DEV_B) == 0
    r = upload(camera, "/Faces", faces(dict(face("OTHER0"), DeviceID=DEV_B)), dev=DEV_B)
    assert entries_of(r) == [("OTHER0", 0, "")]

    # At start-up, at the next registration and at the recount: the live figures.
    camera.restart()
    assert (count_of(camera), count_of(camera, DEV_B)) == (3, 1)
    register(camera)
    register(camera, DEV_B)
    assert (count_of(camera), count_of(camera, DEV_B)) == (3, 1)
    recount(camera)
    assert (count_of(camera), count_of(camera, DEV_B)) == (3, 1)
    assert upload(camera, "/Faces", faces(face("CAM5"))).status_code == 400


def test_a_cameras_notifications_count_in_its_day_as_its_uploads_do(camera):
    # Cap 3, one face uploaded: a notification of three faces stores two, the third is past
    # the cap; the count is then 3 live, after registering again and after the recount.
    set_limit(camera, 3)
    assert entries_of(upload(camera, "/Faces", faces(face("U1")))) == [("U1", 0, "")]
    r = requests.post(
        camera.url + "/VIID/SubscribeNotifications", headers={"User-Identify": DEV},
        json={"SubscribeNotificationListObject": {"SubscribeNotificationObject": [
            {"NotificationID": "NCAP", "SubscribeID": "S", "InfoIDs": "FaceObjectList",
             "FaceObjectList": faces(face("N1"), face("N2"), face("N3"))}]}})
    assert [(i, c) for i, c, _ in entries_of(r)] == [("NCAP", 0)], r.text
    assert camera.db_rows("SELECT id FROM faces ORDER BY id") == [["N1"], ["N2"], ["U1"]]
    assert count_of(camera) == 3
    assert upload(camera, "/Faces", faces(face("U2"))).status_code == 400
    register(camera)
    assert count_of(camera) == 3
    recount(camera)
    assert count_of(camera) == 3


def test_deletion_removes_file_and_row(camera):
    good = base64.b64encode(jpeg_bytes()).decode()
    upload(camera, "/Faces", faces(face("F1", "I1", good), face("F2", "I2", good)))
    stored = os.path.join(str(camera.config["gat1400"]["prefix_dir"]), time.strftime("%Y%m%d%H"),
                          "I1_14.jpg")
    r = requests.delete(camera.url + "/VIID/Faces", params={"IDList": "F1,missing"},
                        headers=camera.auth())
    entries = r.json()["ResponseStatusListObject"]["ResponseStatusObject"]
    assert [(e["Id"], e["StatusCode"]) for e in entries] == [("F1", 0), ("missing", 0)]
    assert not os.path.exists(stored)
    r = requests.delete(camera.url + "/VIID/Faces/F2", headers=camera.auth())
    assert r.json()["ResponseStatusObject"]["StatusCode"] == 0
    assert camera.db_rows("SELECT count(*) FROM faces") == [["0"]]
    assert requests.delete(camera.url + "/VIID/Faces").status_code == 401


def test_alarms_from_a_registered_sender_or_the_console(camera):
    body = {"DispositionNotificationListObject": {"DispositionNotificationObject": [
        {"NotificationID": "N1", "DispositionID": "D1"}]}}
    assert upload(camera, "/DispositionNotifications", body).status_code == 200
    r = requests.post(camera.url + "/VIID/DispositionNotifications", json=body,
                      headers=camera.auth())
    assert r.status_code == 200, r.text
    r = requests.post(camera.url + "/VIID/DispositionNotifications", json=body,
                      headers={"User-Identify": "34020000001190000999"})
    assert r.status_code == 401
    assert camera.db_rows("SELECT count(*) FROM disposition_notifications") == [["1"]]


def test_image_route(camera):
    img = jpeg_bytes()
    upload(camera, "/Faces", faces(face("F1", "I1", base64.b64encode(img).decode())))
    folder = str(camera.config["gat1400"]["prefix_dir"])
    route = camera.url + "/" + folder.lstrip("/") + "/" + time.strftime("%Y%m%d%H") + "/I1_14.jpg"
    width, height = jpeg_size(img)

    r = requests.get(route, params={"w": 0, "h": 0})
    assert r.status_code == 200 and r.content == img
    assert r.headers["Content-Type"] == "image/Jpeg"
    r = requests.get(route, params={"w": 200})
    assert r.status_code == 200
    w, h = jpeg_size(r.content)
    assert w == 200 and h == round(200 * height / width)
    # Error replies are JSON and say so, not the picture's type.
    for params, name, status in [({"w": 3000}, "I1_14", 400), ({"w": "x"}, "I1_14", 400),
                                 ({}, "nothing", 404)]:
        r = requests.get(route.replace("I1_14", name), params=params)
        assert r.status_code == status, (params, name)
        assert r.headers["Content-Type"].startswith("application/json"), (params, name)
        assert r.json() is not None
    assert "请求参数不正确" in requests.get(route, params={"w": 3000}).text
    assert requests.get(route.replace("I1_14", "nothing")).json() == "文件不存在"
    # Sent as it is (a client would resolve the ".." itself): it climbs out of the folder.
    conn = http.client.HTTPConnection("127.0.0.1", camera.port)
    conn.request("GET", "/" + folder.lstrip("/") + "/../configs/config.toml")
    r = conn.getresponse()
    assert r.status == 404 and json.loads(r.read()) == "文件不存在"
    conn.close()


def test_tollgates_need_the_console_or_a_linked_upper_platform(server):
    assert requests.get(server.url + "/VIID/Tollgates").status_code == 401
    r = requests.get(server.url + "/VIID/Tollgates", headers=server.auth())
    assert r.status_code == 200, r.text
    assert r.json() == {"TollgateListObject": {"TotalNum": 0, "TollgateObject": []}}


def test_concurrent_uploads_never_pass_the_cap(camera):
    # The cap leaves room for 10 more today: of 40 uploads sent at once exactly 10 are taken.
    # Their faces share one image name, as the objects of one capture do: each of the 10 is
    # stored, and its URL serves the bytes of its own upload.
    set_limit(camera, 15)
    for i in range(5):
        assert upload(camera, "/Faces", faces(face("EARLY%d" % i))).status_code == 200
    start = threading.Barrier(40)

    def send(i):
        obj = face("BURST%02d" % i, "SHARED40", base64.b64encode(b"picture %02d" % i).decode())
        start.wait()
        return upload(camera, "/Faces", faces(obj))

    with concurrent.futures.ThreadPoolExecutor(max_workers=40) as pool:
        replies = list(pool.map(send, range(40)))
    accepted = [i for i, r in enumerate(replies) if r.status_code == 200]
    refused = [r for r in replies if r.status_code == 400]
    assert len(accepted) == 10, [r.text for r in replies]
    assert len(refused) == 30
    for r in refused:
        assert r.json()["ResponseStatusObject"]["StatusString"] == OVER_LIMIT
    for i in accepted:
        assert entries_of(replies[i]) == [("BURST%02d" % i, 0, "")]
        assert stored_image(camera, "/Faces", "BURST%02d" % i) == b"picture %02d" % i
    assert camera.db_rows("SELECT count(*) FROM faces WHERE id LIKE 'BURST%'") == [["10"]]
    r = requests.get(camera.url + "/VIID/APEs", params={"ApeID": DEV}, headers=camera.auth())
    assert r.status_code == 200, r.text
    assert r.json()["APEListObject"]["APEObject"][0]["CurrentCount"] == 15


def test_an_upload_that_does_not_decode_uses_no_allowance(camera):
    set_limit(camera, 1)
    r = upload(camera, "/Faces", {"FaceListObject": {"FaceObject": [{"FaceID": [7]}]}})
    assert r.status_code == 400, r.text
    assert upload(camera, "/Faces", faces(face("ONLY"))).status_code == 200
    r = upload(camera, "/Faces", faces(face("ONE_TOO_MANY")))
    assert r.status_code == 400 and OVER_LIMIT in r.text


def test_camera_quirks_are_read_and_other_mistakes_still_refused(camera):
    def vehicle(vid, **fields):
        obj = {"MotorVehicleID": vid, "DeviceID": DEV}
        obj.update(fields)
        return {"MotorVehicleListObject": {"MotorVehicleObject": [obj]}}

    def stored(path, key, object_id):
        r = requests.get(camera.url + "/VIID" + path, params={"id": object_id},
                         headers=camera.auth())
        assert r.status_code == 200, r.text
        (obj,) = r.json()[key + "ListObject"][key + "Object"]
        return obj

    cases = [
        # (path, the list's key, the object's ID key, fields sent, what is read back of them)
        # "" where a number belongs reads as absent, a flag where a number belongs as 1/0
        ("/MotorVehicles", "MotorVehicle", "MotorVehicleID",
         {"Speed": "", "LaneNo": "", "VehicleWidth": "", "IsModified": True}, {"IsModified": 1}),
        ("/MotorVehicles", "MotorVehicle", "MotorVehicleID", {"LaneNo": 3, "IsModified": False},
         {"LaneNo": 3}),
        # a flag where text belongs reads as "1"/"0", a number as its decimal text
        ("/MotorVehicles", "MotorVehicle", "MotorVehicleID",
         {"IsDecked": True, "IsAltered": False, "IsCovered": True, "PlateNo": 12345,
          "PlateClass": 2, "DrivingStatusCode": 1.5, "TollgateID": 34020000001210000001},
         {"IsDecked": "1", "IsAltered": "0", "IsCovered": "1", "PlateNo": "12345",
          "PlateClass": "2", "DrivingStatusCode": "1.5", "TollgateID": "34020000001210000001"}),
        ("/Faces", "Face", "FaceID", {"IDNumber": 110101199001011234, "GenderCode": 1,
                                     "IsDriver": True, "HairStyle": False},
         {"IDNumber": "110101199001011234", "GenderCode": "1", "IsDriver": 1, "HairStyle": "0"}),
    ]

    def notified(key, object_id, body):
        """The same list carried by a notification, as a lower platform forwards it."""
        return requests.post(
            camera.url + "/VIID/SubscribeNotifications", headers={"User-Identify": DEV},
            json={"SubscribeNotificationListObject": {"SubscribeNotificationObject": [
                {"NotificationID": "N" + object_id, "SubscribeID": "S",
                 "InfoIDs": key + "ObjectList", key + "ObjectList": body}]}})

    for n, (path, key, id_key, fields, want) in enumerate(cases):
        # (the object's ID, what sends it, the ID its status entry names)
        roads = (("Q%d" % n, lambda body: upload(camera, path, body), "Q%d" % n),
                 ("NQ%d" % n, lambda body: notified(key, "NQ%d" % n, body), "NNQ%d" % n))
        for object_id, send, entry_id in roads:
            body = {key + "ListObject": {key + "Object": [dict(fields, **{id_key: object_id})]}}
            r = send(body)
            assert r.status_code == 200, (object_id, r.text)
            entry = r.json()["ResponseStatusListObject"]["ResponseStatusObject"][0]
            assert (entry["Id"], entry["StatusCode"]) == (entry_id, 0), r.text
            got = stored(path, key, object_id)
            assert {k: got.get(k) for k in fields} == {k: want.get(k) for k in fields}, (n, got)
    # The plate number that came as a number is a text column that queries find.
    r = requests.get(camera.url + "/VIID/MotorVehicles", params={"PlateNo": "12345"},
                     headers=camera.auth())
    assert r.json()["MotorVehicleListObject"]["TotalNum"] == 2, r.text

    # Everything else stays strict: the body is refused, and the reply names the field also
    # without the debug details.
    refusals = [
        ({"Speed": "fast"}, "Speed"),
        ({"LaneNo": "3"}, "LaneNo"),
        ({"LaneNo": 1.5}, "LaneNo"),
        ({"IsDecked": {"on": True}}, "IsDecked"),
        ({"PlateNo": [1]}, "PlateNo"),
        ({"SubImageList": 5}, "SubImageList"),
    ]
    for fields, field in refusals:
        r = upload(camera, "/MotorVehicles", vehicle("BAD", **fields))
        assert (r.status_code, r.json()["reason"]) == (400, "ErrBadRequest"), (fields, r.text)
        assert r.json()["msg"] == (
            '请求参数有误：正文包含不正确的格式类型 "MotorVehicleListObject.MotorVehicleObject.%s"'
            % field), r.text
        assert "details" not in r.json()
    assert camera.db_rows("SELECT count(*) FROM motor_vehicles WHERE id = 'BAD'") == [["0"]]


def test_unusable_object_ids_are_refused_entry_by_entry(camera):
    ids = ["", "L" * 100000, "BAD\u0000ID", "BAD\nID", "GOOD1", "G" * 128]
    r = upload(camera, "/Faces", faces(*[face(i) for i in ids]))
    assert r.status_code == 200, r.text[:300]
    entries = r.json()["ResponseStatusListObject"]["ResponseStatusObject"]
    assert [e["StatusCode"] for e in entries] == [1, 1, 1, 1, 0, 0]
    assert [len(e["Id"]) for e in entries] == [0, 128, 6, 6, 5, 128]
    rows = camera.db_rows("SELECT id FROM faces ORDER BY id")
    assert rows == [["G" * 128], ["GOOD1"]]


DEV_B = "34020000001190000002"
ID_TAKEN = "对象编号已被其他发送方占用"


def stored_image(srv, path, object_id):
    """What the URL of the image of stored object `object_id` serves (path: "/Faces", ...)."""
    r = requests.get(srv.url + "/VIID" + path, params={"id": object_id}, headers=srv.auth())
    assert r.status_code == 200, r.text
    (listed,) = r.json().values()  # {"FaceObject": [...], "TotalNum": 1}
    (objects,) = [v for k, v in listed.items() if k != "TotalNum"]
    (obj,) = objects
    (image,) = obj["SubImageList"]["SubImageInfoObject"]
    got = requests.get(image["StoragePath"])
    assert got.status_code == 200, (object_id, got.text)
    return got.content


def with_image(obj, image_id, data):
    """`obj` with one image of `data`, named by `image_id`, Type "14" and FileFormat "jpg"."""
    obj["SubImageList"] = {"SubImageInfoObject": [
        {"ImageID": image_id, "Type": "14", "FileFormat": "jpg",
         "Data": base64.b64encode(data).decode()}]}
    return obj


def entries_of(r):
    assert r.status_code == 200, r.text
    return [(e["Id"], e["StatusCode"], e["StatusString"])
            for e in r.json()["ResponseStatusListObject"]["ResponseStatusObject"]]


def test_a_device_never_changes_another_devices_objects_or_images(camera):
    create_device(camera, DEV_B)
    register(camera, DEV_B)

    def sent(dev, face_id, image_id, data):
        return with_image({"FaceID": face_id, "DeviceID": dev}, image_id, data)

    a_bytes, b_bytes, a_again = jpeg_bytes(), b"B's picture", b"A's second picture"
    r = upload(camera, "/Faces", faces(sent(DEV, "FA", "SHARED", a_bytes)))
    assert entries_of(r) == [("FA", 0, "")]

    # Each upload ends with a face of the sender's own, which is stored whatever came before.
    cases = [
        # (sender, FaceID, the body's DeviceID, ImageID, bytes, StatusCode, StatusString,
        #  what A's URL serves)
        (DEV_B, "FB", DEV_B, "SHARED", b_bytes, 0, "", a_bytes),
        (DEV_B, "FA", DEV_B, "NEWB", b_bytes, 1, ID_TAKEN, a_bytes),
        (DEV_B, "FA", DEV_B, "SHARED", b_bytes, 1, ID_TAKEN, a_bytes),
        (DEV_B, "FA", DEV, "SHARED", b_bytes, 1, ID_TAKEN, a_bytes),  # naming A's device
        (DEV, "FA", DEV, "SHARED", a_again, 0, "", a_again),
    ]
    for n, (dev, face_id, body_dev, image_id, data, code, text, served) in enumerate(cases):
        own = sent(dev, "OWN%d" % n, "OWN%d" % n, data)
        r = upload(camera, "/Faces", faces(sent(body_dev, face_id, image_id, data), own), dev=dev)
        assert entries_of(r) == [(face_id, code, text), ("OWN%d" % n, 0, "")], n
        assert stored_image(camera, "/Faces", "FA") == served, n
        assert camera.db_rows("SELECT device_id FROM faces WHERE id = 'FA'") == [[DEV]], n
    assert stored_image(camera, "/Faces", "FB") == b_bytes

    hour_dir = os.path.join(str(camera.config["gat1400"]["prefix_dir"]), time.strftime("%Y%m%d%H"))
    assert "NEWB_14.jpg" not in os.listdir(hour_dir)

    # Deleting every face of B leaves A's face and image as they were.
    b_faces = [row[0] for row in camera.db_rows(
        "SELECT id FROM faces WHERE device_id = '%s' ORDER BY id" % DEV_B)]
    assert b_faces == ["FB", "OWN0", "OWN1", "OWN2", "OWN3"]
    r = requests.delete(camera.url + "/VIID/Faces", params={"IDList": ",".join(b_faces)},
                        headers=camera.auth())
    assert all(e["StatusCode"] == 0
               for e in r.json()["ResponseStatusListObject"]["ResponseStatusObject"]), r.text
    assert stored_image(camera, "/Faces", "FA") == a_again


def test_of_two_devices_sending_one_id_and_image_name_at_once_one_wins(camera):
    create_device(camera, DEV_B)
    register(camera, DEV_B)
    pictures = {DEV: b"picture of A", DEV_B: b"picture of B"}

    def send(dev, name, barrier):
        obj = with_image({"FaceID": name, "DeviceID": dev}, name, pictures[dev])
        barrier.wait()
        r = upload(camera, "/Faces", faces(obj), dev=dev)
        assert r.status_code == 200, r.text
        return r.json()["ResponseStatusListObject"]["ResponseStatusObject"][0]

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for n in range(20):
            name, barrier = "RACE%02d" % n, threading.Barrier(2)
            a, b = pool.map(lambda dev: send(dev, name, barrier), (DEV, DEV_B))
            assert sorted([a["StatusCode"], b["StatusCode"]]) == [0, 1], (a, b)
            loser = a if a["StatusCode"] else b
            assert loser["StatusString"] == ID_TAKEN, loser
            winner = DEV if a["StatusCode"] == 0 else DEV_B
            rows = camera.db_rows("SELECT device_id FROM faces WHERE id = '%s'" % name)
            assert rows == [[winner]], (n, rows)
            assert stored_image(camera, "/Faces", name) == pictures[winner], n


def test_objects_sharing_an_image_name_each_keep_their_own(camera):
    # A camera sends the scene picture of one capture with every object of it: the same
    # ImageID, Type and FileFormat. Every object is stored, and each URL serves its own bytes,
    # also after the same uploads are sent again, which replace those files and add none.
    person = {"PersonListObject": {"PersonObject": [
        with_image({"PersonID": "CP1", "DeviceID": DEV}, "FRAME1", b"cp1")]}}
    cases = [
        # (what is uploaded, what each stored object's URL serves, files in the hour folder)
        ([("/Faces", faces(with_image({"FaceID": "CF1", "DeviceID": DEV}, "FRAME1", b"cf1"))),
          ("/Persons", person)],
         [("/Faces", "CF1", b"cf1"), ("/Persons", "CP1", b"cp1")], 2),
        ([("/Faces", faces(with_image({"FaceID": "LF1", "DeviceID": DEV}, "FRAME2", b"lf1"),
                           with_image({"FaceID": "LF2", "DeviceID": DEV}, "FRAME2", b"lf2")))],
         [("/Faces", "LF1", b"lf1"), ("/Faces", "LF2", b"lf2")], 4),
    ]
    hour_dir = os.path.join(str(camera.config["gat1400"]["prefix_dir"]), time.strftime("%Y%m%d%H"))
    for uploads, stored, files in cases:
        for round_ in range(2):
            for path, body in uploads:
                entries = entries_of(upload(camera, path, body))
                assert entries and all(code == 0 for _, code, _ in entries), (path, entries)
            for path, object_id, data in stored:
                assert stored_image(camera, path, object_id) == data, (object_id, round_)
            assert len(os.listdir(hour_dir)) == files, (stored, round_)


def test_an_object_sent_again_removes_only_the_files_its_earlier_upload_left(camera):
    hour_dir = os.path.join(str(camera.config["gat1400"]["prefix_dir"]), time.strftime("%Y%m%d%H"))

    def listed():
        return set(os.listdir(hour_dir)) if os.path.isdir(hour_dir) else set()

    def read(name):
        with open(os.path.join(hour_dir, name), "rb") as f:
            return f.read()

    def face_list(object_id, image_id, data):
        return faces(with_image({"FaceID": object_id, "DeviceID": DEV}, image_id, data))

    def scene_list(object_id, image_id, data):
        return {"SceneListObject": {"SceneObject": [
            with_image({"SceneID": object_id, "DeviceID": DEV}, image_id, data)]}}

    for path, body in (("/Faces", face_list), ("/Scenes", scene_list)):
        before, kind = listed(), path[1:]
        # Another object holds the image's name first, so the object's file goes beside it.
        for object_id, data in ((kind + "-O", b"other's"), (kind + "-R", b"first")):
            assert entries_of(upload(camera, path, body(object_id, kind, data))) == [
                (object_id, 0, "")]
        (aside,) = listed() - before - {kind + "_14.jpg"}
        assert read(aside) == b"first"
        # Sent again with an image of another name: its earlier file goes, the other's stays.
        assert entries_of(upload(camera, path, body(kind + "-R", kind + "2", b"second"))) == [
            (kind + "-R", 0, "")]
        assert listed() - before == {kind + "_14.jpg", kind + "2_14.jpg"}, path
        assert (read(kind + "_14.jpg"), read(kind + "2_14.jpg")) == (b"other's", b"second")
    assert stored_image(camera, "/Faces", "Faces-R") == b"second"


def test_a_notification_never_replaces_another_senders_notification_or_file(camera):
    # Registered senders may post notifications; each is its sender's. Device A files N1 and
    # stores a face whose image file is named as notification N2's would be.
    create_device(camera, DEV_B)
    register(camera, DEV_B)
    decoy = {"image": "of A"}
    r = upload(camera, "/Faces", faces({"FaceID": "FN", "DeviceID": DEV, "SubImageList": {
        "SubImageInfoObject": [{"ImageID": "N2", "Type": "notification", "FileFormat": "json",
                                "Data": json.dumps(decoy)}]}}))
    assert entries_of(r) == [("FN", 0, "")]

    def notify(dev, nid, title):
        return requests.post(
            camera.url + "/VIID/SubscribeNotifications", headers={"User-Identify": dev},
            json={"SubscribeNotificationListObject": {"SubscribeNotificationObject": [
                {"NotificationID": nid, "SubscribeID": "S", "Title": title,
                 "InfoIDs": "ThingObjectList"}]}})

    def filed(nid):
        (path,) = camera.db_rows("SELECT path FROM subscribe_notifications WHERE id = '%s'" % nid)
        with open(path[0]) as f:
            return json.load(f)["Title"]

    cases = [
        # (sender, NotificationID, Title, StatusCode, Title filed for it afterwards)
        (DEV, "N1", "A's", 0, "A's"),
        (DEV_B, "N1", "B's", 1, "A's"),
        (DEV_B, "N2", "B's", 0, "B's"),
        (DEV, "N1", "A's again", 0, "A's again"),
    ]
    for sender, nid, title, code, kept in cases:
        r = notify(sender, nid, title)
        assert [(i, c) for i, c, _ in entries_of(r)] == [(nid, code)], r.text
        assert filed(nid) == kept, (sender, nid)
        assert json.loads(stored_image(camera, "/Faces", "FN")) == decoy, (sender, nid)
    assert camera.db_rows("SELECT owner_id FROM subscribe_notifications ORDER BY id") == [
        [DEV], [DEV_B]]


def test_a_nul_in_text_is_stored_without_it_on_every_database(camera):
    # Cameras pad text with NULs; PostgreSQL refuses a NUL in stored text, so no database keeps
    # it and the object is stored alike on both.
    body = faces(dict(face("FN"), Name="abc\u0000def", IDNumber="\u0000"))
    assert json.dumps(body).count("\\u0000") == 2
    r = upload(camera, "/Faces", body)
    assert entries_of(r) == [("FN", 0, "")]
    r = requests.get(camera.url + "/VIID/Faces", params={"id": "FN"}, headers=camera.auth())
    assert r.status_code == 200, r.text
    (listed,) = r.json()["FaceListObject"]["FaceObject"]
    assert (listed["Name"], listed.get("IDNumber", "")) == ("abcdef", "")


def test_a_time_window_includes_its_end_second(camera):
    # created_at keeps fractions of a second: what was stored in second S is inside a window
    # that ends at S, as the statistics count it, and outside one that ends at S - 1.
    second = int(time.time()) - 100
    at = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(second)) + ".500000Z"
    kinds = [("/Faces", "FaceListObject", "FaceObject", "FaceID", "faces"),
             ("/Persons", "PersonListObject", "PersonObject", "PersonID", "persons"),
             ("/MotorVehicles", "MotorVehicleListObject", "MotorVehicleObject", "MotorVehicleID",
              "motor_vehicles"),
             ("/NonMotorVehicles", "NonMotorVehicleListObject", "NonMotorVehicleObject",
              "NonMotorVehicleID", "none_motor_vehicles")]
    listings = []
    for route, list_key, object_key, id_key, table in kinds:
        r = upload(camera, route, {list_key: {object_key: [{id_key: "W1", "DeviceID": DEV}]}})
        assert entries_of(r) == [("W1", 0, "")]
        camera.db_rows("UPDATE %s SET created_at = '%s' WHERE id = 'W1'" % (table, at))
        listings.append(("/VIID" + route, {}, lambda reply, list_key=list_key:
                         reply.json()[list_key]["TotalNum"]))
    camera.db_rows("INSERT INTO notification_records (created_at, updated_at, up_id, ext) "
                   "VALUES ('{0}', '{0}', 'UP1', '{{}}')".format(at))
    listings.append(("/notifications", {"up_id": "UP1"},
                     lambda reply: reply.json()["total"]))
    for path, params, total in listings:
        for end, found in ((second, 1), (second - 1, 0)):
            r = requests.get(camera.url + path, headers=camera.auth(),
                             params=dict(params, start_at=second - 5, end_at=end))
            assert r.status_code == 200, (path, r.text)
            assert total(r) == found, (path, end, r.text)

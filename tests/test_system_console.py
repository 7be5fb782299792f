"""The console's system routes: branding, server information, retention settings in the task
file, statistics and link status."""
import json
import os
import time
import tomllib

import requests
from requests.auth import HTTPDigestAuth

from harness import CASCADE_PASSWORD, SERVER_ID

DEVICE = "34020000001190000001"
PASSWORD = "Dev#Secret1"
PLATFORM = "34020000005030000002"
UP = "34020000005030000009"
HOUR = 3600 * 10**9
BRANDING_KEYS = ["title", "isAbout", "cacadeShareDevicesTips", "cacadeShareDevicesTableTitle1",
                 "cacadeShareDevicesTableTitle2", "copyright", "copyrightLike", "isChecklist"]
SETTINGS_KEYS = ["none_motor_vehicle", "motor_vehicle", "video", "picture", "file", "person",
                 "face", "thing"]


def task_file(srv):
    return os.path.join(str(srv.dir), "configs", "crontab.toml")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def expired(srv, key):
    with open(task_file(srv), "rb") as f:
        tasks = tomllib.load(f)["Tasks"]
    (task,) = [t for t in tasks if t["Key"] == key]
    return task["Func"]["Expired"]


def settings(srv):
    r = requests.get(srv.url + "/system/configs", headers=srv.auth())
    assert r.status_code == 200, r.text
    return r.json()


def put_settings(srv, body):
    return requests.put(srv.url + "/system/configs", data=json.dumps(body), headers=srv.auth())


def rewrite_task_file(srv, old, new):
    """Replaces text in the task file and reloads the task engine from it."""
    path = task_file(srv)
    text = read_bytes(path).decode()
    assert old in text
    with open(path, "w") as f:
        f.write(text.replace(old, new, 1))
    r = requests.post(srv.url + "/ext/crontab/reload", headers=srv.auth())
    assert r.status_code == 200, r.text


def link_status(srv):
    r = requests.get(srv.url + "/system/links/status", headers=srv.auth())
    assert r.status_code == 200, r.text
    return r.json()


def test_branding_is_public_and_the_rest_needs_the_token(server):
    r = requests.get(server.url + "/system/config")
    assert r.status_code == 200, r.text
    assert list(json.loads(r.text)) == BRANDING_KEYS
    body = r.json()
    assert (body["title"], body["isAbout"], body["isChecklist"]) == ("MORVANE平台", False, True)
    assert body["cacadeShareDevicesTips"] == "默认不共享所有设备"

    for method, path in (("GET", "/system/infos"), ("GET", "/system/configs"),
                         ("PUT", "/system/configs"), ("GET", "/system/statistics"),
                         ("GET", "/system/links/status"), ("GET", "/system/devices")):
        r = requests.request(method, server.url + path)
        assert (r.status_code, r.json()["reason"]) == (401, "ErrUnauthorizedToken"), path

    r = requests.get(server.url + "/system/infos", headers=server.auth())
    assert r.status_code == 200, r.text
    infos = r.json()
    assert list(infos) == ["username", "password", "version", "start_at", "host", "port"]
    assert (infos["username"], infos["password"]) == (SERVER_ID, CASCADE_PASSWORD)
    assert (infos["host"], infos["port"]) == ("127.0.0.1", str(server.port))
    assert infos["version"] and '"' not in infos["version"]
    started = time.mktime(time.strptime(infos["start_at"], "%Y-%m-%d %H:%M:%S"))
    assert abs(started - time.time()) < 60


def test_retention_settings_are_written_to_the_task_file_and_read_from_the_engine(server):
    body = {"none_motor_vehicle": 48, "motor_vehicle": 0, "video": 5, "picture": 6, "file": 7,
            "person": -1, "face": 24, "thing": 8}
    r = put_settings(server, body)
    assert r.status_code == 200, r.text
    assert r.json() == body and list(json.loads(r.text)) == SETTINGS_KEYS
    assert expired(server, "CleanFace") == 86400000000000
    assert expired(server, "CleanNoneMotorVehicle") == 48 * HOUR
    assert expired(server, "CleanPerson") == -HOUR
    assert expired(server, "CleanVcode") == 600000000000  # other tasks stay as they were
    assert settings(server) == dict(body, video=0, picture=0, file=0, thing=0)

    # Whole hours, the remainder dropped, read from the running tasks.
    rewrite_task_file(server, "Expired = 86400000000000", "Expired = 5400000000000")
    assert settings(server)["face"] == 1


def test_refused_settings_leave_the_task_file_byte_for_byte(server):
    path = task_file(server)
    before_settings = settings(server)

    # A value whose nanoseconds do not fit 64 bits.
    before = read_bytes(path)
    r = put_settings(server, {"face": 2562048})
    assert r.status_code == 400, r.text
    assert (r.json()["reason"], r.json()["msg"]) == ("ErrBadRequest", "face 超出范围，最多 2562047 小时")
    # A body that does not decode.
    r = put_settings(server, {"face": "24"})
    assert (r.status_code, r.json()["reason"]) == (400, "ErrBadRequest"), r.text
    assert read_bytes(path) == before
    assert settings(server) == before_settings

    # The engine takes text durations; the settings refuse to rewrite such a file.
    rewrite_task_file(server, "Expired = 2592000000000000", 'Expired = "720h"')
    before = read_bytes(path)
    r = put_settings(server, {"face": 24})
    assert r.status_code == 400 and list(r.json()) == ["trace_id"], r.text
    assert read_bytes(path) == before
    assert settings(server)["face"] == 720
    assert [n for n in os.listdir(os.path.dirname(path)) if "crontab" in n] == ["crontab.toml"]


def test_statistics_count_a_period_and_refuse_a_bad_time(server):
    h = server.auth()
    server.db_rows("INSERT INTO faces (id, created_at, updated_at, device_id, ext) VALUES "
                   "('F1', '2024-06-01 10:00:00.000000Z', '2024-06-01 10:00:00.000000Z', "
                   "'{0}', '{{}}'), "
                   "('F2', '2024-06-01 11:00:00.000000Z', '2024-06-01 11:00:00.000000Z', "
                   "'{0}', '{{}}')".format(DEVICE))
    start = 1717236000  # 2024-06-01 10:00:00 UTC
    cases = [
        ({"start": start, "end": start + 3600}, 2),
        ({"start": start, "end": start + 3599}, 1),
        ({"start": start, "end": start + 3600, "device_id": "34020000001190000099"}, 0),
    ]
    for params, faces in cases:
        r = requests.get(server.url + "/system/statistics", params=params, headers=h)
        assert r.status_code == 200, r.text
        body = r.json()
        counts = {item["tag"]: item["count"] for item in body["items"]}
        assert counts == {"face": faces, "person": 0, "motor_vehicle": 0,
                          "non_motor_vehicle": 0}, params
        assert body["all"] == faces

    r = requests.get(server.url + "/system/statistics", params={"start": "yesterday"}, headers=h)
    assert (r.status_code, r.json()["reason"]) == (400, "ErrBadRequest"), r.text

    r = requests.get(server.url + "/system/devices", headers=h)
    assert (r.status_code, r.json()) == (200, {"total": 0})


def test_link_status_of_an_empty_system_and_of_subscribed_upper_platforms(server):
    zero = {"online_count": 0, "count": 0}
    assert link_status(server) == {"devices": zero, "cascade": zero, "platform": zero,
                                   "subscription": 0, "notifications": 0}

    h = server.auth()
    up = {"id": UP, "name": "city", "username": "user", "password": "Up#Secret1",
          "ip": "127.0.0.1", "port": 9, "enabled": False, "virtual_group_id": 0}
    assert requests.post(server.url + "/cascades", json=up, headers=h).status_code == 200
    when = "2024-01-01 00:00:00.000000Z"
    server.db_rows("INSERT INTO subscribes (id, created_at, updated_at, is_up, form_id, ext) "
                   "VALUES ('S1', '{0}', '{0}', TRUE, '{1}', '{{}}'), "
                   "('S2', '{0}', '{0}', FALSE, 'other', '{{}}')".format(when, UP))
    server.db_rows("INSERT INTO notification_records (created_at, updated_at, up_id, ext) VALUES "
                   + ", ".join("('{0}', '{0}', '{1}', '{{}}')".format(when, u)
                               for u in (UP, UP, UP, "other")))
    server.db_rows("INSERT INTO subscribe_notifications (id, created_at, updated_at, "
                   "subscribe_id, ext) VALUES ('N1', '{0}', '{0}', 'S2', '{{}}')".format(when))
    status = link_status(server)
    assert status["cascade"] == {"online_count": 0, "count": 1}
    assert (status["notifications"], status["subscription"]) == (3, 1)


def register_at_start_of_second(srv):
    """Registers the device within one wall-clock second; returns that second."""
    session = requests.Session()
    session.auth = HTTPDigestAuth(DEVICE, PASSWORD)
    session.headers["User-Identify"] = DEVICE
    for _ in range(5):
        time.sleep(1.05 - time.time() % 1)
        before = time.time()
        r = session.post(srv.url + "/VIID/System/Register",
                         json={"RegisterObject": {"DeviceID": DEVICE}})
        assert r.status_code == 200, r.text
        if int(time.time()) == int(before):
            return int(before)
    raise AssertionError("no registration fitted in one second")


def wait_until(moment):
    time.sleep(max(0.0, moment - time.time()))


def test_a_device_counts_online_up_to_90_seconds_in_every_view_and_a_lower_platform_too(server):
    body = {"ApeID": DEVICE, "UserId": DEVICE, "Name": "gate", "Password": PASSWORD}
    assert requests.post(server.url + "/devices", json=body,
                         headers=server.auth()).status_code == 200
    server.db_rows("INSERT INTO sub_platforms (id, created_at, updated_at, user_name, password) "
                   "VALUES ('{0}', '2024-01-01 00:00:00.000000Z', '2024-01-01 00:00:00.000000Z', "
                   "'{0}', 'Plat#Secret3')".format(PLATFORM))
    r = requests.post(server.url + "/VIID/System/Register",
                      json={"RegisterObject": {"DeviceID": PLATFORM}},
                      auth=HTTPDigestAuth(PLATFORM, "Plat#Secret3"))
    assert r.status_code == 200, r.text
    status = link_status(server)
    assert status["devices"] == {"online_count": 0, "count": 1}
    assert status["platform"] == {"online_count": 1, "count": 1}

    # The link status and the device list count the device online exactly while admission
    # lets it in (the time route renews nothing).
    heartbeat = register_at_start_of_second(server)
    assert link_status(server)["devices"] == {"online_count": 1, "count": 1}
    for second, online in ((89.1, True), (90.1, True), (91.1, False)):
        wait_until(heartbeat + second)
        assert link_status(server)["devices"] == {"online_count": int(online), "count": 1}, second
        r = requests.get(server.url + "/VIID/APEs", params={"value": DEVICE},
                         headers=server.auth())
        (listed,) = r.json()["APEListObject"]["APEObject"]
        assert listed["IsOnline"] == ("1" if online else "2"), second
        r = requests.get(server.url + "/VIID/System/Time", headers={"User-Identify": DEVICE})
        assert r.status_code == (200 if online else 401), second

"""The standard's system routes with real digest clients: register, keepalive, time, unregister,
the admission checks in front of them and the view library's device table behind them."""
import json
import subprocess
import time

import pytest
import requests
from requests.auth import HTTPDigestAuth

from harness import CASCADE_PASSWORD

DEVICE = "34020000001190000001"
OTHER = "34020000001190000002"
PASSWORD = "Dev#Secret1"
PLATFORM = "34020000005030000002"
NO_ROUTE = "来到了无人的荒漠"


def add_device(srv, device_id=DEVICE, password=PASSWORD):
    body = {"ApeID": device_id, "UserId": device_id, "Name": "gate " + device_id[-2:],
            "Password": password}
    r = requests.post(srv.url + "/devices", json=body, headers=srv.auth())
    assert r.status_code == 200, r.text


def register_body(device_id):
    return {"RegisterObject": {"DeviceID": device_id, "ProtocolVersion": "2.0"}}


class RequestsClient:
    """Python requests with its digest client; one session keeps the nonce and its count."""

    def __init__(self, srv, user, password):
        self.srv, self.session = srv, requests.Session()
        self.session.auth = HTTPDigestAuth(user, password)
        self.session.headers["User-Identify"] = user

    def call(self, method, path, body=None):
        r = self.session.request(method, self.srv.url + path, json=body)
        return r.status_code, r.headers, r.text


class CurlClient:
    """The curl program: --digest on the two routes that check a digest (curl holds the body back
    until the challenge, so it is not used where no challenge comes)."""

    DIGEST = ("/VIID/System/Register", "/VIID/System/UnRegister")

    def __init__(self, srv, user, password):
        self.srv, self.user, self.password = srv, user, password

    def call(self, method, path, body=None):
        args = ["curl", "-s", "-i", "-H", "User-Identify: " + self.user, "-X", method]
        if path in self.DIGEST:
            args += ["--digest", "-u", self.user + ":" + self.password]
        if body is not None:
            args += ["-H", "Content-Type: application/json", "--data-binary", json.dumps(body)]
        out = subprocess.run(args + [self.srv.url + path], check=True, capture_output=True,
                             timeout=10).stdout.decode()
        # The last reply is the one after the challenge.
        head, _, text = out.rsplit("HTTP/1.1 ", 1)[1].partition("\r\n\r\n")
        lines = head.split("\r\n")
        headers = dict(l.split(": ", 1) for l in lines[1:] if ": " in l)
        return int(lines[0].split()[0]), headers, text


def plain(srv, method, path, device_id, body=None):
    """A request without credentials, naming the sender as admission reads it."""
    return requests.request(method, srv.url + path, json=body,
                            headers={"User-Identify": device_id})


def local_time_ok(text):
    got = time.mktime(time.strptime(text, "%Y%m%d%H%M%S"))
    return abs(got - time.time()) < 5


def expect_status(text, device_id, url):
    status = json.loads(text)["ResponseStatusObject"]
    assert list(status) == ["Id", "StatusCode", "RequestURL", "StatusString", "LocalTime"]
    assert (status["Id"], status["StatusCode"], status["RequestURL"], status["StatusString"]) == (
        device_id, 0, url, ""), text
    assert local_time_ok(status["LocalTime"]), text


def expect_challenge(r, what):
    assert r.status_code == 401, (what, r.status_code, r.text)
    assert r.headers["WWW-Authenticate"].startswith('Digest realm="34020000005030000001", nonce="')
    assert r.text == "401 Unauthorized\n", what


def live_state(srv, device_id):
    r = requests.get(srv.url + "/VIID/APEs", params={"value": device_id}, headers=srv.auth())
    assert r.status_code == 200, r.text
    (obj,) = r.json()["APEListObject"]["APEObject"]
    return obj


@pytest.mark.parametrize("client", [RequestsClient, CurlClient])
def test_device_flow(server, client):
    add_device(server)
    assert live_state(server, DEVICE)["IsOnline"] == "2"
    c = client(server, DEVICE, PASSWORD)

    status, _, text = c.call("POST", "/VIID/System/Register", register_body(DEVICE))
    assert status == 200, text
    expect_status(text, DEVICE, "/VIID/System/Register")
    state = live_state(server, DEVICE)
    assert (state["IsOnline"], state["CurrentCount"], state["Password"]) == ("1", 0, "")
    assert time.strptime(state["HeartbeatAt"], "%Y-%m-%d %H:%M:%S")

    status, _, text = c.call("POST", "/VIID/System/Keepalive",
                             {"KeepaliveObject": {"DeviceID": DEVICE}})
    assert status == 200, text
    expect_status(text, DEVICE, "/VIID/System/Keepalive")

    status, _, text = c.call("GET", "/VIID/System/Time")
    assert status == 200, text
    system_time = json.loads(text)["SystemTime"]
    assert list(system_time) == ["VIIDServerID", "TimeMode", "LocalTime", "TimeZone"]
    assert (system_time["VIIDServerID"], system_time["TimeMode"], system_time["TimeZone"]) == (
        "1", "1", "Asia/Shanghai")
    assert local_time_ok(system_time["LocalTime"])

    status, _, text = c.call("POST", "/VIID/System/UnRegister",
                             {"UnRegisterObject": {"DeviceID": DEVICE}})
    assert status == 200, text
    expect_status(text, DEVICE, "/VIID/System/UnRegister")


def test_registration_is_lost_at_restart(server):
    add_device(server)
    c = RequestsClient(server, DEVICE, PASSWORD)
    assert c.call("POST", "/VIID/System/Register", register_body(DEVICE))[0] == 200
    keepalive = {"KeepaliveObject": {"DeviceID": DEVICE}}
    assert plain(server, "POST", "/VIID/System/Keepalive", DEVICE, keepalive).status_code == 200

    server.restart()
    # Known from the database, but not registered since the start.
    assert live_state(server, DEVICE)["IsOnline"] == "2"
    expect_challenge(plain(server, "POST", "/VIID/System/Keepalive", DEVICE, keepalive),
                     "keepalive")
    expect_challenge(plain(server, "GET", "/VIID/System/Time", DEVICE), "time")
    c = RequestsClient(server, DEVICE, PASSWORD)
    assert c.call("POST", "/VIID/System/Register", register_body(DEVICE))[0] == 200
    assert plain(server, "POST", "/VIID/System/Keepalive", DEVICE, keepalive).status_code == 200


def test_unregistration_takes_a_device_out_of_service_until_it_registers(server):
    add_device(server)
    c = RequestsClient(server, DEVICE, PASSWORD)
    keepalive = {"KeepaliveObject": {"DeviceID": DEVICE}}
    face = {"FaceListObject": {"FaceObject": [{"FaceID": "F1", "DeviceID": DEVICE}]}}
    requests_of_the_device = [
        ("keepalive", "POST", "/VIID/System/Keepalive", keepalive),
        ("upload", "POST", "/VIID/Faces", face),
        ("time", "GET", "/VIID/System/Time", None),
    ]
    assert c.call("POST", "/VIID/System/Register", register_body(DEVICE))[0] == 200
    for what, method, path, body in requests_of_the_device:
        assert plain(server, method, path, DEVICE, body).status_code == 200, what

    status, _, text = c.call("POST", "/VIID/System/UnRegister",
                             {"UnRegisterObject": {"DeviceID": DEVICE}})
    assert status == 200, text
    assert live_state(server, DEVICE)["IsOnline"] == "2"
    for what, method, path, body in requests_of_the_device:
        expect_challenge(plain(server, method, path, DEVICE, body), what)

    assert c.call("POST", "/VIID/System/Register", register_body(DEVICE))[0] == 200
    assert live_state(server, DEVICE)["IsOnline"] == "1"
    for what, method, path, body in requests_of_the_device:
        assert plain(server, method, path, DEVICE, body).status_code == 200, what


def test_refused_registrations(server):
    add_device(server)
    add_device(server, OTHER, "Other#Secret2")
    cases = [
        ("wrong password", DEVICE, "Wrong#Secret", DEVICE),
        ("19 characters", DEVICE[1:], PASSWORD, DEVICE[1:]),
        ("21 characters", DEVICE + "1", PASSWORD, DEVICE + "1"),
        ("unknown kind, empty password", "34020000009990000001", "", "34020000009990000001"),
        ("unknown kind", "34020000009990000001", PASSWORD, "34020000009990000001"),
        ("another device's ID in the body", DEVICE, PASSWORD, OTHER),
        ("19 characters in the body", DEVICE, PASSWORD, DEVICE[1:]),
    ]
    for what, user, password, body_id in cases:
        r = requests.post(server.url + "/VIID/System/Register", json=register_body(body_id),
                          auth=HTTPDigestAuth(user, password))
        expect_challenge(r, what)
    r = requests.post(server.url + "/VIID/System/UnRegister",
                      json={"UnRegisterObject": {"DeviceID": OTHER}},
                      auth=HTTPDigestAuth(DEVICE, PASSWORD))
    expect_challenge(r, "unregister of another device")
    for device_id in (DEVICE, OTHER):
        expect_challenge(plain(server, "GET", "/VIID/System/Time", device_id), device_id)

    # Unreadable IDs answer the status code 8, whatever the credentials.
    for body in ({"RegisterObject": {"DeviceID": 3.5}}, {"RegisterObject": {}}, "not json"):
        r = requests.post(server.url + "/VIID/System/Register", auth=HTTPDigestAuth(DEVICE, PASSWORD),
                          **({"data": body} if isinstance(body, str) else {"json": body}))
        assert r.status_code == 400, r.text
        assert r.json() == {"ResponseStatusObject": {
            "Id": "", "StatusCode": 8, "RequestURL": "/VIID/System/Register", "StatusString": "",
            "LocalTime": ""}}

    # A 20-digit JSON number is the device whose ID those digits are.
    r = requests.post(server.url + "/VIID/System/Register",
                      data='{"RegisterObject":{"DeviceID":%s}}' % DEVICE,
                      auth=HTTPDigestAuth(DEVICE, PASSWORD))
    assert r.status_code == 200, r.text
    expect_status(r.text, DEVICE, "/VIID/System/Register")


def test_device_without_a_row(morvane):
    srv = morvane()
    r = requests.post(srv.url + "/VIID/System/Register", json=register_body(DEVICE),
                      auth=HTTPDigestAuth(DEVICE, CASCADE_PASSWORD))
    assert r.status_code == 400 and r.json()["msg"] == "请求参数有误", r.text
    assert srv.db_rows("SELECT id FROM devices") == []

    # With automatic registration the shared password admits it, with nothing accepted yet.
    auto = morvane({"gat1400.auto_register": True}, name="auto")
    r = requests.post(auto.url + "/VIID/System/Register", json=register_body(DEVICE),
                      auth=HTTPDigestAuth(DEVICE, CASCADE_PASSWORD))
    assert r.status_code == 200, r.text
    assert auto.db_rows("SELECT id, max_count FROM devices") == [[DEVICE, "0"]]
    r = plain(auto, "POST", "/VIID/Cases", DEVICE, {})
    assert r.status_code == 400, r.text
    assert r.json()["ResponseStatusObject"]["StatusString"] == "采集数量超过今日上限"


def test_keepalive_refusals(server):
    add_device(server)
    assert RequestsClient(server, DEVICE, PASSWORD).call(
        "POST", "/VIID/System/Register", register_body(DEVICE))[0] == 200
    r = plain(server, "POST", "/VIID/System/Keepalive", DEVICE,
              {"KeepaliveObject": {"DeviceID": "340200000011"}})
    assert (r.status_code, r.json()["reason"], r.json()["msg"]) == (400, "ErrBadRequest", "401")
    r = requests.post(server.url + "/VIID/System/Keepalive", data="{",
                      headers={"User-Identify": DEVICE})
    assert r.status_code == 400 and list(r.json()) == ["err"], r.text
    expect_challenge(plain(server, "POST", "/VIID/System/Keepalive", OTHER,
                           {"KeepaliveObject": {"DeviceID": OTHER}}), "unregistered sender")


def add_platform_row(srv, platform_id=PLATFORM, password="Plat#Secret3"):
    srv.db_rows("INSERT INTO sub_platforms (id, created_at, updated_at, user_name, password) "
                "VALUES ('{0}', '2024-01-01 00:00:00.000000Z', '2024-01-01 00:00:00.000000Z', "
                "'{0}', '{1}')".format(platform_id, password))


def test_a_sender_keeps_alive_and_unregisters_only_itself(server):
    senders = {DEVICE: PASSWORD, OTHER: "Other#Secret2", PLATFORM: "Plat#Secret3"}
    add_device(server)
    add_device(server, OTHER, senders[OTHER])
    add_platform_row(server)
    for user, password in senders.items():
        r = requests.post(server.url + "/VIID/System/Register", json=register_body(user),
                          auth=HTTPDigestAuth(user, password))
        assert r.status_code == 200, r.text
    beats = {dev: live_state(server, dev)["HeartbeatAt"] for dev in (DEVICE, OTHER)}
    # A renewed heartbeat would show: the listed time counts whole seconds.
    time.sleep(1.05 - time.time() % 1)

    cases = [
        ("a device naming another device", DEVICE, OTHER),
        ("a device naming a lower platform", DEVICE, PLATFORM),
        ("a lower platform naming a device", PLATFORM, OTHER),
    ]
    for what, sender, named in cases:
        r = plain(server, "POST", "/VIID/System/Keepalive", sender,
                  {"KeepaliveObject": {"DeviceID": named}})
        assert (r.status_code, r.json()["reason"], r.json()["msg"]) == (
            400, "ErrBadRequest", "保活的设备 ID 与 User-Identify 不一致"), (what, r.text)
    assert {dev: live_state(server, dev)["HeartbeatAt"] for dev in beats} == beats
    assert server.db_rows("SELECT id, heartbeat_at FROM sub_platforms") == [[PLATFORM, ""]]

    # Unregistration is bound to the digest user: naming the platform leaves it admitted.
    r = requests.post(server.url + "/VIID/System/UnRegister",
                      json={"UnRegisterObject": {"DeviceID": PLATFORM}},
                      auth=HTTPDigestAuth(DEVICE, PASSWORD))
    expect_challenge(r, "unregister of a lower platform by a device")
    assert plain(server, "GET", "/VIID/System/Time", PLATFORM).status_code == 200


def test_daily_limit_and_deletion_apply_at_once(server):
    add_device(server)
    assert RequestsClient(server, DEVICE, PASSWORD).call(
        "POST", "/VIID/System/Register", register_body(DEVICE))[0] == 200
    r = plain(server, "POST", "/VIID/Cases", DEVICE, {})
    assert (r.status_code, r.text) == (200, "")

    h = server.auth()
    limit = server.url + "/devices/" + DEVICE + "/limit"
    assert requests.put(limit, json={"max_count": 0}, headers=h).status_code == 200
    r = plain(server, "POST", "/VIID/Cases", DEVICE, {})
    assert r.status_code == 400
    status = r.json()["ResponseStatusObject"]
    assert (status["Id"], status["StatusCode"], status["RequestURL"], status["StatusString"]) == (
        DEVICE, 1, "/VIID/Cases", "采集数量超过今日上限")
    assert local_time_ok(status["LocalTime"])
    assert requests.put(limit, json={"max_count": 5}, headers=h).status_code == 200
    assert plain(server, "POST", "/VIID/Cases", DEVICE, {}).status_code == 200

    assert requests.delete(server.url + "/devices/" + DEVICE, headers=h).status_code == 200
    expect_challenge(plain(server, "POST", "/VIID/Cases", DEVICE, {}), "deleted device")


def test_lower_platform_flow(server):
    add_platform_row(server)
    c = RequestsClient(server, PLATFORM, "Plat#Secret3")
    status, _, text = c.call("POST", "/VIID/System/Register", register_body(PLATFORM))
    assert status == 200, text
    expect_status(text, PLATFORM, "/VIID/System/Register")
    assert server.db_rows("SELECT remote_ip, heartbeat_at FROM sub_platforms") == [["127.0.0.1", ""]]

    status, _, text = c.call("POST", "/VIID/System/Keepalive",
                             {"KeepaliveObject": {"DeviceID": PLATFORM}})
    assert status == 200, text
    (beat,) = server.db_rows("SELECT heartbeat_at FROM sub_platforms")[0]
    assert abs(time.mktime(time.strptime(beat, "%Y-%m-%d %H:%M:%S")) - time.time()) < 5
    assert c.call("POST", "/VIID/System/UnRegister",
                  {"UnRegisterObject": {"DeviceID": PLATFORM}})[0] == 200
    expect_challenge(plain(server, "GET", "/VIID/System/Time", PLATFORM), "unregistered platform")

    r = requests.post(server.url + "/VIID/System/Register", json=register_body(PLATFORM),
                      auth=HTTPDigestAuth(PLATFORM, "Wrong#Secret"))
    expect_challenge(r, "platform with a wrong password")


def test_routing_of_the_system_routes(server):
    r = requests.get(server.url + "/VIID/System/Time/", allow_redirects=False)
    assert (r.status_code, r.headers["Location"]) == (301, "/VIID/System/Time")
    r = requests.post(server.url + "/VIID/System/Register/?a=1", allow_redirects=False)
    assert (r.status_code, r.headers["Location"]) == (307, "/VIID/System/Register?a=1")
    r = requests.get(server.url + "/VIID/System/Register")
    assert r.status_code == 404 and r.text == json.dumps(NO_ROUTE, ensure_ascii=False)


def test_keepalive_after_more_than_90_seconds_is_refused(server):
    add_device(server)
    assert RequestsClient(server, DEVICE, PASSWORD).call(
        "POST", "/VIID/System/Register", register_body(DEVICE))[0] == 200
    keepalive = {"KeepaliveObject": {"DeviceID": DEVICE}}
    assert plain(server, "POST", "/VIID/System/Keepalive", DEVICE, keepalive).status_code == 200
    time.sleep(92)
    expect_challenge(plain(server, "POST", "/VIID/System/Keepalive", DEVICE, keepalive),
                     "silent for 92 s")
    assert live_state(server, DEVICE)["IsOnline"] == "2"


def test_image_folder_that_cannot_be_made_stops_start_up(morvane, tmp_path):
    blocker = tmp_path / "blocker"
    blocker.write_text("a file where a folder should be")
    # The file itself, and a folder below it: neither can be the image folder.
    for n, folder in enumerate((blocker, blocker / "images")):
        srv = morvane({"gat1400.prefix_dir": str(folder)}, wait=False, name="srv%d" % n)
        assert srv.wait(10) != 0, folder
        assert "存储目录创建失败 {} exists and is not a folder".format(blocker) in srv.stderr()


@pytest.mark.parametrize("cap, warned", [(0, True), (-5, True), (1, False)])
def test_an_image_cap_of_zero_or_less_is_warned_about_at_start(morvane, cap, warned):
    srv = morvane({"gat1400.max_size": cap})
    lines = [(l["level"], l["msg"], l["gat1400.max_size"])
             for l in srv.log_lines() if "gat1400.max_size" in l]
    assert lines == ([("warn", "图片存储上限不大于 0，每张图片写入后即被清理", cap)]
                     if warned else [])

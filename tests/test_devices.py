"""The console's device endpoints and the standard's device query, on the server's database."""
import json

import pytest
import requests


def ape_id(n):
    return "3402000000119" + str(n).rjust(7, "0")


def ape(n, name="gate camera", **extra):
    body = {"ApeID": ape_id(n), "Name": name, "Password": "Dev#Secret1", "UserId": ape_id(n)}
    body.update(extra)
    return body


@pytest.fixture
def debug_server(morvane):
    """A server in debug mode, whose error replies carry their details."""
    return morvane({"server.debug": True})


def create(srv, body):
    return requests.post(srv.url + "/devices", json=body, headers=srv.auth())


def stored(srv, device_id):
    rows = srv.db_rows("SELECT max_count, name, ext FROM devices WHERE id = '{}'".format(device_id))
    assert len(rows) == 1, rows
    return int(rows[0][0]), rows[0][1], json.loads(rows[0][2])


def test_create_rules(debug_server):
    srv = debug_server
    assert create(srv, ape(1, "first")).status_code == 200
    cases = [
        ("both empty", {"ApeID": "", "Password": ""}, "请求参数有误",
         {"ApeID 设备ID不能为空", "Password 密码不能为空"}),
        ("empty password", {"Password": ""}, "请求参数有误", {"Password 密码不能为空"}),
        ("19 characters", {"ApeID": ape_id(2)[1:]}, "设备ID应是20位", set()),
        ("kind 120", {"ApeID": "34020000001200000002"}, "设备ID的11~13为应是119", set()),
        ("duplicate", {"ApeID": ape_id(1), "Name": "second"}, "设备 ID 已存在", set()),
    ]
    for name, change, msg, details in cases:
        body = ape(2)
        body.update(change)
        r = create(srv, body)
        assert r.status_code == 400, (name, r.text)
        reply = r.json()
        assert (reply["reason"], reply["msg"]) == ("ErrBadRequest", msg), name
        assert set(reply.get("details", [])) == details, name
    assert srv.db_rows("SELECT id, name FROM devices") == [[ape_id(1), "first"]]


def test_created_device_has_no_limit_and_replies_hide_the_password(server):
    body = ape(1, MaxCount=50, UserId="someone else", Place="north gate")
    r = create(server, body)
    assert r.status_code == 200, r.text
    reply = r.json()
    assert reply["id"] == ape_id(1) and reply["max_count"] == -1
    assert reply["ext"]["Password"] == "" and reply["ext"]["UserId"] == ape_id(1)
    max_count, name, ext = stored(server, ape_id(1))
    assert (max_count, name) == (-1, "gate camera")
    # The stored object is the one sent, its password and account included.
    assert ext["Password"] == "Dev#Secret1" and ext["UserId"] == ape_id(1)
    assert ext["Place"] == "north gate" and ext["MaxCount"] == 50


def query(srv, headers=None, **params):
    h = srv.auth()
    h.update(headers or {})
    r = requests.get(srv.url + "/VIID/APEs", params=params, headers=h)
    assert r.status_code == 200, r.text
    page = r.json()["APEListObject"]
    return [o["ApeID"] for o in page["APEObject"] or []], page["TotalNum"], page


def test_device_query(server):
    for n in range(1, 6):
        assert create(server, ape(n, "cam {}".format(n))).status_code == 200
    everything = [ape_id(n) for n in range(5, 0, -1)]  # newest first

    assert query(server)[:2] == (everything, 5)
    assert query(server, value=ape_id(3))[:2] == ([ape_id(3)], 1)
    assert query(server, value="cam 4")[:2] == ([ape_id(4)], 1)
    assert query(server, value="cam")[:2] == (everything, 5)
    assert query(server, ids=ape_id(1) + "," + ape_id(2))[:2] == ([ape_id(2), ape_id(1)], 2)
    for start in ("0", "1"):
        assert query(server, PageRecordNum="2", RecordStartNo=start)[:2] == (everything[:2], 5)
    assert query(server, PageRecordNum="2", RecordStartNo="2")[0] == everything[2:4]
    assert query(server, MaxNumRecordReturn="3")[0] == everything[:3]

    _, _, page = query(server, value=ape_id(1))
    obj = page["APEObject"][0]
    assert obj["Password"] == "" and obj["IsOnline"] == "2" and obj["MaxCount"] == -1

    # An upper platform that this server is not registered with is challenged, token or not.
    r = requests.get(server.url + "/VIID/APEs", headers=dict(server.auth(), **{
        "User-Identify": "34020000005030000009"}))
    assert r.status_code == 401 and r.headers["WWW-Authenticate"].startswith("Digest ")

    r = requests.get(server.url + "/VIID/APEs")
    assert r.status_code == 401
    r = requests.get(server.url + "/VIID/APEs", params={"PageRecordNum": "x"},
                     headers=server.auth())
    assert r.status_code == 400 and r.json()["reason"] == "ErrBadRequest"


def test_edit_limit_and_delete(server):
    h = server.auth()
    assert create(server, ape(1)).status_code == 200
    r = requests.put(server.url + "/devices/" + ape_id(1) + "/limit", json={"max_count": 30},
                     headers=h)
    assert r.status_code == 200 and r.json()["max_count"] == 30, r.text

    r = requests.put(server.url + "/devices/" + ape_id(1), json=ape(1, "renamed"), headers=h)
    assert r.status_code == 200, r.text
    assert r.json()["ext"]["Password"] == ""
    max_count, name, ext = stored(server, ape_id(1))
    assert (max_count, name, ext["Password"]) == (30, "renamed", "Dev#Secret1")

    r = requests.put(server.url + "/devices/" + ape_id(1), json={"ApeID": "", "Password": ""},
                     headers=h)
    assert r.status_code == 400 and r.json()["reason"] == "ErrBadRequest"
    r = requests.put(server.url + "/devices/" + ape_id(7), json=ape(7), headers=h)
    assert r.status_code == 400 and r.json()["reason"] == "ErrStore"

    # A limit body without the key sets 0: nothing accepted any more.
    r = requests.put(server.url + "/devices/" + ape_id(1) + "/limit", json={}, headers=h)
    assert r.status_code == 200 and stored(server, ape_id(1))[0] == 0

    # Deleting: blanks, an unknown ID, then the device with its sharing rows.
    up = {"id": "UP1", "name": "up", "username": "u", "password": "p", "ip": "10.1.1.1",
          "port": 80}
    assert requests.post(server.url + "/cascades", json=up, headers=h).status_code == 200
    assert requests.post(server.url + "/cascades/UP1/share",
                         json={"devices": [ape_id(1)], "face": True}, headers=h).status_code == 200
    for path, msg in (("/devices/%20%20", "id 不能为空"), ("/devices/" + ape_id(9), "设备不存在")):
        r = requests.delete(server.url + path, headers=h)
        assert (r.status_code, r.json()["msg"]) == (400, msg), path
    r = requests.delete(server.url + "/devices/" + ape_id(1), headers=h)
    assert r.status_code == 200 and r.json()["id"] == ape_id(1), r.text
    assert r.json()["ext"]["Password"] == ""
    assert server.db_rows("SELECT id FROM devices") == []
    assert server.db_rows("SELECT id FROM ape_share") == []


def test_device_routes_need_a_token(server):
    for method, path in (("POST", "/devices"), ("PUT", "/devices/x"), ("DELETE", "/devices/x"),
                         ("PUT", "/devices/x/limit")):
        r = requests.request(method, server.url + path, json={})
        assert r.status_code == 401, (method, path)


def test_an_edit_whose_body_names_another_device_is_refused(server):
    h = server.auth()
    assert create(server, ape(1)).status_code == 200
    assert create(server, ape(2, "second camera")).status_code == 200
    r = requests.put(server.url + "/devices/" + ape_id(1), json=ape(2, "hijacked"), headers=h)
    assert (r.status_code, r.json()["reason"]) == (400, "ErrBadRequest"), r.text
    assert [stored(server, ape_id(n))[1] for n in (1, 2)] == ["gate camera", "second camera"]

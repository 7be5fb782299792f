"""Upper platforms and the sharing of devices with them, through the console's endpoints."""
import requests

UP = "34020000005030000009"


def platform(**extra):
    body = {"id": UP, "name": "city", "username": "user", "password": "Up#Secret1",
            "ip": "10.1.1.1", "port": 8080, "enabled": False, "virtual_group_id": 3}
    body.update(extra)
    return body


def stored(srv, columns="name, enabled, password, device_ids"):
    return srv.db_rows("SELECT {} FROM cascades ORDER BY id".format(columns))


def truth(text):
    return text in ("1", "t", "true", "True")


def test_create_edit_and_list(server):
    h = server.auth()
    r = requests.post(server.url + "/cascades", json=platform(), headers=h)
    assert r.status_code == 200, r.text
    assert r.json()["enabled"] is True and r.json()["password"] == ""
    rows = stored(server)
    assert len(rows) == 1 and truth(rows[0][1]) and rows[0][2] == "Up#Secret1"

    # A second platform with the same ID leaves the first as it was.
    r = requests.post(server.url + "/cascades", json=platform(name="other"), headers=h)
    assert (r.status_code, r.json()["msg"]) == (400, "ID 重复")
    assert stored(server, "name") == [["city"]]

    r = requests.put(server.url + "/cascades/" + UP + "/devices",
                     json={"device_ids": ["A", "B"]}, headers=h)
    assert r.status_code == 200 and r.json()["device_ids"] == ["A", "B"], r.text
    r = requests.put(server.url + "/cascades/" + UP + "/devices", json={}, headers=h)
    assert (r.status_code, r.json()["reason"]) == (400, "ErrStore")

    r = requests.put(server.url + "/cascades/" + UP, json=platform(id="", name="province"),
                     headers=h)
    assert r.status_code == 200, r.text
    name, enabled, _, device_ids = stored(server)[0]
    assert (name, truth(enabled), device_ids) == ("province", False, "{A,B}")

    r = requests.get(server.url + "/cascades", params={"page": 1, "size": 5}, headers=h)
    assert r.status_code == 200, r.text
    listing = r.json()
    assert listing["total"] == 1
    item = listing["items"][0]
    assert (item["id"], item["password"], item["status"]) == (UP, "", "")
    assert set(item) >= {"heartbeat_at", "register_at", "virtual_group_id", "device_ids"}


def test_field_checks_and_delete(server):
    h = server.auth()
    r = requests.post(server.url + "/cascades",
                      json=platform(id="", username="", password="", ip="", port=0), headers=h)
    assert (r.status_code, r.json()["reason"]) == (400, "ErrBadRequest")
    assert stored(server) == []

    assert requests.post(server.url + "/cascades", json=platform(), headers=h).status_code == 200
    assert requests.post(server.url + "/cascades/" + UP + "/share",
                         json={"devices": ["A"]}, headers=h).status_code == 200
    r = requests.delete(server.url + "/cascades/" + UP, headers=h)
    assert r.status_code == 200 and r.json()["id"] == UP and r.json()["password"] == ""
    assert stored(server) == [] and server.db_rows("SELECT id FROM ape_share") == []
    r = requests.delete(server.url + "/cascades/" + UP, headers=h)
    assert (r.status_code, r.json()["msg"]) == (400, "上级平台不存在")


def share_rows(srv):
    return srv.db_rows("SELECT id, platform_id, ape_id, person, face, motor_vehicle, "
                       "non_motor_vehicle, created_at, updated_at FROM ape_share ORDER BY id")


def test_sharing(server):
    h = server.auth()
    share = server.url + "/cascades/P/share"
    for n, name in ((1, "alpha"), (2, "beta")):
        body = {"ApeID": "3402000000119000000" + str(n), "Name": name, "Password": "x"}
        assert requests.post(server.url + "/devices", json=body, headers=h).status_code == 200
    a, b = "34020000001190000001", "34020000001190000002"

    # Sharing is only for an upper platform the server links to.
    r = requests.post(share, json={"devices": [a]}, headers=h)
    assert (r.status_code, r.json()["msg"]) == (400, "平台不存在")
    assert share_rows(server) == []
    assert requests.post(server.url + "/cascades", json=platform(id="P"),
                         headers=h).status_code == 200

    body = {"platform": "ignored", "devices": [a, b], "face": True, "VirtualGroupID": 4}
    r = requests.post(share, json=body, headers=h)
    assert r.status_code == 200, r.text
    assert r.json()["platform"] == "P" and r.json()["VirtualGroupID"] == 4
    before = share_rows(server)
    assert [row[:3] for row in before] == [["P" + a, "P", a], ["P" + b, "P", b]]

    r = requests.post(share, json={"devices": [a], "person": True}, headers=h)
    assert r.status_code == 200, r.text
    after = share_rows(server)
    assert after[1] == before[1]  # B untouched
    assert [truth(v) for v in after[0][3:7]] == [True, False, False, False]
    assert after[0][7] == before[0][7]  # created_at kept

    r = requests.post(share, json={"devices": []}, headers=h)
    assert (r.status_code, r.json()["reason"]) == (400, "ErrStore")

    # Deleting a device drops its sharing rows; a device shared after its deletion shows no name.
    assert requests.delete(server.url + "/devices/" + b, headers=h).status_code == 200
    assert [row[0] for row in share_rows(server)] == ["P" + a]
    assert requests.post(share, json={"devices": [b]}, headers=h).status_code == 200
    r = requests.get(share, headers=h)
    assert r.status_code == 200, r.text
    listing = r.json()
    assert [(x["ID"], x["Name"]) for x in listing] == [("P" + a, "alpha"), ("P" + b, "")]

    r = requests.delete(server.url + "/cascades/share/", json={"id": "P" + a + ",PX"}, headers=h)
    assert r.status_code == 200, r.text
    assert [x["id"] for x in r.json()] == ["P" + a]
    r = requests.delete(server.url + "/cascades/share/", json={"id": "PX"}, headers=h)
    assert (r.status_code, r.json()) == (200, [])
    assert [row[0] for row in share_rows(server)] == ["P" + b]


def test_a_blank_platform_id_deletes_nothing(server):
    h = server.auth()
    sub = {"SubscribeID": "CONSOLE1", "Title": "console", "SubscribeDetail": "12",
           "ResourceURI": "34020000001190000001", "ReceiveAddr": "http://127.0.0.1:9/x",
           "OperateType": 0}
    r = requests.post(server.url + "/VIID/Subscribes", headers=h,
                      json={"SubscribeListObject": {"SubscribeObject": [sub]}})
    assert r.status_code == 200, r.text
    assert server.db_rows("SELECT id FROM subscribes") == [["CONSOLE1"]]
    r = requests.delete(server.url + "/cascades/%20", headers=h)
    assert server.db_rows("SELECT id FROM subscribes") == [["CONSOLE1"]]
    assert (r.status_code, r.json()["msg"]) == (400, "id 不能为空"), r.text

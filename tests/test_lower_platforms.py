"""Lower platforms against a fake one: the console's records, the link state in the list,
subscriptions, cancellations, device lists and dispositions sent down, how the platform's
replies are judged, and what it sends up for a subscription."""
import contextlib
import time

import pytest
import requests

from fake_lower_platform import FakeLowerPlatform
from fake_platform import FakeUpperPlatform
from harness import SERVER_ID
from test_federation import add_device, image, link, local_time, received, subscribe, subscription
from test_objects import DEV

LOWER = "34020000005030000002"
PASSWORD = "Plat#Secret3"
UP_A = "34020000005030000011"


@pytest.fixture
def srv(morvane):
    # Debug mode: error replies carry their details, which name why a platform was refused.
    return morvane({"server.debug": True})


@pytest.fixture
def lower():
    p = FakeLowerPlatform(LOWER, PASSWORD)
    yield p
    p.close()


def platform_body(fake, **changes):
    body = {"platform_id": LOWER, "user_name": LOWER, "name": "lower one", "realm": "r",
            "password": PASSWORD, "description": "d", "remote_port": fake.port}
    body.update(changes)
    return body


def call(srv, method, path, **kw):
    return requests.request(method, srv.url + path, headers=srv.auth(), **kw)


def add(srv, fake):
    r = call(srv, "POST", "/platforms", json=platform_body(fake))
    assert r.status_code == 200, r.text


def added_and_registered(srv, fake):
    add(srv, fake)
    r = fake.register(srv)
    assert r.status_code == 200, r.text


@contextlib.contextmanager
def forwarding_up(srv, lower, sub_id, detail, path):
    """A linked upper platform subscribed to detail at path, and the lower platform registered
    and restricted to it: what the lower platform sends goes up there."""
    up = FakeUpperPlatform(UP_A)
    try:
        link(srv, up)
        subscribe(srv, UP_A, subscription(sub_id, detail, up.url(path)))
        added_and_registered(srv, lower)
        r = call(srv, "PUT", "/platforms/{}/restrict".format(LOWER), json={"cascade_ids": [UP_A]})
        assert r.status_code == 200 and r.json() == {"cascade_ids": [UP_A]}, r.text
        yield up
    finally:
        up.close()


def listed(srv, **query):
    r = call(srv, "GET", "/platforms", params=query)
    assert r.status_code == 200, r.text
    return r.json()


def refused(r, msg):
    assert r.status_code == 400, r.text
    assert r.json()["msg"] == msg, r.text
    return r.json().get("details", [])


def test_platform_records_are_checked_and_never_show_the_password(srv, lower):
    cases = [
        ("ID and user name differ", {"user_name": "34020000005030000009"}, "用户名和ID不一致"),
        ("negative port", {"remote_port": -1}, "端口号不规范"),
    ]
    for what, change, msg in cases:
        refused(call(srv, "POST", "/platforms", json=platform_body(lower, **change)), msg)
    details = call(srv, "POST", "/platforms", json={}).json()["details"]
    assert sorted(details) == sorted([
        "PlatformID 下级视图库ID", "NameID 名称不能为空", "UserName 用户名不能为空",
        "Password 接入密码不能为空", "RemotePort 下级视图端口不能为空"])
    assert srv.db_rows("SELECT count(*) FROM sub_platforms") == [["0"]]

    r = call(srv, "POST", "/platforms", json=platform_body(lower))
    assert r.status_code == 200, r.text
    assert r.json()["password"] == "" and r.json()["platform_id"] == LOWER
    assert srv.db_rows("SELECT password, remote_ip FROM sub_platforms") == [[PASSWORD, ""]]
    refused(call(srv, "POST", "/platforms", json=platform_body(lower)), "ID 重复")

    # The route names the platform; a user name other than the route ID is refused.
    edit = platform_body(lower, platform_id="34020000005030000077", name="renamed")
    r = call(srv, "PUT", "/platforms/" + LOWER, json=edit)
    assert r.status_code == 200, r.text
    assert (r.json()["platform_id"], r.json()["password"]) == (LOWER, "")
    assert srv.db_rows("SELECT id, name FROM sub_platforms") == [[LOWER, "renamed"]]
    refused(call(srv, "PUT", "/platforms/" + LOWER,
                 json=platform_body(lower, user_name="34020000005030000077")), "用户名和ID不一致")
    assert all(p["password"] == "" for p in listed(srv)["items"])


def test_list_shows_the_link_state_of_a_registering_platform(srv, lower):
    add(srv, lower)
    (row,) = listed(srv)["items"]
    assert (row["is_online"], row["register_at"]) == (False, "")
    assert lower.register(srv, password="Wrong#Secret").status_code == 401
    assert lower.register(srv).status_code == 200
    (row,) = listed(srv)["items"]
    assert row["is_online"] is True and row["register_at"] != ""
    assert srv.db_rows("SELECT remote_ip FROM sub_platforms") == [["127.0.0.1"]]

    # A keepalive 200 s ago and no link entry: online by the stored time, not in memory.
    beat = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - 200))
    srv.db_rows("UPDATE sub_platforms SET heartbeat_at = '{}'".format(beat))
    r = lower.unregister(srv)
    assert r.status_code == 200, r.text
    (row,) = listed(srv, status="online")["items"]
    assert (row["id"], row["is_online"], row["heartbeat_at"]) == (LOWER, False, beat)
    assert listed(srv, status="offline")["total"] == 0


def test_downward_subscription_and_its_cancellation(srv, lower):
    add(srv, lower)
    sub = {"Title": "faces", "SubscribeDetail": "12", "EndTime": local_time(3600),
           "ReceiveAddr": srv.url + "/VIID/SubscribeNotifications"}
    refused(call(srv, "POST", "/platforms/{}/subscribes".format(LOWER),
                 json=dict(sub, ReceiveAddr="")), "接收通知地址不能为空")
    refused(call(srv, "POST", "/platforms/{}/subscribes".format(LOWER), json=sub), "设备未注册")
    assert lower.requests() == []

    assert lower.register(srv).status_code == 200
    before = int(time.time())
    r = call(srv, "POST", "/platforms/{}/subscribes".format(LOWER), json=sub)
    assert r.status_code == 200, r.text
    sid = r.json()["SubscribeID"]
    assert sid.startswith(LOWER) and before <= int(sid[len(LOWER):]) <= time.time()
    assert r.json()["ResourceURI"] == LOWER
    (got,) = lower.requests("POST", "/VIID/Subscribes")
    assert got.headers["User-Identify"] == SERVER_ID
    assert got.headers["Content-Type"] == "application/VIID+JSON"
    (sent,) = got.json()["SubscribeListObject"]["SubscribeObject"]
    assert (sent["SubscribeID"], got.json()["SubscribeListObject"]["TotalNum"]) == (sid, 1)
    page = call(srv, "GET", "/platforms/{}/subscribes".format(LOWER)).json()
    assert [(s["id"], s["FormID"], s["IsUP"]) for s in page["items"]] == [(sid, LOWER, False)]

    refused(call(srv, "DELETE", "/platforms/" + LOWER), "有关联的订阅,不能删除")

    # The cancellation removes the row only once the platform accepts it.
    lower.answer("DELETE", "/VIID/Subscribes", 200,
                 {"ResponseStatusObject": {"StatusCode": 1, "StatusString": "unknown id"}})
    r = call(srv, "DELETE", "/platforms/subscribes/" + sid)
    assert (r.status_code, r.json()["reason"], r.json()["details"]) == (
        400, "SubPlatfrom", ["err[unknown id]"])
    assert srv.db_rows("SELECT count(*) FROM subscribes") == [["1"]]
    lower.answer("DELETE", "/VIID/Subscribes", 200, {})
    r = call(srv, "DELETE", "/platforms/subscribes/" + sid)
    assert r.status_code == 200 and r.json() == {"id": sid}, r.text
    assert lower.requests("DELETE", "/VIID/Subscribes")[-1].query == {"IDList": [sid]}
    assert srv.db_rows("SELECT count(*) FROM subscribes") == [["0"]]
    refused(call(srv, "DELETE", "/platforms/subscribes/" + sid), "id不存在")


def test_replies_of_the_platform_are_judged(srv, lower):
    added_and_registered(srv, lower)
    html = b"<html><body>502 Bad Gateway</body></html>"
    cases = [
        ("{} with 200 is accepted", 200, {}, None),
        ("{} with 500 is refused naming the status", 500, {}, "HTTP status 500"),
        ("one status with code 1", 200,
         {"ResponseStatusObject": {"StatusCode": 1, "StatusString": "too many"}}, "err:too many"),
        ("an HTML page", 200, html, "err:"),
        ("a reply beyond the cap", 200, b" " * (5 * 1024 * 1024), "larger than"),
    ]
    for n, (what, status, doc, detail) in enumerate(cases):
        lower.answer("POST", "/VIID/Subscribes", status, doc)
        sub = {"SubscribeID": "S{}".format(n), "SubscribeDetail": "12",
               "ReceiveAddr": srv.url + "/VIID/SubscribeNotifications"}
        r = call(srv, "POST", "/platforms/{}/subscribes".format(LOWER), json=sub)
        stored = srv.db_rows("SELECT count(*) FROM subscribes WHERE id = 'S{}'".format(n))
        if detail is None:
            assert r.status_code == 200, what + ": " + r.text
            assert stored == [["1"]], what
        else:
            assert (r.status_code, r.json()["reason"]) == (400, "SubPlatfrom"), what + r.text
            assert r.json()["msg"] == "下级平台离线或出错"
            (text,) = r.json()["details"]
            assert detail in text, what + ": " + text
            assert stored == [["0"]], what


def test_device_list_and_its_sync_to_the_upper_platforms(srv, lower):
    with forwarding_up(srv, lower, "SD", "3", "/devices") as up:
        lower.devices = [{"ApeID": "34020000001190000031", "Name": "gate", "Password": "cam#1"},
                         {"ApeID": "34020000001190000032", "Name": "yard", "Password": "cam#2"}]

        r = call(srv, "GET", "/platforms/{}/devices".format(LOWER),
                 params={"value": "east gate&1", "PageRecordNum": 5, "RecordStartNo": 2})
        assert r.status_code == 200, r.text
        apes = r.json()["APEListObject"]["APEObject"]
        assert [(a["ApeID"], a["Password"]) for a in apes] == [
            ("34020000001190000031", ""), ("34020000001190000032", "")]
        asked = lower.requests("GET", "/VIID/APEs")[-1]
        assert asked.query == {"IDs": [""], "value": ["east gate&1"], "PageRecordNum": ["5"],
                               "RecordStartNo": ["2"]}

        r = call(srv, "GET", "/platforms/{}/sync/devices".format(LOWER))
        assert r.status_code == 200, r.text
        assert lower.requests("GET", "/VIID/APEs")[-1].query["PageRecordNum"] == ["99999"]
        assert up.wait_for(lambda: len(up.notifications("/devices")) == 2)
        for n in up.notifications("/devices"):
            assert (n["InfoIDs"], n["ExecuteOperation"]) == ("DeviceList", 2)
            (ape,) = n["DeviceList"]["APEListObject"]["APEObject"]
            assert ape["Password"] == ""


def test_a_sync_of_thousands_of_devices_completes_and_reaches_the_upper_platform(srv, lower):
    with forwarding_up(srv, lower, "SD", "3", "/devices") as up:
        ids = ["3402000000119{:07d}".format(i) for i in range(3000)]
        lower.devices = [{"ApeID": i, "Name": "cam " + i[-4:], "Password": "p"} for i in ids]

        r = call(srv, "GET", "/platforms/{}/sync/devices".format(LOWER), timeout=60)
        assert r.status_code == 200, r.text[:300]
        assert [a["ApeID"] for a in r.json()["APEListObject"]["APEObject"]] == ids
        deadline = time.time() + 60
        while time.time() < deadline and srv.db_rows(
                "SELECT count(*) FROM notification_records") != [[str(len(ids))]]:
            time.sleep(0.5)
        # One record a device, each naming the lower platform that sent it.
        assert srv.db_rows("SELECT count(*), count(DISTINCT device_id), min(device_id) "
                           "FROM notification_records") == [[str(len(ids)), "1", LOWER]]
        assert up.wait_for(lambda: len(up.notifications("/devices")) == len(ids), timeout=60)
        sent = [n["DeviceList"]["APEListObject"]["APEObject"] for n in up.notifications("/devices")]
        assert sorted(ape["ApeID"] for one in sent for ape in one) == ids


def test_notifications_of_a_downward_subscription_are_listed_and_forwarded(srv, lower):
    up = FakeUpperPlatform(UP_A)
    try:
        link(srv, up)
        subscribe(srv, UP_A, subscription("SA", "12", up.url("/faces")))
        added_and_registered(srv, lower)
        sub = {"SubscribeID": "DOWN1", "SubscribeDetail": "12",
               "ReceiveAddr": srv.url + "/VIID/SubscribeNotifications"}
        assert call(srv, "POST", "/platforms/{}/subscribes".format(LOWER),
                    json=sub).status_code == 200
        assert call(srv, "PUT", "/platforms/{}/restrict".format(LOWER),
                    json={"cascade_ids": [UP_A]}).status_code == 200

        note = {"NotificationID": "LN1", "SubscribeID": "DOWN1", "Title": "down",
                "TriggerTime": local_time(0), "InfoIDs": "FaceObjectList",
                "FaceObjectList": {"FaceListObject": {"FaceObject": [
                    {"FaceID": "LF1", "DeviceID": "34020000001190000077"}]}}}
        r = lower.notify(srv, note)
        assert r.status_code == 200, r.text
        page = call(srv, "GET", "/subscribes/DOWN1/notifications").json()
        assert [(n["id"], n["SubscribeID"]) for n in page["items"]] == [("LN1", "DOWN1")]
        assert call(srv, "GET", "/subscribes/OTHER/notifications").json()["total"] == 0
        assert up.wait_for(lambda: len(up.notifications("/faces")) == 1)

        r = call(srv, "DELETE", "/subscribes/notifications/LN1")
        assert r.status_code == 200 and r.json() == {"id": "LN1"}, r.text
        assert srv.db_rows("SELECT count(*) FROM subscribe_notifications") == [["0"]]
        refused(call(srv, "DELETE", "/subscribes/notifications/%20"), "请求参数为空")
    finally:
        up.close()


def test_a_lower_platform_forwards_only_what_is_its_own(srv, lower):
    # A registered camera stores face CF and files notification CN; the lower platform then
    # sends a notification with CN's ID, and one carrying CF among faces of its own.
    with forwarding_up(srv, lower, "SA", "12", "/faces") as up:
        add_device(srv)

        def faces(*ids):
            return {"FaceListObject": {"FaceObject": [
                {"FaceID": i, "DeviceID": DEV, "SubImageList": image("I" + i)} for i in ids]}}

        def note(nid, *ids):
            return {"NotificationID": nid, "SubscribeID": "DOWN1", "Title": nid,
                    "TriggerTime": local_time(0), "InfoIDs": "FaceObjectList",
                    "ExecuteOperation": 1, "FaceObjectList": faces(*ids)}

        r = requests.post(srv.url + "/VIID/Faces", json=faces("CF"), headers={"User-Identify": DEV})
        assert r.status_code == 200, r.text
        r = requests.post(srv.url + "/VIID/SubscribeNotifications", headers={"User-Identify": DEV},
                          json={"SubscribeNotificationListObject": {
                              "SubscribeNotificationObject": [note("CN")]}})
        assert r.status_code == 200, r.text

        r = lower.notify(srv, note("CN", "LX"), note("LN", "CF", "LF"))
        assert r.status_code == 200, r.text
        assert [(e["Id"], e["StatusCode"], e["StatusString"])
                for e in r.json()["ResponseStatusListObject"]["ResponseStatusObject"]] == [
            ("CN", 1, "通知编号已被其他发送方占用"), ("LN", 0, "")]
        assert srv.db_rows("SELECT id, owner_id FROM subscribe_notifications ORDER BY id") == [
            ["CN", DEV], ["LN", LOWER]]
        assert srv.db_rows("SELECT id, owner_id FROM faces ORDER BY id") == [
            ["CF", DEV], ["LF", LOWER]]

        # Upward goes only LN, with only the face that was stored for the platform.
        assert up.wait_for(lambda: len(up.notifications("/faces")) >= 1)
        time.sleep(1)
        assert received(up, "/faces") == [("FaceObjectList", ["LF"])]


def test_disposition_goes_down_with_this_servers_alarm_address(srv, lower):
    added_and_registered(srv, lower)
    own = "http://10.9.9.9/mine"
    body = {"code": LOWER, "DispositionObject": {"DispositionID": "DP1", "Title": "watch",
                                                 "ReceiveAddr": own}}
    r = call(srv, "POST", "/dispositions", json=body)
    assert r.status_code == 200, r.text
    assert r.json()["DispositionObject"]["ReceiveAddr"] == own
    (got,) = lower.requests("POST", "/VIID/Dispositions")
    (sent,) = got.json()["DispositionListObject"]["DispositionObject"]
    ours = "http://127.0.0.1:{}/VIID/DispositionNotifications".format(srv.port)
    assert sent["ReceiveAddr"] == ours
    page = call(srv, "GET", "/dispositions", params={"PlatformID": LOWER}).json()
    assert [(d["id"], d["Ext"]["ReceiveAddr"]) for d in page["items"]] == [("DP1", ours)]
    assert call(srv, "GET", "/dispositions").json()["total"] == 0

    alarm = {"NotificationID": "AL1", "DispositionID": "DP1", "Title": "hit",
             "TriggerTime": local_time(0)}
    r = lower.alarm(srv, sent["ReceiveAddr"], alarm)
    assert r.status_code == 200, r.text
    assert srv.db_rows("SELECT id FROM disposition_notifications") == [["AL1"]]

    refused(call(srv, "DELETE", "/platforms/" + LOWER), "有关联的布控，不能删除")
    refused(call(srv, "DELETE", "/platforms/%20%20"), "请求参数为空")
    r = call(srv, "DELETE", "/platforms/34020000005030000099")
    assert r.status_code == 200 and r.json()["id"] == "", r.text


def test_ids_made_in_one_second_are_distinct(srv, lower):
    added_and_registered(srv, lower)
    sub = {"SubscribeDetail": "12", "ReceiveAddr": srv.url + "/VIID/SubscribeNotifications"}
    # Early in a second, so that all four requests fall into it.
    time.sleep(1.02 - time.time() % 1)
    second = int(time.time())
    subs = [call(srv, "POST", "/platforms/{}/subscribes".format(LOWER), json=sub)
            for _ in range(2)]
    dispositions = [call(srv, "POST", "/dispositions",
                         json={"code": LOWER, "DispositionObject": {"Title": "watch"}})
                    for _ in range(2)]
    one_second = int(time.time()) == second
    for r in subs + dispositions:
        assert r.status_code == 200, r.text
    sids = [r.json()["SubscribeID"] for r in subs]
    dids = [r.json()["DispositionObject"]["DispositionID"] for r in dispositions]
    for ids in (sids, dids):
        assert len(set(ids)) == 2 and all(i.startswith(LOWER) for i in ids), ids
    if one_second:  # the first keeps the plain form, the second gets a sequence number
        base = LOWER + str(second)
        assert (sids, dids) == ([base, base + "1"], [base, base + "1"])
    sent = [got.json()["DispositionListObject"]["DispositionObject"][0]["DispositionID"]
            for got in lower.requests("POST", "/VIID/Dispositions")]
    assert sent == dids

    page = call(srv, "GET", "/platforms/{}/subscribes".format(LOWER)).json()
    assert sorted(s["id"] for s in page["items"]) == sids
    page = call(srv, "GET", "/dispositions", params={"PlatformID": LOWER}).json()
    assert sorted(d["id"] for d in page["items"]) == dids
    for sid in sids:
        r = call(srv, "DELETE", "/platforms/subscribes/" + sid)
        assert r.status_code == 200 and r.json() == {"id": sid}, r.text
    assert srv.db_rows("SELECT count(*) FROM subscribes") == [["0"]]

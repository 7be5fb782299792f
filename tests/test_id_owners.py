"""Every ID that another party writes has one owner: a subscription is its placer's (an upper
platform, the console through /VIID/Subscribes, or the console towards one lower platform), a
disposition its uploader's or the lower platform's it was sent to, a received notification its
sender's. A write naming another owner's ID is refused and changes nothing, the owner keeps
listing, cancelling and receiving; a notification whose ID cannot be filed goes nowhere."""
import glob
import os
import time

import pytest
import requests

from fake_lower_platform import FakeLowerPlatform
from test_federation import (UP_A, add_device, link, platforms, received, share,  # noqa: F401
                             subscribe, subscription, upload_face, wait_linked)
from test_lower_platforms import (LOWER, PASSWORD, call, forwarding_up, lower,  # noqa: F401
                                  platform_body, refused, srv)
from test_objects import DEV, register

LOWER2 = "34020000005030000003"
NOT_OWNED = "订阅不属于本平台"
ID_TAKEN = "对象编号已被其他发送方占用"


@pytest.fixture
def lower2():
    p = FakeLowerPlatform(LOWER2, PASSWORD)
    yield p
    p.close()


def registered(srv, *fakes):
    for fake in fakes:
        body = platform_body(fake, platform_id=fake.id, user_name=fake.id)
        assert call(srv, "POST", "/platforms", json=body).status_code == 200
        assert fake.register(srv).status_code == 200


def statuses(r):
    assert r.status_code == 200, r.text
    return [(s["Id"], s["StatusCode"], s["StatusString"])
            for s in r.json()["ResponseStatusListObject"]["ResponseStatusObject"]]


def outcome(r, refusal, object_id=None):
    """"refused" when `r` is the console's error reply `refusal` or, for `object_id`, a status
    entry 1 with it; otherwise what came instead."""
    if object_id is None:
        if r.status_code == 400 and r.json().get("msg") == refusal:
            return "refused"
        return "{} {}".format(r.status_code, r.text[:200])
    got = statuses(r)
    return "refused" if got == [(object_id, 1, refusal)] else got


def viid_subscribes(srv, headers, *objs):
    return requests.post(srv.url + "/VIID/Subscribes", headers=headers,
                         json={"SubscribeListObject": {"SubscribeObject": list(objs)}})


def stored_subscribes(srv):
    return srv.db_rows("SELECT id, is_up, form_id, ext FROM subscribes ORDER BY id")


def listed_by(srv, platform_id):
    r = requests.get(srv.url + "/VIID/Subscribes", headers={"User-Identify": platform_id})
    assert r.status_code == 200, r.text
    return [s["SubscribeID"] for s in r.json()["SubscribeObject"] or []]


def sent_down(srv, platform_id):
    r = call(srv, "GET", "/platforms/{}/subscribes".format(platform_id))
    assert r.status_code == 200, r.text
    return sorted(s["id"] for s in r.json()["items"])


def test_a_subscription_is_never_taken_over_from_the_party_that_placed_it(
        srv, lower, lower2, platforms):
    up = platforms(UP_A)
    add_device(srv)
    link(srv, up)
    share(srv, UP_A, face=True)
    subscribe(srv, UP_A, subscription("USUB", "12", up.url("/u")))
    registered(srv, lower, lower2)
    down = {"SubscribeID": "DSUB", "Title": "down", "SubscribeDetail": "12",
            "ReceiveAddr": srv.url + "/VIID/SubscribeNotifications"}
    r = call(srv, "POST", "/platforms/{}/subscribes".format(LOWER), json=down)
    assert r.status_code == 200, r.text
    before = stored_subscribes(srv)
    as_up = {"User-Identify": UP_A}
    stolen = "http://127.0.0.1:9/stolen"

    cases = [
        ("the console sends the upper platform's ID down",
         lambda: call(srv, "POST", "/platforms/{}/subscribes".format(LOWER),
                      json=dict(down, SubscribeID="USUB")), None),
        ("the console sends one platform's ID to another",
         lambda: call(srv, "POST", "/platforms/{}/subscribes".format(LOWER2), json=down), None),
        ("the console places the upper platform's ID",
         lambda: viid_subscribes(srv, srv.auth(), subscription("USUB", "12", stolen)), "USUB"),
        ("the upper platform places an ID sent down",
         lambda: viid_subscribes(srv, as_up, subscription("DSUB", "12", stolen)), "DSUB"),
        ("the upper platform cancels an ID sent down",
         lambda: viid_subscribes(srv, as_up, subscription("DSUB", "12", stolen, OperateType=1)),
         "DSUB"),
        ("the upper platform deletes an ID sent down",
         lambda: requests.delete(srv.url + "/VIID/Subscribes", params={"IDList": "DSUB"},
                                 headers=as_up), "DSUB"),
        ("the console deletes an ID sent down through /VIID/Subscribes",
         lambda: requests.delete(srv.url + "/VIID/Subscribes", params={"IDList": "DSUB"},
                                 headers=srv.auth()), "DSUB"),
    ]
    got = [(what, outcome(send(), NOT_OWNED, object_id)) for what, send, object_id in cases]
    assert got == [(what, "refused") for what, _, _ in cases]

    # Nothing changed and nothing more was sent down; each owner still lists its own.
    assert stored_subscribes(srv) == before
    assert len(lower.requests("POST", "/VIID/Subscribes")) == 1
    assert lower2.requests("POST", "/VIID/Subscribes") == []
    assert listed_by(srv, UP_A) == ["USUB"]
    assert (sent_down(srv, LOWER), sent_down(srv, LOWER2)) == (["DSUB"], [])
    refused(call(srv, "DELETE", "/platforms/" + LOWER), "有关联的订阅,不能删除")

    # The console's own writes: the same subscription again to its platform, and one without
    # an ID, which gets a fresh one.
    r = call(srv, "POST", "/platforms/{}/subscribes".format(LOWER), json=dict(down, Title="again"))
    assert r.status_code == 200, r.text
    r = call(srv, "POST", "/platforms/{}/subscribes".format(LOWER2),
             json={k: v for k, v in down.items() if k != "SubscribeID"})
    assert r.status_code == 200, r.text
    fresh = r.json()["SubscribeID"]
    assert fresh.startswith(LOWER2) and fresh not in ("DSUB", "USUB")
    assert (sent_down(srv, LOWER), sent_down(srv, LOWER2)) == (["DSUB"], [fresh])

    # The upper platform's subscription is delivered to its own address, also after a restart.
    upload_face(srv, "F1")
    assert up.wait_for(lambda: received(up, "/u") == [("FaceObjectList", ["F1"])])
    srv.restart()
    assert up.wait_for(lambda: up.count("/VIID/System/Register") >= 2, 15)
    assert wait_linked(srv, UP_A)
    register(srv)
    upload_face(srv, "F2")
    assert up.wait_for(lambda: len(received(up, "/u")) == 2)
    assert received(up, "/u") == [("FaceObjectList", ["F1"]), ("FaceObjectList", ["F2"])]

    # And its placer cancels it.
    r = requests.delete(srv.url + "/VIID/Subscribes", params={"IDList": "USUB"}, headers=as_up)
    assert statuses(r) == [("USUB", 0, "")]
    assert listed_by(srv, UP_A) == []


def stored_dispositions(srv):
    return srv.db_rows("SELECT id, is_up, form_id, owner_id, ext FROM dispositions ORDER BY id")


def test_a_disposition_is_never_taken_over_from_its_owner(srv, lower, lower2):
    add_device(srv)
    registered(srv, lower, lower2)
    r = call(srv, "POST", "/dispositions",
             json={"code": LOWER, "DispositionObject": {"DispositionID": "DP1", "Title": "down"}})
    assert r.status_code == 200, r.text
    r = requests.post(srv.url + "/VIID/Dispositions", headers={"User-Identify": DEV},
                      json={"DispositionListObject": {"DispositionObject": [
                          {"DispositionID": "DCAM", "Title": "camera's"}]}})
    assert statuses(r) == [("DCAM", 0, "")]
    before = stored_dispositions(srv)

    def console(code, disposition_id):
        return call(srv, "POST", "/dispositions", json={"code": code, "DispositionObject": {
            "DispositionID": disposition_id, "Title": "taken"}})

    cases = [
        ("one platform's ID sent to another", lambda: console(LOWER2, "DP1"), None),
        ("a camera's upload sent down", lambda: console(LOWER, "DCAM"), None),
        ("a camera uploads an ID sent down",
         lambda: requests.post(srv.url + "/VIID/Dispositions", headers={"User-Identify": DEV},
                               json={"DispositionListObject": {"DispositionObject": [
                                   {"DispositionID": "DP1", "Title": "taken"}]}}), "DP1"),
    ]
    got = [(what, outcome(send(), ID_TAKEN, object_id)) for what, send, object_id in cases]
    assert got == [(what, "refused") for what, _, _ in cases]
    assert stored_dispositions(srv) == before
    assert len(lower.requests("POST", "/VIID/Dispositions")) == 1
    assert lower2.requests("POST", "/VIID/Dispositions") == []

    # The guard holds for the platform that has it; the other holds nothing.
    refused(call(srv, "DELETE", "/platforms/" + LOWER), "有关联的布控，不能删除")
    r = call(srv, "DELETE", "/platforms/" + LOWER2)
    assert r.status_code == 200 and r.json()["id"] == LOWER2, r.text

    # The console's own: the same ID again to its platform, and a fresh ID when it gives none.
    r = call(srv, "POST", "/dispositions",
             json={"code": LOWER, "DispositionObject": {"DispositionID": "DP1", "Title": "again"}})
    assert r.status_code == 200, r.text
    r = call(srv, "POST", "/dispositions", json={"code": LOWER, "DispositionObject": {}})
    assert r.status_code == 200, r.text
    fresh = r.json()["DispositionObject"]["DispositionID"]
    assert fresh.startswith(LOWER)
    assert srv.db_rows("SELECT id, form_id, owner_id FROM dispositions ORDER BY id") == sorted(
        [["DCAM", "", DEV], ["DP1", LOWER, ""], [fresh, LOWER, ""]])


def test_a_notification_whose_id_cannot_be_filed_is_refused_and_goes_nowhere(srv, lower):
    with forwarding_up(srv, lower, "SA", "12", "/faces") as up:
        add_device(srv)
        upload_face(srv, "CF")  # the camera's face

        def note(nid, face_id):
            return {"NotificationID": nid, "SubscribeID": "DOWN1", "Title": "t",
                    "InfoIDs": "FaceObjectList", "ExecuteOperation": 1,
                    "FaceObjectList": {"FaceListObject": {"FaceObject": [
                        {"FaceID": face_id, "DeviceID": DEV}]}}}

        unfiled = "通知编号不能用作文件名"
        bad = [("NL1/x", unfiled), ("..", unfiled), ("通知1", unfiled), ("N" * 256, unfiled),
               ("", "通知编号为空")]
        r = lower.notify(srv, *[note(nid, "CF") for nid, _ in bad], note("LN", "LF"))
        assert statuses(r) == [(nid, 1, text) for nid, text in bad] + [("LN", 0, "")]
        assert srv.db_rows("SELECT id FROM subscribe_notifications") == [["LN"]]
        assert srv.db_rows("SELECT id, owner_id FROM faces ORDER BY id") == [
            ["CF", DEV], ["LF", LOWER]]
        folder = srv.config["gat1400"]["prefix_dir"]
        filed = glob.glob(os.path.join(folder, "*", "*_notification*.json"))
        assert [os.path.basename(p) for p in filed] == ["LN_notification.json"]

        assert up.wait_for(lambda: len(up.notifications("/faces")) >= 1)
        time.sleep(1)
        assert received(up, "/faces") == [("FaceObjectList", ["LF"])]

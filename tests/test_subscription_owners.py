"""Subscriptions belong to the upper platform that placed them: two linked upper platforms
cannot list, replace or delete each other's subscriptions; the console lists and deletes any."""
import requests

from test_federation import UP_A, UP_B, link, platforms, subscribe, subscription  # noqa: F401


def statuses(r):
    assert r.status_code == 200, r.text
    return [(s["Id"], s["StatusCode"], s["StatusString"])
            for s in r.json()["ResponseStatusListObject"]["ResponseStatusObject"]]


def listed(srv, headers, **params):
    r = requests.get(srv.url + "/VIID/Subscribes", params=params, headers=headers)
    assert r.status_code == 200, r.text
    return sorted(s["SubscribeID"] for s in r.json()["SubscribeObject"] or [])


def stored(srv):
    return sorted(tuple(row) for row in srv.db_rows(
        "SELECT id, form_id, ext FROM subscribes WHERE is_up = true ORDER BY id"))


def test_upper_platforms_see_and_change_only_their_own_subscriptions(server, platforms):
    a, b = platforms(UP_A), platforms(UP_B)
    link(server, a)
    link(server, b)
    as_a, as_b = {"User-Identify": UP_A}, {"User-Identify": UP_B}
    subscribe(server, UP_A, subscription("SA1", "12", a.url("/a1")),
              subscription("SA2", "12", a.url("/a2")))
    subscribe(server, UP_B, subscription("SB1", "12", b.url("/b1")))
    before = stored(server)

    # Listing: each platform its own, whatever up_id it names; the console any platform's.
    assert listed(server, as_a) == ["SA1", "SA2"]
    assert listed(server, as_b, up_id=UP_A) == ["SB1"]
    assert listed(server, server.auth(), up_id=UP_A) == ["SA1", "SA2"]
    assert listed(server, server.auth(), up_id=UP_B) == ["SB1"]

    # Replacing: B's POST naming A's subscription is refused and changes nothing; its own
    # new one in the same list is taken.
    r = requests.post(server.url + "/VIID/Subscribes", headers=as_b, json={
        "SubscribeListObject": {"SubscribeObject": [
            subscription("SA1", "13", b.url("/stolen")), subscription("SB2", "12", b.url("/b2"))]}})
    assert statuses(r) == [("SA1", 1, "订阅不属于本平台"), ("SB2", 0, "")]
    after = stored(server)
    assert [row for row in after if row[0] != "SB2"] == before
    assert [row[1] for row in after if row[0] == "SB2"] == [UP_B]

    # Deleting: B cannot delete A's subscription; an ID it does not know is no failure.
    r = requests.delete(server.url + "/VIID/Subscribes", params={"IDList": "SA2,SB1,NONE"},
                        headers=as_b)
    assert statuses(r) == [("SA2", 1, "订阅不属于本平台"), ("SB1", 0, ""), ("NONE", 0, "")]
    assert [row[0] for row in stored(server)] == ["SA1", "SA2", "SB2"]

    # The console deletes any platform's subscription.
    r = requests.delete(server.url + "/VIID/Subscribes", params={"IDList": "SA2,SB2"},
                        headers=server.auth())
    assert statuses(r) == [("SA2", 0, ""), ("SB2", 0, "")]
    assert [row[0] for row in stored(server)] == ["SA1"]

"""Rows that another program (or an older version) wrote into the database and that do not read
as this server writes them: a number held as text, a value of the wrong kind. One such row never
takes a list, a device's login or a start-up down: it is read leniently when it can be, left out
otherwise, and named once in the log."""
import json

import requests
from requests.auth import HTTPDigestAuth

from test_objects import PASSWORD, create_device

ODD = "34020000001190000077"  # a device whose port is stored as text
BROKEN = "34020000001190000078"  # a device whose port is no number at all


def put_row(srv, table, row_id, ext, **columns):
    columns.update({"id": row_id, "created_at": "2024-01-01 00:00:00.000000Z",
                    "updated_at": "2024-01-01 00:00:00.000000Z", "ext": json.dumps(ext)})
    names = ", ".join(columns)
    values = ", ".join("'{}'".format(str(v).replace("'", "''")) for v in columns.values())
    srv.db_rows("INSERT INTO {} ({}) VALUES ({})".format(table, names, values))


def odd_lines(srv, row_id):
    """The log lines about one odd row: (message, table)."""
    return [(l["msg"], l["table"]) for l in srv.log_lines()
            if l.get("id") == row_id and l.get("msg", "").startswith("stored row")]


def register(srv, dev):
    return requests.post(srv.url + "/VIID/System/Register",
                         json={"RegisterObject": {"DeviceID": dev}}, headers={"User-Identify": dev},
                         auth=HTTPDigestAuth(dev, PASSWORD))


def test_odd_rows_leave_lists_logins_and_restarts_working(server):
    create_device(server)  # an ordinary device beside the odd ones
    ape = {"ApeID": ODD, "UserId": ODD, "Password": PASSWORD, "Name": "odd", "Port": "80"}
    put_row(server, "devices", ODD, ape, name="odd", form_id="", max_count=-1)
    put_row(server, "devices", BROKEN, dict(ape, ApeID=BROKEN, UserId=BROKEN, Port="eighty"),
            name="broken", form_id="", max_count=-1)
    put_row(server, "aps", "S1", {"ApsID": "S1", "Name": "one", "Port": 8001})
    put_row(server, "aps", "S2", {"ApsID": "S2", "Name": "two", "Port": "8002"})
    put_row(server, "aps", "S3", {"ApsID": "S3", "Name": "three", "Port": {"n": 1}})
    sub = {"SubscribeID": "SUB1", "Title": "t", "SubscribeDetail": "12", "ReceiveAddr":
           "http://127.0.0.1:9/x", "ReportInterval": "5"}
    # Subscriptions received from above, which start-up also reads.
    put_row(server, "subscribes", "SUB1", sub, is_up=1, form_id="", result="", try_count=0)
    put_row(server, "subscribes", "SUB2", dict(sub, SubscribeID="SUB2", ReportInterval=[5]),
            is_up=1, form_id="", result="", try_count=0)

    for restarted in (False, True):
        for _ in range(2):  # a row is named once, however often it is read
            r = requests.get(server.url + "/VIID/APEs", headers=server.auth())
            assert r.status_code == 200, r.text
            page = r.json()["APEListObject"]
            devices = {o["ApeID"]: o for o in page["APEObject"]}
            assert set(devices) == {"34020000001190000001", ODD}, devices
            assert devices[ODD]["Port"] == 80 and devices[ODD]["Name"] == "odd"
            r = requests.get(server.url + "/VIID/APSs", headers=server.auth())
            assert r.status_code == 200, r.text
            systems = {o["ApsID"]: o["Port"] for o in r.json()["APSListObject"]["APSObject"]}
            assert systems == {"S1": 8001, "S2": 8002}, r.text
            r = requests.get(server.url + "/VIID/Subscribes", headers=server.auth())
            assert r.status_code == 200, r.text
            subs = r.json()["SubscribeObject"]
            assert [(s["SubscribeID"], s["ReportInterval"]) for s in subs] == [("SUB1", 5)], subs
        # The odd device logs in with its stored password; the unreadable one cannot, since its
        # password cannot be read, and is refused as a device without a row would be.
        assert register(server, ODD).status_code == 200
        assert register(server, BROKEN).status_code == 401
        assert odd_lines(server, ODD) == [("stored row read leniently", "devices")] * (1 + restarted)
        assert odd_lines(server, BROKEN).count(("stored row left out: it cannot be read",
                                                "devices")) == 1 + restarted
        assert odd_lines(server, "S2") == [("stored row read leniently", "aps")] * (1 + restarted)
        assert odd_lines(server, "S3") == [("stored row left out: it cannot be read",
                                            "aps")] * (1 + restarted)
        assert odd_lines(server, "SUB2") == [("stored row left out: it cannot be read",
                                              "subscribes")] * (1 + restarted)
        if not restarted:
            # Start-up reads every device row into the device cache: it must not stop there.
            server.restart()

    # An unreadable row can still be removed, which names it as deleted in part.
    r = requests.delete(server.url + "/devices/" + BROKEN, headers=server.auth())
    assert r.status_code == 200, r.text
    assert server.db_rows("SELECT id FROM devices WHERE id = '{}'".format(BROKEN)) == []
    assert ("stored row deleted: it could be read only in part", "devices") in odd_lines(server,
                                                                                        BROKEN)

"""Console work over many devices: sharing 20,000 devices with an upper platform while a camera
uploads, and that platform's first device query over many shared devices. These tests check
what the server does; how fast it does it (the share, the uploads during it, the queries) is
measured by bench/share_bench.cpp against the same work done directly."""
import json
import threading
import time

import pytest
import requests

from test_federation import link, platforms  # noqa: F401 (a fixture)
from test_objects import DEV, create_device, face, faces, register

DEVICES = 20000
UP = "34020000005030000011"


def many_ids(n=DEVICES):
    return ["3402000000119{:07d}".format(i) for i in range(1, n + 1)]


def insert_devices(srv, n=DEVICES):
    """Writes `n` device rows straight into the server's database, one statement, so that the
    test spends its time on what it measures."""
    if srv.config["server"]["db"]["dsn"].startswith("postgres"):
        srv.db_rows(
            "INSERT INTO devices (id, created_at, updated_at, name, ext, form_id, max_count) "
            "SELECT '3402000000119' || lpad(i::text, 7, '0'), "
            "timestamp '2024-01-01' + i * interval '1 second', "
            "timestamp '2024-01-01' + i * interval '1 second', 'cam ' || i, "
            "jsonb_build_object('ApeID', '3402000000119' || lpad(i::text, 7, '0'), "
            "'Name', 'cam ' || i), '', -1 FROM generate_series(1, {}) AS i".format(n))
        return
    srv.db_rows(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO devices (id, created_at, updated_at, name, ext, form_id, max_count) "
        "SELECT printf('3402000000119%07d', i), "
        "strftime('%Y-%m-%d %H:%M:%S.000000Z', '2024-01-01', '+' || i || ' seconds'), "
        "strftime('%Y-%m-%d %H:%M:%S.000000Z', '2024-01-01', '+' || i || ' seconds'), "
        "'cam ' || i, "
        "json_object('ApeID', printf('3402000000119%07d', i), 'Name', 'cam ' || i), '', -1 "
        "FROM n".format(n))


def test_sharing_20000_devices_answers_while_uploads_go_on(server):
    h = server.auth()
    create_device(server)
    register(server)
    up = {"id": UP, "name": "city", "username": "u", "password": "p", "ip": "127.0.0.1",
          "port": 9}
    assert requests.post(server.url + "/cascades", json=up, headers=h).status_code == 200
    ids = many_ids()
    ids.insert(100, ids[5])  # a device listed twice is written once

    shared = {}
    uploads = []  # the status (or the failure) of each upload sent during the share

    def share():
        try:
            shared["reply"] = requests.post(server.url + "/cascades/" + UP + "/share",
                                            json={"devices": ids, "face": True}, headers=h,
                                            timeout=120)
        except requests.exceptions.RequestException as e:
            shared["reply"] = e

    sharing = threading.Thread(target=share)
    sharing.start()
    n = 0
    while sharing.is_alive() or n == 0:
        try:
            status = requests.post(server.url + "/VIID/Faces", json=faces(face("F{}".format(n))),
                                   headers={"User-Identify": DEV}, timeout=60).status_code
        except requests.exceptions.RequestException as e:
            status = repr(e)
        uploads.append(status)
        n += 1
        time.sleep(0.05)
    sharing.join()

    reply = shared["reply"]
    assert isinstance(reply, requests.Response), reply
    assert reply.status_code == 200, reply.text
    assert all(status == 200 for status in uploads), uploads
    assert server.db_rows("SELECT COUNT(*), COUNT(DISTINCT ape_id) FROM ape_share "
                          "WHERE platform_id = '{}'".format(UP)) == [[str(DEVICES)] * 2]
    assert server.db_rows("SELECT COUNT(*) FROM faces") == [[str(len(uploads))]]


# More shared devices than one statement may bind values on PostgreSQL (65,535): a query that
# bound one value per shared device could not run at all.
SHARED = 70000


def test_first_device_query_of_an_upper_platform_with_many_shared_devices(server, platforms):
    insert_devices(server, SHARED)
    upper = platforms(UP)
    link(server, upper)
    server.db_rows(
        "INSERT INTO ape_share (id, created_at, updated_at, platform_id, ape_id, person, face, "
        "motor_vehicle, non_motor_vehicle) SELECT '{0}' || id, created_at, updated_at, '{0}', "
        "id, false, true, false, false FROM devices".format(UP))
    # One device that is not shared: the platform never sees it.
    server.db_rows("DELETE FROM ape_share WHERE ape_id = '{}'".format(many_ids(SHARED)[-1]))

    r = requests.get(server.url + "/VIID/APEs", params={"PageRecordNum": 100},
                     headers={"User-Identify": UP}, timeout=120)
    assert r.status_code == 200, r.text
    page = r.json()["APEListObject"]
    assert page["TotalNum"] == SHARED - 1
    assert len(page["APEObject"]) == 100

    last = requests.get(server.url + "/VIID/APEs",
                        params={"PageRecordNum": 100, "RecordStartNo": SHARED // 100},
                        headers={"User-Identify": UP}, timeout=120).json()["APEListObject"]
    assert len(last["APEObject"]) == 99
    listed = {o["ApeID"] for o in page["APEObject"] + last["APEObject"]}
    assert len(listed) == 199 and many_ids(SHARED)[-1] not in listed


# Past the 1 MB that console bodies get by default (about 45,000 IDs).
LISTED = 60000


def test_device_lists_past_a_megabyte_are_taken_by_the_sharing_routes(server):
    h = server.auth()
    up = {"id": UP, "name": "city", "username": "u", "password": "p", "ip": "127.0.0.1",
          "port": 9}
    assert requests.post(server.url + "/cascades", json=up, headers=h).status_code == 200
    ids = many_ids(LISTED)
    share = json.dumps({"devices": ids, "face": True})
    assert len(share) > 1 << 20
    r = requests.post(server.url + "/cascades/" + UP + "/share", data=share,
                      headers=dict(h, **{"Content-Type": "application/json"}), timeout=60)
    assert r.status_code == 200, r.text[:300]
    assert server.db_rows("SELECT COUNT(*) FROM ape_share WHERE platform_id = '{}'".format(
        UP)) == [[str(LISTED)]]
    r = requests.put(server.url + "/cascades/" + UP + "/devices", json={"device_ids": ids},
                     headers=h, timeout=60)
    assert r.status_code == 200, r.text[:300]
    assert r.json()["device_ids"] == ids
    rows = [row[0] for row in server.db_rows("SELECT id FROM ape_share")]
    r = requests.delete(server.url + "/cascades/share/", json={"id": ",".join(rows)}, headers=h,
                        timeout=60)
    assert r.status_code == 200, r.text[:300]
    assert server.db_rows("SELECT COUNT(*) FROM ape_share") == [["0"]]


def test_the_device_query_filters_by_as_many_ids_as_a_request_head_holds(server):
    # About 2,900 IDs fill the 64 KB head of a request; the list is bound as one value, so the
    # statement is the same for any length.
    insert_devices(server, 4000)
    known = many_ids(4000)[::2][:1450]
    unknown = ["3402000000118{:07d}".format(i) for i in range(1450)]
    url = "{}/VIID/APEs?PageRecordNum=100&RecordStartNo=2&ids={}".format(
        server.url, ",".join(known + unknown))
    assert len(url) > 60000
    r = requests.get(url, headers=server.auth(), timeout=120)
    assert r.status_code == 200, r.text[:300]
    page = r.json()["APEListObject"]
    assert page["TotalNum"] == len(known)
    listed = [o["ApeID"] for o in page["APEObject"]]
    assert len(listed) == 100 and set(listed) <= set(known), listed[:5]

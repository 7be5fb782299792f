"""The standard's collection-system list, for the console and registered upper platforms."""
import json

import requests


def test_empty_list_and_paging(server):
    assert requests.get(server.url + "/VIID/APSs").status_code == 401
    h = server.auth()
    r = requests.get(server.url + "/VIID/APSs", headers=h)
    assert r.status_code == 200, r.text
    assert r.json()["APSListObject"]["TotalNum"] == 0

    for n in range(1, 6):
        ext = {"ApsID": "S{}".format(n), "Name": "system {}".format(n), "IPAddr": "10.0.0.{}".format(n),
               "IPV6Addr": "", "Port": 8000 + n, "IsOnline": "1"}
        server.db_rows("INSERT INTO aps (id, created_at, updated_at, ext) VALUES "
                       "('S{0}', '2024-01-0{0} 00:00:00.000000Z', '2024-01-0{0} 00:00:00.000000Z', "
                       "'{1}')".format(n, json.dumps(ext)))

    r = requests.get(server.url + "/VIID/APSs", params={"PageRecordNum": 2, "RecordStartNo": 2},
                     headers=h)
    assert r.status_code == 200, r.text
    page = r.json()["APSListObject"]
    assert page["TotalNum"] == 5
    assert [o["ApsID"] for o in page["APSObject"]] == ["S3", "S2"]  # third and fourth newest
    assert all(o["IsOnline"] == "2" for o in page["APSObject"])
    assert list(page["APSObject"][0]) == ["ApsID", "Name", "IPAddr", "IPV6Addr", "Port", "IsOnline"]

    r = requests.get(server.url + "/VIID/APSs", params={"id": "S4"}, headers=h)
    assert [o["Name"] for o in r.json()["APSListObject"]["APSObject"]] == ["system 4"]
    r = requests.get(server.url + "/VIID/APSs", params={"id": "S9"}, headers=h)
    assert r.json()["APSListObject"]["TotalNum"] == 0

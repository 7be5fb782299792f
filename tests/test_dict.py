"""Data dictionaries: the built-in seed written at every start, and the console's endpoints."""
import json
import os
from urllib.parse import quote

import pytest
import requests

from harness import SOURCE

SEED_DIR = os.path.join(SOURCE, "internal", "core", "dict", "seed")
IRREGULAR = {"Attitude_0": "1", "Attitude_1": "2", "Attitude_2": "3",
             "NetworkCode_行业专网": "2", "VehicleBrandType_5": "4"}
DEFAULT_TYPES = {"FunctionType", "HDirectionType", "Imagetype", "InfoType", "PositionType",
                 "SubscribeDetailType"}


def seed(name):
    with open(os.path.join(SEED_DIR, name), encoding="utf-8") as f:
        return json.load(f)


def as_bool(text):
    return text in ("1", "t", "true", "True")


def call(srv, method, path, **kw):
    return requests.request(method, srv.url + path, headers=srv.auth(), **kw)


def refused(r, msg, reason="ErrBadRequest"):
    assert r.status_code == 400, r.text
    body = r.json()
    assert (body["reason"], body["msg"]) == (reason, msg), r.text


def entries(srv, code, **query):
    r = call(srv, "GET", "/dicts/datas", params=dict(code=code, **query))
    assert r.status_code == 200, r.text
    return r.json()


def test_the_stored_seed_is_the_built_in_files(server):
    types, datas = seed("dict_type.json"), seed("dict_data.json")
    assert len(types) == 82 and len(datas) == 776
    codes = [t["code"] for t in types]
    assert all(t["id"] == t["code"] for t in types)
    assert {t["code"] for t in types if t["is_default"]} == DEFAULT_TYPES
    assert {d["code"] for d in datas} == set(codes)
    defaults = [d for d in datas if d["is_default"]]
    assert len(defaults) == 70 and {d["code"] for d in defaults} == DEFAULT_TYPES
    assert all(d["is_default"] == (d["code"] in DEFAULT_TYPES) for d in datas)
    for d in datas:
        assert d["value"] == IRREGULAR[d["id"]] if d["id"] in IRREGULAR \
            else d["id"] == d["code"] + "_" + d["value"], d
    assert set(IRREGULAR) <= {d["id"] for d in datas}

    stored_types = {r[0]: r for r in server.db_rows(
        "SELECT id, code, name, is_default FROM dict_types")}
    assert set(stored_types) == set(codes)
    for t in types:
        row = stored_types[t["id"]]
        assert (row[1], row[2], as_bool(row[3])) == (t["code"], t["name"], t["is_default"])
    stored = {r[0]: r for r in server.db_rows(
        "SELECT id, label, value, sort, remark, enabled, is_default, code, flag FROM dict_datas")}
    assert len(stored) == 776
    for d in datas:
        row = stored[d["id"]]
        assert row[1:5] == [d["label"], d["value"], str(d["sort"]), d["remark"]], d
        assert (as_bool(row[5]), as_bool(row[6])) == (d["enabled"], d["is_default"]), d
        assert row[7:] == [d["code"], d["flag"]], d


def test_deleted_rows_come_back_and_edits_stay_over_a_restart(server):
    assert call(server, "DELETE", "/dicts/types/AcneStain").json() == {"id": "AcneStain"}
    assert server.db_rows("SELECT COUNT(*) FROM dict_datas WHERE code = 'AcneStain'") == [["0"]]
    assert entries(server, "AcneStain")["total"] == 0
    r = call(server, "PUT", "/dicts/types/" + quote("IsCriminalInvol ved"), json={"name": "涉案"})
    assert r.json() == {"id": "IsCriminalInvol ved"}, r.text
    r = call(server, "DELETE", "/dicts/datas/Attitude_4")
    assert r.json() == {"id": "Attitude_4"}, r.text

    server.restart()
    assert server.db_rows("SELECT COUNT(*) FROM dict_types WHERE id = 'AcneStain'") == [["1"]]
    assert entries(server, "AcneStain")["total"] == 7
    assert server.db_rows(
        "SELECT name FROM dict_types WHERE id = 'IsCriminalInvol ved'") == [["涉案"]]
    assert [d["id"] for d in entries(server, "Attitude")["items"]][3] == "Attitude_4"
    assert server.db_rows("SELECT COUNT(*) FROM dict_datas") == [["776"]]


def test_default_types_and_entries_are_refused(server):
    refused(call(server, "PUT", "/dicts/types/FunctionType", json={"name": "x"}),
            "系统默认参数无法修改", "ErrUsedLogic")
    refused(call(server, "DELETE", "/dicts/types/FunctionType"), "系统默认参数无法删除", "ErrUsedLogic")
    body = {"code": "FunctionType", "label": "x", "value": "1", "sort": 1, "enabled": True}
    refused(call(server, "PUT", "/dicts/datas/FunctionType_1", json=body),
            "系统默认参数无法修改", "ErrUsedLogic")
    refused(call(server, "DELETE", "/dicts/datas/FunctionType_1"), "系统字典不可删除", "ErrUsedLogic")
    assert server.db_rows("SELECT label FROM dict_datas WHERE id = 'FunctionType_1'") == [["车辆卡口"]]


def test_entry_rules_and_the_flag_filter(server):
    r = call(server, "POST", "/dicts/datas", json={"code": "Attitude", "label": "平视", "value": " 1 "})
    refused(r, "字典重复")
    r = call(server, "POST", "/dicts/datas", json={"code": "NoSuchType", "label": "x", "value": "1"})
    refused(r, "编码不存在")

    r = call(server, "POST", "/dicts/types", json={"code": " X ", "name": "类型X"})
    assert r.status_code == 200, r.text
    assert (r.json()["id"], r.json()["code"], r.json()["is_default"]) == ("X", "X", False)
    refused(call(server, "POST", "/dicts/types", json={"code": "X", "name": "again"}), "编码已存在")

    r = call(server, "POST", "/dicts/datas",
             json={"code": "X", "label": "一", "value": "1", "sort": 1, "flag": "a"})
    assert r.status_code == 200, r.text
    created = r.json()
    assert list(created) == ["id", "label", "value", "sort", "remark", "enabled", "created_at",
                             "updated_at", "is_default", "code", "flag"]
    assert (created["id"], created["enabled"]) == ("X_1", True)
    r = call(server, "POST", "/dicts/datas",
             json={"code": "X", "label": "二", "value": "2", "sort": 2, "enabled": False})
    assert r.json()["enabled"] is False, r.text
    assert entries(server, "X", flag="a") == {"total": 2, "items": [created]}
    assert [d["id"] for d in entries(server, "X")["items"]] == ["X_2"]
    assert entries(server, "X")["total"] == 2
    assert entries(server, "") == {"total": 0, "items": []}

    r = call(server, "PUT", "/dicts/datas/X_1",
             json={"code": "X", "label": "一", "value": "3", "sort": 3, "flag": "a"})
    assert r.status_code == 200, r.text
    assert (r.json()["id"], r.json()["value"]) == ("X_1", "3")
    assert server.db_rows("SELECT value FROM dict_datas WHERE id = 'X_1'") == [["3"]]


def test_type_list_pages_with_the_count(server):
    r = call(server, "GET", "/dicts/types", params={"size": 5})
    assert r.status_code == 200, r.text
    body = r.json()
    assert body["total"] == 82
    ids = sorted(t["code"] for t in seed("dict_type.json"))
    assert [t["id"] for t in body["items"]] == ids[:5]
    page = call(server, "GET", "/dicts/types", params={"size": 5, "page": 2}).json()
    assert [t["id"] for t in page["items"]] == ids[5:10]
    assert call(server, "GET", "/dicts/types", params={"name": "贴膜"}).json()["total"] == 2
    r = call(server, "GET", "/dicts/types", params={"page": "x"})
    assert r.status_code == 400 and r.json()["reason"] == "ErrBadRequest", r.text


def test_grouped_listing_of_every_entry(server):
    r = call(server, "GET", "/dicts/datas/all")
    assert r.status_code == 200, r.text
    body = r.json()
    assert list(body) == ["datas", "total"] and body["total"] == 776
    datas = seed("dict_data.json")
    grouped = body["datas"]
    assert set(grouped) == {d["code"] for d in datas}
    for d in datas:
        got = grouped[d["code"]][str(d["sort"])]
        assert (got["id"], got["label"], got["value"], got["sort"]) == \
            (d["id"], d["label"], d["value"], d["sort"])
    assert sum(len(v) for v in grouped.values()) == 776  # every seeded sort is its type's own
    assert grouped["Imagetype"]["0"]["value"] == "-1"


def test_bodies_tokens_and_paths(morvane):
    server = morvane({"server.debug": True})
    r = requests.post(server.url + "/dicts/types", data="not json",
                      headers={**server.auth(), "Content-Type": "text/plain"})
    assert r.status_code == 400 and r.json()["reason"] == "ErrBadRequest", r.text
    assert r.json()["details"][-1] == "请检查请求类型 text/plain", r.text
    assert server.db_rows("SELECT COUNT(*) FROM dict_types") == [["82"]]
    routes = [("POST", "/dicts/types"), ("PUT", "/dicts/types/X"), ("GET", "/dicts/types"),
              ("DELETE", "/dicts/types/X"), ("POST", "/dicts/datas"), ("GET", "/dicts/datas"),
              ("PUT", "/dicts/datas/X_1"), ("DELETE", "/dicts/datas/X_1"),
              ("GET", "/dicts/datas/all")]
    for method, path in routes:
        assert requests.request(method, server.url + path).status_code == 401, (method, path)
    code = quote("HDirectionType、HorizontalShotType")
    r = call(server, "DELETE", "/dicts/types/" + code)
    assert r.json() == {"id": "HDirectionType、HorizontalShotType"}, r.text
    assert entries(server, "HDirectionType")["total"] == 9
    # Codes that differ only in case are two types.
    assert entries(server, "ImageType")["total"] == 15
    assert entries(server, "Imagetype")["total"] == 16

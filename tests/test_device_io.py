"""Device CSV export and import, the import history and the import's progress stream."""
import csv
import datetime
import io
import json
import threading
import time

import pytest
import requests

from test_transport import connect_from, first_line

HEADER = ["*设备", "*用户帐号", "*口令", "名称", "型号", "ipv4 地址", "ipv6 地址", "端口号", "经度",
          "纬度", "安装地点行政区划代码", "位置名", "管辖单位代码", "车辆抓拍方向", "监视方向",
          "监视区域说明", "所属采集系统", "功能类型", "摄像机位置类型"]
KEYS = ["ApeID", "UserId", "Password", "Name", "Model", "IPAddr", "IPV6Addr", "Port", "Longitude",
        "Latitude", "PlaceCode", "Place", "OrgCode", "CapDirection", "MonitorDirection",
        "MonitorAreaDesc", "OwnerApsID", "FunctionType", "PositionType"]
MARKED = {"ApeID", "Name", "MonitorDirection", "OwnerApsID", "UserId", "Password", "FunctionType",
          "PositionType"}


def ape_id(n):
    return "3402000000119" + str(n).rjust(7, "0")


def device(n, **extra):
    body = {"ApeID": ape_id(n), "UserId": ape_id(n), "Password": "pw-{}".format(n),
            "Name": "camera {}".format(n)}
    body.update(extra)
    return body


def csv_bytes(rows, header=HEADER, encoding="gbk"):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    for row in rows:
        writer.writerow(row)
    return out.getvalue().encode(encoding)


def row_of(obj):
    return [str(obj.get(k, "")) for k in KEYS]


def import_file(srv, content, filename="devices.csv"):
    return requests.post(srv.url + "/devices/import", headers=srv.auth(),
                         files={"file": (filename, content, "text/csv")})


def history(srv, **params):
    params.setdefault("type", "ape")
    r = requests.get(srv.url + "/devices/history", params=params, headers=srv.auth())
    assert r.status_code == 200, r.text
    return r.json()


def wait_history(srv, count, timeout=180):
    deadline = time.time() + timeout
    while time.time() < deadline:
        page = history(srv, size=100)
        if page["total"] >= count:
            return page["items"]
        time.sleep(0.2)
    raise AssertionError("no {} import records within {}s".format(count, timeout))


def stored_devices(srv):
    rows = srv.db_rows("SELECT id, ext FROM devices ORDER BY id")
    return {r[0]: json.loads(r[1]) for r in rows}


def test_export_reads_back_and_imports_into_an_empty_server(morvane):
    src = morvane()
    devices = [
        device(1, Name="北门，主入口", Model="X-1", IPAddr="10.0.0.1", Port=8000,
               Longitude=116.397128, Latitude=39.916527, PlaceCode="110101",
               Place="东城区 \"一号\" 路口", OrgCode="110100", CapDirection=1,
               MonitorDirection="9", MonitorAreaDesc="two\nlines", OwnerApsID="aps-1",
               FunctionType="1/2", PositionType="3"),
        device(2, Name=" leading blank", Port=0, Longitude=-0.5),
        device(3),
    ]
    for body in devices:
        r = requests.post(src.url + "/devices", json=body, headers=src.auth())
        assert r.status_code == 200, r.text

    r = requests.get(src.url + "/devices/export", headers=src.auth())
    assert r.status_code == 200, r.text
    assert r.headers["Content-Type"] == "text/csv; charset=gbk"
    today = datetime.date.today().strftime("%Y-%m-%d")
    assert r.headers["Content-Disposition"] == "attachment;filename=device_{}.csv".format(today)
    records = list(csv.reader(io.StringIO(r.content.decode("gbk"), newline="")))
    assert records[0] == HEADER
    by_id = {}
    for rec in records[1:]:
        for key, value in zip(KEYS, rec):
            if key in MARKED:
                assert value.endswith("\t") and not value.endswith("\t\t"), (key, value)
            else:
                assert not value.endswith("\t"), (key, value)
        by_id[rec[0].rstrip("\t")] = rec
    assert sorted(by_id) == [ape_id(n) for n in (1, 2, 3)]
    first = dict(zip(KEYS, by_id[ape_id(1)]))
    assert first["Password"] == "pw-1\t" and first["Name"] == "北门，主入口\t"
    assert first["Longitude"] == "116.397128" and first["Port"] == "8000"

    dst = morvane(name="dst")
    r = import_file(dst, r.content)
    assert r.status_code == 200, r.text
    assert r.json()["url"].startswith("/events?stream=")
    [log] = wait_history(dst, 1)
    assert log["overview"] == {"success": 3, "failure": 0} and log["creator"] == "admin"

    before, after = stored_devices(src), stored_devices(dst)
    assert sorted(after) == sorted(before)
    for dev_id, ext in before.items():
        for key in KEYS:
            assert after[dev_id][key] == ext[key], (dev_id, key)
            if isinstance(ext[key], str):
                assert not after[dev_id][key].endswith("\t")
    max_counts = dst.db_rows("SELECT DISTINCT max_count FROM devices")
    assert max_counts == [["-1"]]


def many(n):
    return [row_of(device(i)) for i in range(1, n + 1)]


IMPORT_CASES = [
    # name, file, file name, status, message, devices created, (success, failure)
    ("header only", csv_bytes([]), "d.csv", 200, None, 0, (0, 0)),
    ("empty file", b"", "d.csv", 400, "解析 CSV 文件失败", 0, None),
    ("text in a number column",
     csv_bytes([row_of(device(1, Port="eighty"))]), "d.csv", 400, "解析 CSV 文件失败", 0, None),
    ("upper-case extension", csv_bytes(many(1)), "d.CSV", 400, "文件格式不正确", 0, None),
    ("account differs from the ID",
     csv_bytes([row_of(device(1)), row_of(device(2, UserId=ape_id(9))), row_of(device(3))]),
     "d.csv", 200, None, 2, (2, 1)),
    ("UTF-8 instead of GBK", csv_bytes(many(3), encoding="utf-8"), "d.csv", 200, None, 0, (0, 3)),
    ("10,001 rows", csv_bytes(many(10001)), "d.csv", 400, "超过最大行数", 0, None),
]


@pytest.mark.parametrize("name,content,filename,status,msg,created,counts", IMPORT_CASES,
                         ids=[c[0] for c in IMPORT_CASES])
def test_import_files(morvane, name, content, filename, status, msg, created, counts):
    srv = morvane()
    r = import_file(srv, content, filename)
    assert r.status_code == status, r.text
    if msg is not None:
        assert r.json()["msg"] == msg
        time.sleep(0.5)
        assert history(srv)["total"] == 0
    else:
        [log] = wait_history(srv, 1)
        assert (log["overview"]["success"], log["overview"]["failure"]) == counts
        full = requests.get(srv.url + "/devices/history/{}".format(log["id"]),
                            headers=srv.auth()).json()
        items = full["result"]["items"]
        assert [i["line"] for i in items] == list(range(1, sum(counts) + 1))
        if name == "account differs from the ID":
            assert items[1]["error"] == "设备ID和用户账号必须一致"
            assert "error" not in items[0] and "error" not in items[2]
        if name == "UTF-8 instead of GBK":
            assert all(i["error"].startswith("请求参数有误") for i in items), items
    assert len(stored_devices(srv)) == created


def test_exactly_10000_rows_import(morvane):
    srv = morvane()
    r = import_file(srv, csv_bytes(many(10000)))
    assert r.status_code == 200, r.text
    [log] = wait_history(srv, 1, timeout=600)
    assert log["overview"] == {"success": 10000, "failure": 0}
    assert srv.db_rows("SELECT COUNT(*) FROM devices") == [["10000"]]


def test_upload_limit_counts_the_bytes_received(server):
    # A declared length over 30 MB is refused before the body is read.
    big = b"x" * (30 * 1024 * 1024 + 1)
    r = import_file(server, big)
    assert r.status_code == 413, r.text

    # A chunked body declares no length; its bytes are counted all the same.
    def chunks():
        boundary = b"--b0undary\r\n"
        yield boundary + b'Content-Disposition: form-data; name="file"; filename="d.csv"\r\n\r\n'
        for _ in range(31):
            yield b"y" * (1024 * 1024)
        yield b"\r\n--b0undary--\r\n"
    headers = dict(server.auth(), **{"Content-Type": "multipart/form-data; boundary=b0undary"})
    r = requests.post(server.url + "/devices/import", data=chunks(), headers=headers)
    assert r.status_code == 413, r.text
    assert history(server)["total"] == 0


def sse_lines(resp):
    """The reply's lines, decoded as UTF-8 (as event streams always are)."""
    for line in resp.iter_lines():
        yield line.decode("utf-8")


def read_events(lines, until_current=None, seconds=None):
    """Data events (parsed JSON) and the times of comment lines, read from an SSE reply."""
    events, comments, start = [], [], time.time()
    data = []
    for line in lines:
        if line.startswith(":"):
            comments.append(time.time() - start)
        elif line.startswith("data:"):
            data.append(line[5:])
        elif line == "" and data:
            events.append(json.loads("\n".join(data)))
            data = []
            if until_current is not None and events[-1]["current"] == until_current:
                break
        if seconds is not None and time.time() - start >= seconds:
            break
    return events, comments


def test_progress_stream_reports_each_row_in_order(server):
    rows = many(3000)
    rows[9][1] = ape_id(99999)  # row 10: the account differs from the ID
    # As a browser does, the stream is asked for on the upload's kept-alive connection, well
    # within the run's pause before its first row.
    session = requests.Session()
    r = session.post(server.url + "/devices/import", headers=server.auth(),
                     files={"file": ("devices.csv", csv_bytes(rows), "text/csv")})
    assert r.status_code == 200, r.text
    stream = session.get(server.url + r.json()["url"], stream=True, timeout=(5, 30))
    assert stream.status_code == 200
    assert stream.headers["Content-Type"] == "text/event-stream"
    events, _ = read_events(sse_lines(stream), until_current=3000)
    stream.close()
    assert [e["current"] for e in events] == list(range(1, 3001))
    assert all(e["total"] == 3000 for e in events)
    assert events[9]["err"] == "设备ID和用户账号必须一致" and "err" not in events[10]
    assert (events[-1]["success"], events[-1]["failure"]) == (2999, 1)
    [log] = wait_history(server, 1)
    assert log["overview"] == {"success": 2999, "failure": 1}


def test_idle_stream_stays_open(server):
    stream = requests.get(server.url + "/events", params={"stream": "idle-check"}, stream=True,
                          timeout=(5, 15))
    assert stream.status_code == 200
    events, comments = read_events(sse_lines(stream), seconds=36)
    assert events == [] and len(comments) >= 6, comments
    # A comment line every few seconds, and still coming after 30 seconds.
    assert max(b - a for a, b in zip([0] + comments, comments)) < 9, comments
    assert comments[-1] > 30, comments
    stream.close()
    r = requests.get(server.url + "/events")
    assert r.status_code == 400 and r.json()["reason"] == "ErrBadRequest"


def test_history_is_recent_newest_first_and_by_id(morvane):
    srv = morvane({"server.debug": True})
    for n in range(3):
        assert import_file(srv, csv_bytes([row_of(device(n + 1))])).status_code == 200
        wait_history(srv, n + 1)
    ids = [int(i[0]) for i in srv.db_rows("SELECT id FROM import_logs ORDER BY id")]
    srv.db_rows("UPDATE import_logs SET created_at = '2020-01-01 00:00:00.000000Z' "
                "WHERE id = {}".format(ids[0]))

    page = history(srv, size=10)
    assert page["total"] == 2
    assert [i["id"] for i in page["items"]] == [ids[2], ids[1]]
    assert all("result" not in i for i in page["items"])
    assert [i["id"] for i in history(srv)["items"]] == [ids[2]]  # no size: one a page
    assert [i["id"] for i in history(srv, size=1, page=2)["items"]] == [ids[1]]

    r = requests.get(srv.url + "/devices/history/{}".format(ids[1]), headers=srv.auth())
    assert r.status_code == 200, r.text
    assert r.json()["result"] == {"items": [{"line": 1}]}
    assert r.json()["overview"] == {"success": 1, "failure": 0}

    r = requests.get(srv.url + "/devices/history/999", headers=srv.auth())
    assert r.status_code == 400 and r.json()["msg"] == "记录不存在", r.text
    r = requests.get(srv.url + "/devices/history", params={"type": "user"}, headers=srv.auth())
    assert r.status_code == 400 and r.json()["details"] == ["type", "必须是 ape"], r.text
    r = requests.get(srv.url + "/devices/history", params={"type": "ape", "page": "x"},
                     headers=srv.auth())
    assert r.status_code == 400 and len(r.json()["details"]) == 2, r.text


# Names GBK cannot hold: an emoji, a bullet, a sharp s, a character beyond GBK's set.
NOT_GBK = ["表情\U0001F600", "\u2022点", "\u00df", "\U00020BB7野家"]


def test_export_writes_every_device_and_writers_refuse_what_gbk_cannot_hold(server):
    h = server.auth()
    assert requests.post(server.url + "/devices", json=device(1), headers=h).status_code == 200
    # Create and edit refuse such a text, naming the field, also without error details.
    for field, text in [("Name", t) for t in NOT_GBK] + [("Place", "Stra\u00dfe")]:
        for method, path, body in (("POST", "/devices", device(2, **{field: text})),
                                   ("PUT", "/devices/" + ape_id(1), device(1, **{field: text}))):
            r = requests.request(method, server.url + path, json=body, headers=h)
            assert r.status_code == 400, (method, text, r.text)
            assert r.json()["msg"].startswith(field + " 字符 "), (method, text, r.text)
    assert sorted(stored_devices(server)) == [ape_id(1)]
    assert stored_devices(server)[ape_id(1)]["Name"] == "camera 1"
    # An imported name with a byte that is not GBK reads as U+FFFD, which GBK cannot hold.
    content = csv_bytes([row_of(device(2)), row_of(device(3))]).replace(b"camera 3", b"camera \xff")
    assert import_file(server, content).status_code == 200
    [log] = wait_history(server, 1)
    items = requests.get(server.url + "/devices/history/{}".format(log["id"]),
                         headers=h).json()["result"]["items"]
    assert "error" not in items[0] and items[1]["error"].startswith("Name 字符 "), items

    # Rows stored before the rule, or by another program: the export still holds every device.
    odd = {}
    for n, name in enumerate(NOT_GBK, start=4):
        odd[ape_id(n)] = name
        ext = json.dumps(device(n, Name=name), ensure_ascii=False).replace("'", "''")
        server.db_rows("INSERT INTO devices (id, created_at, updated_at, name, ext, form_id, "
                       "max_count) VALUES ('{0}', '2024-01-01 00:00:00.000000Z', "
                       "'2024-01-01 00:00:00.000000Z', 'x', '{1}', '', -1)".format(ape_id(n), ext))
    r = requests.get(server.url + "/devices/export", headers=h)
    assert r.status_code == 200, r.text
    records = list(csv.reader(io.StringIO(r.content.decode("gbk"), newline="")))
    names = {rec[0].rstrip("\t"): rec[3].rstrip("\t") for rec in records[1:]}
    expected = {ape_id(1): "camera 1", ape_id(2): "camera 2"}
    expected.update({i: n.encode("gbk", "replace").decode("gbk") for i, n in odd.items()})
    assert names == expected
    assert all("?" in names[i] for i in odd), names
    line = server.wait_log(lambda l: l.get("msg", "").startswith("export: characters"))
    assert sorted(line["devices"].split(",")) == sorted(odd) and line["count"] == len(odd), line


def test_formula_like_values_are_exported_inert_and_import_back(morvane):
    src = morvane()
    values = {"Name": "=HYPERLINK(\"http://x\")", "Place": "+86 10", "MonitorAreaDesc": "-2+3",
              "Password": "@dmin", "OrgCode": "'=kept", "Model": "\tcmd"}
    r = requests.post(src.url + "/devices", json=device(1, **values), headers=src.auth())
    assert r.status_code == 200, r.text
    r = requests.get(src.url + "/devices/export", headers=src.auth())
    assert r.status_code == 200, r.text
    records = list(csv.reader(io.StringIO(r.content.decode("gbk"), newline="")))
    cells = dict(zip(KEYS, records[1]))
    # A spreadsheet shows each of these as text instead of running it.
    for key, value in values.items():
        assert cells[key] == "'" + value + ("\t" if key in MARKED else ""), key
    assert cells["Longitude"] == "0" and cells["ApeID"] == ape_id(1) + "\t"

    dst = morvane(name="dst")
    assert import_file(dst, r.content).status_code == 200
    [log] = wait_history(dst, 1)
    assert log["overview"] == {"success": 1, "failure": 0}
    stored = stored_devices(dst)[ape_id(1)]
    assert {key: stored[key] for key in values} == values


def test_a_page_number_past_every_row_gives_an_empty_page(server):
    assert import_file(server, csv_bytes([row_of(device(1))])).status_code == 200
    wait_history(server, 1)
    for page in (2, 92233720368547760, 9223372036854775807):
        r = requests.get(server.url + "/devices/history", headers=server.auth(),
                         params={"type": "ape", "size": 100, "page": page})
        assert r.status_code == 200, r.text
        assert (r.json()["total"], r.json()["items"]) == (1, []), page


def open_streams(srv, source, count, prefix="s"):
    """`count` event streams from `source`, each asked for on a connection of its own."""
    streams = []
    for i in range(count):
        s = connect_from(srv, source)
        s.sendall("GET /events?stream={}{} HTTP/1.1\r\nHost: t\r\n\r\n".format(prefix, i).encode())
        streams.append(s)
    return streams


def test_a_closed_stream_gives_its_place_back_before_any_write_would_notice(server):
    streams = open_streams(server, "127.0.0.3", 16)
    try:
        assert [first_line(s) for s in streams] == [b"HTTP/1.1 200 OK "] * 16
        [over] = open_streams(server, "127.0.0.3", 1, "over")
        assert first_line(over) == b"HTTP/1.1 429 Too Many Requests "
        over.close()
    finally:
        for s in streams:
            s.close()
    # Well within the 5 seconds after which the first comment line could find them gone.
    deadline, admitted = time.time() + 4, False
    while not admitted and time.time() < deadline:
        [again] = open_streams(server, "127.0.0.3", 1, "again")
        admitted = first_line(again) == b"HTTP/1.1 200 OK "
        again.close()
        time.sleep(0.1)
    assert admitted


def test_the_import_progress_is_served_while_strangers_hold_every_stream(morvane):
    srv = morvane({"server.http.max_event_streams": 4})
    strangers = open_streams(srv, "127.0.0.2", 4)
    try:
        assert [first_line(s) for s in strangers] == [b"HTTP/1.1 200 OK "] * 4
        [refused] = open_streams(srv, "127.0.0.4", 1)
        assert first_line(refused) == b"HTTP/1.1 429 Too Many Requests "
        refused.close()
        session = requests.Session()
        r = session.post(srv.url + "/devices/import", headers=srv.auth(),
                         files={"file": ("devices.csv", csv_bytes(many(2000)), "text/csv")})
        assert r.status_code == 200, r.text
        stream = session.get(srv.url + r.json()["url"], stream=True, timeout=(5, 60))
        assert stream.status_code == 200, stream.text
        events, _ = read_events(sse_lines(stream), until_current=2000)
        stream.close()
        assert events and events[-1]["current"] == events[-1]["total"] == 2000
        # Any other stream is still refused.
        [other] = open_streams(srv, "127.0.0.1", 1, "other")
        assert first_line(other) == b"HTTP/1.1 429 Too Many Requests "
        other.close()
    finally:
        for s in strangers:
            s.close()

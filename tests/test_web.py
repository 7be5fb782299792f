"""The web engine inside the real program: routing replies, the request log, profiling access."""
import http.client
import json
import os
import re
import signal
import struct
import subprocess
import threading
import time

import pytest
import requests

import harness

UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
NO_ROUTE = "来到了无人的荒漠"


def request_lines(server, path):
    return [l for l in server.log_lines() if l.get("path") == path]


def wait_count(server, path, count, timeout=5):
    """The request lines of `path` once there are `count` of them (and no more come)."""
    deadline = time.time() + timeout
    while time.time() < deadline and len(request_lines(server, path)) < count:
        time.sleep(0.05)
    time.sleep(0.2)
    return request_lines(server, path)


@pytest.mark.parametrize("access_ips,headers,status,body", [
    ([], {}, 400, {"msg": "127.0.0.1 无权访问"}),
    (["10.9.8.7"], {"X-Forwarded-For": "10.9.8.7", "X-Real-IP": "10.9.8.7"}, 400,
     {"msg": "127.0.0.1 无权访问"}),
    (["127.0.0.1"], {}, 200, None),
])
def test_debug_routes_admit_only_listed_peer_addresses(morvane, access_ips, headers, status, body):
    srv = morvane({"server.http.pprof.enabled": True, "server.http.pprof.access_ips": access_ips})
    for path in ("/debug/vars", "/debug/pprof/cmdline"):
        r = requests.get(srv.url + path, headers=headers)
        assert r.status_code == status, path
        if body is not None:
            assert r.json() == body
    if status == 200:
        variables = requests.get(srv.url + "/debug/vars").json()
        assert variables["version"] == requests.get(srv.url + "/health").json()["version"]


def test_heap_profile_covers_a_window_of_allocations(morvane):
    srv = morvane({"server.http.pprof.enabled": True, "server.http.pprof.access_ips": ["127.0.0.1"]})
    linked = subprocess.run(["ldd", harness.BINARY], capture_output=True, text=True).stdout
    if "libtcmalloc" not in linked:  # a sanitizer build keeps the sanitizer's allocator
        r = requests.get(srv.url + "/debug/pprof/heap?seconds=1")
        assert r.status_code == 501 and "tcmalloc" in r.text
        return
    assert requests.get(srv.url + "/debug/pprof/heap?seconds=10").status_code == 400
    r = requests.get(srv.url + "/debug/pprof/heap?seconds=1")
    assert r.status_code == 200
    assert r.content.startswith(b"heap profile: "), r.content[:80]
    assert b"MAPPED_LIBRARIES" in r.content  # the maps that let pprof name the addresses


def test_the_profile_link_of_the_index_and_a_bare_profile_answer_a_cpu_profile(morvane):
    srv = morvane({"server.http.pprof.enabled": True, "server.http.pprof.access_ips": ["127.0.0.1"]})
    index = srv.url + "/debug/pprof/"
    (link,) = re.findall(r'href="(profile[^"]*)"', requests.get(index).text)
    # A profile that names no window gets one that completes within the write time-out.
    for path in (link, "profile"):
        r = requests.get(index + path)
        assert r.status_code == 200, (path, r.text)
        # A gperftools CPU profile opens with the header words 0, 3 (header size), 0 (version).
        assert struct.unpack("<QQQ", r.content[:24]) == (0, 3, 0), (path, r.content[:24])


def test_a_profile_cut_short_by_shut_down_is_an_error_not_an_empty_profile(morvane):
    srv = morvane({"server.http.pprof.enabled": True, "server.http.pprof.access_ips": ["127.0.0.1"]})
    got = {}

    def profile():
        try:
            r = requests.get(srv.url + "/debug/pprof/profile?seconds=9", timeout=30)
            got["reply"] = (r.status_code, r.content)
        except requests.exceptions.RequestException as e:
            got["reply"] = e

    # A second profile is refused while the first one's window runs: then the stop comes. (Had
    # the second one come first, the first is refused instead, and is asked for again.)
    for _ in range(10):
        got.clear()
        asking = threading.Thread(target=profile)
        asking.start()
        time.sleep(0.3)
        if requests.get(srv.url + "/debug/pprof/profile?seconds=1").status_code == 500:
            break
        asking.join()
    assert "reply" not in got, got
    assert srv.stop(signal.SIGTERM, timeout=30) == 0
    asking.join()
    assert isinstance(got.get("reply"), tuple), got
    status, body = got["reply"]
    assert status == 503 and b"stopping" in body, got


def test_debug_routes_are_absent_when_profiling_is_off(server):
    r = requests.get(server.url + "/debug/vars")
    assert r.status_code == 404 and r.json() == NO_ROUTE


def test_request_log_line_has_its_fields_in_order(server):
    r = requests.put(server.url + "/VIID/Faces?a=1", headers={"User-Identify": "34020000001190000001"})
    assert r.status_code == 404
    assert r.json() == NO_ROUTE
    (line,) = wait_count(server, "/VIID/Faces", 1)
    assert list(line) == ["level", "ts", "msg", "serviceID", "serviceVersion", "uid", "method",
                          "path", "query", "remoteaddr", "statuscode", "since", "trace_id",
                          "deviceID"]
    assert line["level"] == "warn" and line["msg"] == "Bad"
    assert line["uid"] is None
    assert (line["method"], line["query"], line["remoteaddr"]) == ("PUT", "a=1", "127.0.0.1")
    assert line["statuscode"] == 404 and isinstance(line["since"], int)
    assert UUID4.match(line["trace_id"])
    assert line["deviceID"] == "34020000001190000001"


def test_repeated_bad_lines_are_sampled_within_a_second(server):
    session = requests.Session()
    for count, written in ((7, 5), (10, 6)):
        path = "/nothing-{}".format(count)
        started = time.time()
        for _ in range(count):
            assert session.get(server.url + path).status_code == 404
        assert time.time() - started < 0.9, "requests too slow to share one sampling second"
        assert len(wait_count(server, path, written)) == written
        time.sleep(1.1)  # the next batch opens a new second


def test_health_root_and_console_files(server):
    www = os.path.join(str(server.dir), "www")
    os.makedirs(os.path.join(www, "js"), exist_ok=True)
    with open(os.path.join(www, "index.html"), "w") as f:
        f.write("<h1>console</h1>")

    health = requests.get(server.url + "/health")
    assert health.status_code == 200
    doc = health.json()
    assert list(doc) == ["version", "git_branch", "git_hash", "start_at", "company"]
    assert doc["company"] == "qv" and doc["version"].startswith("v")
    assert re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$", doc["start_at"])

    root = requests.get(server.url + "/", allow_redirects=False)
    assert root.status_code == 308 and root.headers["Location"] == "/admin/"
    bare = requests.get(server.url + "/admin", allow_redirects=False)
    assert bare.status_code == 301 and bare.headers["Location"] == "/admin/"
    page = requests.get(server.url + "/admin/")
    assert page.status_code == 200 and page.text == "<h1>console</h1>"
    assert page.headers["Content-Type"].startswith("text/html")
    missing = requests.get(server.url + "/admin/js/none.js")
    assert missing.status_code == 404 and missing.json() == NO_ROUTE

    # Raw paths: the client must not clean the dots away before they reach the server.
    for raw in ("/admin/../configs/config.toml", "/admin/%2e%2e/configs/config.toml"):
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=5)
        conn.request("GET", raw)
        reply = conn.getresponse()
        text = reply.read().decode("utf-8", "replace")
        conn.close()
        assert reply.status == 400, raw
        assert "jwt_secret" not in text

    # None of these is logged: /health comes before the log layer, /admin is skipped.
    time.sleep(0.2)
    paths = {l.get("path") for l in server.log_lines()}
    assert not paths & {"/health", "/admin", "/admin/", "/admin/js/none.js"}


def test_head_answers_the_heads_of_get(server):
    www = os.path.join(str(server.dir), "www")
    os.makedirs(os.path.join(www, "js"), exist_ok=True)
    with open(os.path.join(www, "index.html"), "w") as f:
        f.write("<h1>console</h1>" * 40)
    with open(os.path.join(www, "js", "app.js"), "w") as f:
        f.write("run();")

    def head_of(method, path):
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=5)
        conn.request(method, path)
        reply = conn.getresponse()
        body = reply.read()
        conn.close()
        return reply.status, sorted(reply.getheaders()), body

    # A stored image too, and one that is not there.
    images = str(server.config["gat1400"]["prefix_dir"])
    os.makedirs(os.path.join(images, "pictures"), exist_ok=True)
    with open(os.path.join(images, "pictures", "p.jpg"), "wb") as f:
        f.write(os.urandom(70000))
    image_route = "/" + images.lstrip("/") + "/pictures/"

    for path in ("/admin/", "/admin/index.html", "/admin/js/app.js", "/admin/js/none.js",
                 "/admin/js", image_route + "p.jpg", image_route + "none.jpg"):
        status, headers, body = head_of("GET", path)
        assert (status, headers) == head_of("HEAD", path)[:2], path
        assert head_of("HEAD", path)[2] == b"", path
        if status == 200:
            assert ("Content-Length", str(len(body))) in headers, (path, headers)


def test_empty_lists_of_the_standards_replies_are_arrays(server):
    """On a server with nothing stored, every list of a standard reply (and of the console's
    management lists) is [] rather than null."""
    h = server.auth()
    cases = [
        ("GET", "/VIID/APEs", ["APEListObject", "APEObject"]),
        ("GET", "/VIID/APSs", ["APSListObject", "APSObject"]),
        ("GET", "/VIID/Tollgates", ["TollgateListObject", "TollgateObject"]),
        ("GET", "/VIID/Faces", ["FaceListObject", "FaceObject"]),
        ("GET", "/VIID/Persons", ["PersonListObject", "PersonObject"]),
        ("GET", "/VIID/MotorVehicles", ["MotorVehicleListObject", "MotorVehicleObject"]),
        ("GET", "/VIID/NonMotorVehicles", ["NonMotorVehicleListObject", "NonMotorVehicleObject"]),
        ("GET", "/VIID/Subscribes", ["SubscribeObject"]),
        ("GET", "/notifications", ["items"]),
        ("GET", "/dispositions", ["items"]),
    ]
    for method, path, keys in cases:
        r = requests.request(method, server.url + path, headers=h)
        assert r.status_code == 200, (path, r.text)
        value = r.json()
        for key in keys:
            value = value[key]
        assert value == [], (path, r.text)


def test_image_folder_paths_are_not_logged(server):
    folder = server.config["gat1400"]["prefix_dir"]
    assert requests.get(server.url + folder + "/x.jpg").status_code == 404
    assert requests.get(server.url + "/logged-probe").status_code == 404
    wait_count(server, "/logged-probe", 1)
    assert request_lines(server, folder + "/x.jpg") == []


def test_debug_mode_logs_body_excerpts_without_secrets(morvane):
    srv = morvane({"server.debug": True})
    secret = "Hunter2-Very-Secret"
    body = json.dumps({"username": "admin", "password": secret})
    r = requests.post(srv.url + "/nothing-login", data=body,
                      headers={"Content-Type": "application/json"})
    assert r.status_code == 404
    (line,) = wait_count(srv, "/nothing-login", 1)
    keys = list(line)
    assert keys[keys.index("trace_id") + 1:] == ["request_body", "response_body", "deviceID"]
    assert line["request_body"] == '{"username": "admin", "password": "***"}'
    assert line["response_body"] == json.dumps(NO_ROUTE, ensure_ascii=False)
    srv.stop()
    assert secret not in srv.log_text() + srv.stdout() + srv.stderr()

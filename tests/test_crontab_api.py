"""The console's task operations under /ext, behind the bearer-token check."""
import requests


def test_task_routes_need_a_token(server):
    for method, path in (("GET", "/ext/crontab"), ("POST", "/ext/crontab/reload"),
                         ("DELETE", "/ext/crontab/CleanFace")):
        r = requests.request(method, server.url + path)
        assert r.status_code == 401
        body = r.json()
        assert body["reason"] == "ErrUnauthorizedToken" and body["msg"] == "身份验证失败"


def test_task_operations_table(server):
    h = server.auth()
    listing = requests.get(server.url + "/ext/crontab", headers=h)
    assert listing.status_code == 200
    assert listing.text.startswith('{\n    "items": [')
    tasks = {t["key"]: t for t in listing.json()["items"]}
    assert "CleanFace" in tasks and set(tasks["CleanFace"]["Record"]) >= {
        "last_time_at", "next_time_at", "count", "result", "id"}

    cases = [
        ("POST", "/ext/crontab/NoSuchTask/exec", 400, {"msg": "任务不存在"}),
        ("DELETE", "/ext/crontab/NoSuchTask", 400, {"msg": "任务不存在"}),
        ("POST", "/ext/crontab/NoSuchTask", 400, {"msg": "任务不存在"}),
        ("DELETE", "/ext/crontab/CleanFace", 200, {"key": "CleanFace"}),
        ("DELETE", "/ext/crontab/CleanFace", 200, {"key": "CleanFace"}),  # stop twice
        ("POST", "/ext/crontab/reload", 200, {"msg": "ok"}),
    ]
    for method, path, status, body in cases:
        r = requests.request(method, server.url + path, headers=h)
        assert (r.status_code, r.json()) == (status, body), (method, path, r.text)

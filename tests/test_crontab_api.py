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


def test_exec_runs_the_task_once_and_counts_it(server):
    h = server.auth()

    def clean_vcode():
        tasks = {t["key"]: t for t in requests.get(server.url + "/ext/crontab", headers=h)
                 .json()["items"]}
        return tasks["CleanVcode"]["Record"]

    for _ in range(2):
        assert requests.post(server.url + "/captcha", json={"username": "admin"}).status_code == 200
    old, young = (int(row[0]) for row in server.db_rows("SELECT id FROM vcodes ORDER BY id"))
    # The shipped task removes captchas created 10 minutes ago or earlier.
    server.db_rows("UPDATE vcodes SET created_at = '2000-01-01 00:00:00' WHERE id = %d" % old)
    before = clean_vcode()["count"]
    r = requests.post(server.url + "/ext/crontab/CleanVcode/exec", headers=h)
    assert (r.status_code, r.json()) == (200, {"key": "CleanVcode"})
    record = clean_vcode()
    assert (record["count"], record["result"]) == (before + 1, "OK")
    assert server.db_rows("SELECT id FROM vcodes") == [[str(young)]]

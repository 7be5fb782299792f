"""Console accounts: the default administrator, captchas, login with lock-out, password change."""
import ctypes
import hashlib
import json
import os
import time

import pytest
import requests

from harness import ADMIN_PASSWORD, to_toml

_libcrypt = ctypes.CDLL("libcrypt.so.1")
_libcrypt.crypt.restype = ctypes.c_char_p
_libcrypt.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]

ADMIN_ID = 222
WRONG = ("ErrNameOrPasswd", "用户名或密码错误")


def digest(typed):
    return hashlib.sha256(typed.encode()).hexdigest()


def bcrypt_matches(stored, password):
    out = _libcrypt.crypt(password.encode(), stored.encode())
    return out is not None and out.decode() == stored


def new_captcha(srv, username="admin"):
    """A fresh captcha: its ID and the answer read from the server's database."""
    r = requests.post(srv.url + "/captcha", json={"username": username})
    assert r.status_code == 200, r.text
    cid = r.json()["captcha_id"]
    return cid, srv.db_rows("SELECT answer FROM vcodes WHERE id = {}".format(cid))[0][0]


def login(srv, typed, username="admin", captcha=None, mac=""):
    cid, answer = captcha if captcha is not None else new_captcha(srv)
    return requests.post(srv.url + "/login", json={
        "username": username, "password": digest(typed), "captcha": answer,
        "captcha_id": cid, "mac": mac})


def refusal(r):
    assert r.status_code == 400, r.text
    return r.json()["reason"], r.json()["msg"]


def admin_row(srv):
    """password_attempts, last_login_info (decoded) and the password hash of the administrator."""
    (attempts, info, password), = srv.db_rows(
        "SELECT password_attempts, last_login_info, password FROM users WHERE id = {}"
        .format(ADMIN_ID))
    return int(attempts), json.loads(info), password


def unlock(srv):
    srv.db_rows("UPDATE users SET last_login_info = '{\"limited_at\": 1}' WHERE id = %d" % ADMIN_ID)


def local_time(unix):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(unix))


def wait_for(predicate, timeout=5):
    deadline = time.time() + timeout
    while not predicate():
        assert time.time() < deadline, "condition not reached in time"
        time.sleep(0.05)


def test_administrator_keeps_the_hash_made_at_first_start(morvane):
    srv = morvane()
    rows = srv.db_rows("SELECT id, username, name, enabled, password FROM users")
    assert len(rows) == 1
    uid, username, name, enabled, stored = rows[0]
    assert (int(uid), username, name) == (ADMIN_ID, "admin", "系统管理员")
    assert enabled in ("1", "t")
    assert stored.startswith("$2b$06$") and len(stored) == 60
    assert bcrypt_matches(stored, digest(ADMIN_PASSWORD))

    srv.stop()
    srv.config["default_user"]["password"] = "Changed#Later9"
    with open(os.path.join(str(srv.dir), "configs", "config.toml"), "w") as f:
        f.write(to_toml(srv.config))
    srv.start()
    assert srv.db_rows("SELECT password FROM users")[0][0] == stored
    assert refusal(login(srv, "Changed#Later9")) == WRONG
    assert login(srv, ADMIN_PASSWORD).status_code == 200


def test_captcha_is_refused_unknown_used_or_expired_and_serves_one_guess(server):
    r = requests.post(server.url + "/captcha", json={"username": "someone"})
    body = r.json()
    assert set(body) == {"captcha_id", "base64", "expired"} and body["expired"] == 300
    assert body["base64"].startswith("data:image/png;base64,")
    (remark, ip, key, used), = server.db_rows(
        "SELECT remark, ip, key, used_at FROM vcodes WHERE id = %d" % body["captcha_id"])
    assert (remark, ip, key, used) == ("登录", "127.0.0.1", "someone", "")

    unknown = (987654, "1")
    assert refusal(login(server, ADMIN_PASSWORD, captcha=unknown)) == \
        ("ErrCaptchaWrong", "验证码不存在")

    cid, answer = new_captcha(server)
    wrong_answer = str(int(answer) + 1)
    assert refusal(login(server, ADMIN_PASSWORD, captcha=(cid, wrong_answer))) == \
        ("ErrCaptchaWrong", "验证码错误")
    # The wrong guess used the captcha up: the right answer comes too late.
    assert refusal(login(server, ADMIN_PASSWORD, captcha=(cid, answer))) == \
        ("ErrCaptchaWrong", "验证码已被使用")

    cid, answer = new_captcha(server)
    assert refusal(login(server, "Wrong#Pass1", username="nobody", captcha=(cid, answer))) == WRONG
    assert refusal(login(server, ADMIN_PASSWORD, captcha=(cid, answer))) == \
        ("ErrCaptchaWrong", "验证码已被使用")
    assert server.db_rows("SELECT key FROM vcodes WHERE id = %d" % cid) == [["nobody"]]

    cid, answer = new_captcha(server)
    server.db_rows("UPDATE vcodes SET expires_at = '2000-01-01 00:00:00.000000Z' "
                   "WHERE id = %d" % cid)
    assert refusal(login(server, ADMIN_PASSWORD, captcha=(cid, answer))) == \
        ("ErrCaptchaWrong", "验证码已过期")


def test_login_without_captcha_id_uses_no_captcha(server):
    new_captcha(server)
    r = requests.post(server.url + "/login", json={"username": "admin",
                                                   "password": digest(ADMIN_PASSWORD)})
    assert refusal(r) == ("ErrBadRequest", "验证码不能为空")
    assert server.db_rows("SELECT COUNT(*) FROM vcodes WHERE used_at IS NOT NULL") == [["0"]]


def test_wrong_passwords_lock_five_then_thirty_minutes_then_a_day(server):
    locks = []
    for n in range(1, 7):
        before = int(time.time())
        assert refusal(login(server, "Wrong#Pass1")) == WRONG
        attempts, info, _ = admin_row(server)
        assert attempts == n
        locks.append(info["limited_at"] - before)
        if n == 3:
            # Locked: the right password is refused with the lock end and not counted.
            reason, msg = refusal(login(server, ADMIN_PASSWORD))
            assert (reason, msg) == ("ErrAccountDisabled",
                                     "账号已锁定至 " + local_time(info["limited_at"]))
            assert admin_row(server)[0] == 3
        if n >= 3:
            unlock(server)  # instead of waiting the lock out
    for got, want in zip(locks, [0, 0, 300, 1800, 86400, 86400]):
        assert want <= got <= want + 2, locks

    r = login(server, ADMIN_PASSWORD, mac="aa:bb:cc:dd:ee:ff")
    assert r.status_code == 200, r.text
    today = time.strftime("%Y-%m-%d")
    expected = {"ip": "127.0.0.1", "mac": "aa:bb:cc:dd:ee:ff", "limited_at": 0, "time": today}
    wait_for(lambda: admin_row(server)[:2] == (0, expected))


def test_login_token_passes_the_bearer_check(server):
    before = int(time.time())
    r = login(server, ADMIN_PASSWORD)
    assert r.status_code == 200, r.text
    body = r.json()
    assert body["user"] == {"id": ADMIN_ID, "username": "admin", "rgroup_id": 0,
                            "name": "系统管理员"}
    assert body["reset_password"] is False
    assert before + 7200 <= body["expires"] <= int(time.time()) + 7200
    ok = requests.get(server.url + "/ext/crontab",
                      headers={"Authorization": "Bearer " + body["token"]})
    assert ok.status_code == 200
    forged = body["token"][:-2] + ("AA" if not body["token"].endswith("AA") else "BB")
    assert requests.get(server.url + "/ext/crontab",
                        headers={"Authorization": "Bearer " + forged}).status_code == 401

    # First-login data set from outside: the console is asked to have the password changed.
    server.db_rows("UPDATE users SET first_login_info = "
                   "'{\"reset_pw\": true, \"time\": \"2024-05-01T08:00:00+08:00\"}'")
    r = login(server, ADMIN_PASSWORD)
    assert r.status_code == 200 and r.json()["reset_password"] is True, r.text


@pytest.mark.parametrize("debug", [True, False])
def test_fixed_captcha_answer_only_in_debug_mode(morvane, debug):
    srv = morvane({"server.debug": debug})
    before = int(time.time())
    r = login(srv, ADMIN_PASSWORD, captcha=(987654, "vkzq"))
    if debug:
        assert r.status_code == 200, r.text
        assert before + 120 * 3600 <= r.json()["expires"] <= int(time.time()) + 120 * 3600
    else:
        assert refusal(r) == ("ErrCaptchaWrong", "验证码不存在")


def test_password_change_rules(morvane):
    srv = morvane({"server.debug": True})  # error replies carry their details
    url = srv.url + "/users/admin/reset-password"
    new = digest("New#Secret77")

    r = requests.put(url, json={"password": "", "new_password": "1234567"})
    assert refusal(r) == ("ErrBadRequest", "请求参数有误")
    assert sorted(r.json()["details"]) == ["new_password 长度不能小于8", "password 不能为空"]
    r = requests.put(url, json={"password": digest(ADMIN_PASSWORD), "new_password": "bluehorse77"})
    assert refusal(r) == ("ErrBadRequest", "密码过于简单")
    r = requests.put(srv.url + "/users/nobody/reset-password",
                     json={"password": digest(ADMIN_PASSWORD), "new_password": new})
    assert refusal(r) == ("ErrNotFound", "资源未找到") and r.json()["details"] == ["用户不存在"]

    # Wrong current passwords neither count nor lock: anyone can send them, with no captcha.
    # The address that sends them is throttled instead, after five within ten minutes (the
    # unknown user above was the first).
    for n in (2, 3, 4, 5):
        r = requests.put(url, json={"password": digest("Wrong#Pass1"), "new_password": new})
        assert refusal(r) == WRONG, n
        attempts, info, _ = admin_row(srv)
        assert (attempts, info.get("limited_at", 0)) == (0, 0)
    r = requests.put(url, json={"password": digest(ADMIN_PASSWORD), "new_password": new})
    assert refusal(r) == ("ErrLoginLimiter", "触发登录限制")
    assert login(srv, ADMIN_PASSWORD).status_code == 200


def test_password_change_stores_the_new_hash(morvane):
    srv = morvane({"server.debug": True})
    url = srv.url + "/users/admin/reset-password"
    new = digest("New#Secret77")
    r = requests.put(url, json={"password": digest(ADMIN_PASSWORD), "new_password": new})
    assert r.status_code == 200 and r.json() == {"username": "admin"}
    attempts, info, stored = admin_row(srv)
    assert (attempts, info["limited_at"]) == (0, 0)
    assert stored.startswith("$2b$06$") and bcrypt_matches(stored, new)
    assert refusal(login(srv, ADMIN_PASSWORD)) == WRONG
    assert login(srv, "New#Secret77").status_code == 200


def test_verify_username(server):
    cases = [("?username=admin", {"username": "admin", "exist": True}),
             ("?username=nobody", {"username": "nobody", "exist": False}),
             ("", {"username": "", "exist": False})]
    for query, body in cases:
        r = requests.get(server.url + "/users/verify" + query)
        assert (r.status_code, r.json()) == (200, body), query

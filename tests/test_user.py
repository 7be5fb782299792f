"""Console accounts: the default administrator, captchas, login with lock-out, password change.

Requests that must come from another client address bind their socket to another loopback
address (127.0.0.2, ...), which Linux accepts as a source."""
import ctypes
import hashlib
import json
import os
import threading
import time

import pytest
import requests
import requests.adapters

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


class _SourceAdapter(requests.adapters.HTTPAdapter):
    def __init__(self, address):
        self.address = address
        super().__init__()

    def init_poolmanager(self, *args, **kwargs):
        kwargs["source_address"] = (self.address, 0)
        super().init_poolmanager(*args, **kwargs)


def client_at(address):
    """A requests session whose connections come from `address`."""
    session = requests.Session()
    session.mount("http://", _SourceAdapter(address))
    return session


def new_captcha(srv, username="admin", via=requests):
    """A fresh captcha: its ID and the answer read from the server's database."""
    r = via.post(srv.url + "/captcha", json={"username": username})
    assert r.status_code == 200, r.text
    cid = r.json()["captcha_id"]
    return cid, srv.db_rows("SELECT answer FROM vcodes WHERE id = {}".format(cid))[0][0]


def login(srv, typed, username="admin", captcha=None, mac="", via=requests):
    cid, answer = captcha if captcha is not None else new_captcha(srv, via=via)
    return via.post(srv.url + "/login", json={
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


def test_a_stranger_locks_the_account_at_his_own_address_only(server):
    """Blind captcha guesses and wrong passwords from 127.0.0.2: the guesses are refused without
    counting, the third wrong password locks admin there for 5 minutes, and the owner logs in
    from 127.0.0.1 all the same. Nothing is stored on the account."""
    stranger, owner = client_at("127.0.0.2"), requests
    locked = ("ErrAccountDisabled", "账号已锁定至 ")
    steps = [
        # (client, password typed, captcha answer: None reads the right one, expected refusal)
        *[(stranger, "Wrong#Pass1", "blind", ("ErrCaptchaWrong", "验证码错误"))] * 5,
        (stranger, "Wrong#Pass1", None, WRONG),
        (stranger, "Wrong#Pass1", None, WRONG),
        (stranger, "Wrong#Pass1", None, WRONG),
        (stranger, ADMIN_PASSWORD, None, locked),
        (stranger, ADMIN_PASSWORD, None, locked),  # refused before the password, not counted
        (owner, ADMIN_PASSWORD, None, None),
    ]
    for i, (via, typed, guess, want) in enumerate(steps):
        cid, answer = new_captcha(server, via=via)
        if guess == "blind":
            answer = "0" if answer != "0" else "1"  # a guess that misses
        before = int(time.time())
        r = login(server, typed, captcha=(cid, answer), via=via)
        if want is None:
            assert r.status_code == 200, (i, r.text)
        elif want == locked:
            reason, msg = refusal(r)
            assert (reason, msg[:len(locked[1])]) == locked, (i, r.text)
            # Five minutes from the third wrong password, as the message shows it.
            end = time.mktime(time.strptime(msg[len(locked[1]):], "%Y-%m-%d %H:%M:%S"))
            assert before + 300 - 10 <= end <= before + 300 + 1, (i, msg)
        else:
            assert refusal(r) == want, i

    today = time.strftime("%Y-%m-%d")
    expected = {"ip": "127.0.0.1", "mac": "", "limited_at": 0, "time": today}
    wait_for(lambda: admin_row(server)[:2] == (0, expected))
    # The stranger's lock holds for the password change too; the owner's change passes.
    url = server.url + "/users/admin/reset-password"
    body = {"password": digest(ADMIN_PASSWORD), "new_password": digest("New#Secret77")}
    assert refusal(stranger.put(url, json=body))[0] == "ErrAccountDisabled"
    assert owner.put(url, json=body).status_code == 200


def test_a_login_records_the_client_and_clears_its_count(server):
    for _ in range(2):
        assert refusal(login(server, "Wrong#Pass1")) == WRONG
    r = login(server, ADMIN_PASSWORD, mac="aa:bb:cc:dd:ee:ff")
    assert r.status_code == 200, r.text
    today = time.strftime("%Y-%m-%d")
    expected = {"ip": "127.0.0.1", "mac": "aa:bb:cc:dd:ee:ff", "limited_at": 0, "time": today}
    wait_for(lambda: admin_row(server)[:2] == (0, expected))
    # Two more wrong passwords lock nothing: the count started again.
    for _ in range(2):
        assert refusal(login(server, "Wrong#Pass1")) == WRONG
    assert login(server, ADMIN_PASSWORD).status_code == 200


# The captchas one address may ask for at once; they come back at one a second.
CAPTCHA_BURST = 60


def test_captchas_are_limited_per_address(server):
    """One address floods the captcha from several connections until it is refused. However
    slow the server is, the captchas it gave lie between its burst and the burst plus one for
    each second the flood lasted (the rate at which they come back): the count is checked
    against the window the flood took, not the machine's speed."""
    allowed, refused = [], []
    lock, stop = threading.Lock(), threading.Event()

    def flood():
        session = client_at("127.0.0.3")
        while not stop.is_set():
            r = session.post(server.url + "/captcha", json={"username": ""}, timeout=120)
            with lock:
                if r.status_code == 200:
                    allowed.append(r.json()["captcha_id"])
                    if len(allowed) >= 10 * CAPTCHA_BURST:
                        stop.set()  # no limit, or one this flood cannot outpace: fails below
                else:
                    refused.append(refusal(r))
                    stop.set()

    started = time.monotonic()
    workers = [threading.Thread(target=flood) for _ in range(8)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    window = time.monotonic() - started
    assert refused and set(refused) == {("ErrLoginLimiter", "触发登录限制")}, refused
    assert CAPTCHA_BURST <= len(allowed) <= CAPTCHA_BURST + window + 1, (len(allowed), window)
    # Another address is not limited; refused captchas were never stored.
    assert requests.post(server.url + "/captcha", json={"username": ""}).status_code == 200
    assert server.db_rows("SELECT COUNT(*) FROM vcodes") == [[str(len(allowed) + 1)]]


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

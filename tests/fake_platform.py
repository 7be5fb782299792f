"""A fake upper platform for the black-box tests: a small HTTP server on a loopback port.

It speaks the standard's system replies: "/VIID/System/Register" and
"/VIID/System/UnRegister" answer a digest challenge (MD5, qop "auth") first and accept only
the configured user and password (or, set `silent`, record the authorized request and never
answer it); "/VIID/System/Keepalive" answers without one. Any other
POST is taken as a notification delivered to a receive address, answered by default with the
standard's status list naming each notification. Every request is recorded, and so is every
notification the platform confirmed; what each receive address answers, and how soon, can be
changed while it runs.
"""
import hashlib
import http.server
import json
import re
import secrets
import threading
import time

OK_STATUS = {"ResponseStatusObject": {"Id": "", "StatusCode": 0, "StatusString": "",
                                      "RequestURL": "", "LocalTime": ""}}

DIGEST_PATHS = ("/VIID/System/Register", "/VIID/System/UnRegister")


def _md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def _digest_params(header):
    return {m.group(1): m.group(2) if m.group(2) is not None else m.group(3)
            for m in re.finditer(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', header)}


class Answer:
    """How one receive address answers: `status` and `doc` (None: the standard status list
    confirming every notification), after `delay` seconds; `silent` takes the connection and
    never answers; the first `refuse` notifications are refused with StatusCode 1."""

    def __init__(self, status=200, doc=None, delay=0.0, silent=False, refuse=0):
        self.status, self.doc, self.delay, self.silent = status, doc, delay, silent
        self.refuse = refuse


def _confirmation(notifications):
    return {"ResponseStatusListObject": {"ResponseStatusObject": [
        {"Id": n.get("NotificationID", ""), "StatusCode": 0, "StatusString": "",
         "RequestURL": "", "LocalTime": ""} for n in notifications]}}


def _notifications_of(body):
    try:
        doc = json.loads(body)
        return doc["SubscribeNotificationListObject"]["SubscribeNotificationObject"]
    except (ValueError, KeyError, TypeError):
        return []


class Request:
    def __init__(self, method, path, headers, body, at):
        self.method, self.path, self.headers, self.body, self.at = method, path, headers, body, at

    def json(self):
        return json.loads(self.body)


class FakeUpperPlatform:
    def __init__(self, platform_id="34020000002000000001", user="upper", password="Upper#Pass1"):
        self.id, self.user, self.password = platform_id, user, password
        self.realm = platform_id
        self._lock = threading.Lock()
        self._requests = []
        self._nonces = set()
        self.keepalive_status = 200       # 401 makes keepalives fail
        self._answers = {}                # receive path -> Answer
        self._confirmed = {}              # receive path -> NotificationIDs confirmed, in order
        platform = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                platform._serve(self, body)

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        with self._lock:
            self._answers.clear()
        self._server.shutdown()
        self._server.server_close()

    def url(self, path="/notify"):
        return "http://127.0.0.1:{}{}".format(self.port, path)

    # What arrived.
    def requests(self, path=None):
        with self._lock:
            return [r for r in self._requests if path is None or r.path == path]

    def count(self, path):
        return len(self.requests(path))

    def notifications(self, path="/notify"):
        """The notification objects posted to `path`, in order of arrival."""
        out = []
        for r in self.requests(path):
            out += r.json()["SubscribeNotificationListObject"]["SubscribeNotificationObject"]
        return out

    def answer(self, path, **how):
        """Sets how `path` answers from now on (see Answer); no arguments: the default."""
        with self._lock:
            self._answers[path] = Answer(**how)

    def confirmed(self, path):
        """The NotificationIDs that `path` confirmed with StatusCode 0, in order."""
        with self._lock:
            return list(self._confirmed.get(path, []))

    def wait_for(self, predicate, timeout=15.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return True
            time.sleep(0.05)
        return predicate()

    # Serving.
    def _reply(self, handler, status, doc=None, headers=()):
        data = b"" if doc is None else (doc if isinstance(doc, bytes) else json.dumps(doc).encode())
        handler.send_response(status)
        for name, value in headers:
            handler.send_header(name, value)
        handler.send_header("Content-Type", "application/json")
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)

    def _authorized(self, handler):
        header = handler.headers.get("Authorization", "")
        if not header.startswith("Digest "):
            return False
        p = _digest_params(header[7:])
        with self._lock:
            if p.get("nonce") not in self._nonces:
                return False
        ha1 = _md5("{}:{}:{}".format(self.user, self.realm, self.password))
        ha2 = _md5("{}:{}".format(handler.command, p.get("uri", "")))
        want = _md5(":".join([ha1, p.get("nonce", ""), p.get("nc", ""), p.get("cnonce", ""),
                              p.get("qop", ""), ha2]))
        return p.get("username") == self.user and p.get("response") == want

    def _serve(self, handler, body):
        path = handler.path.split("?")[0]
        if path in DIGEST_PATHS and not self._authorized(handler):
            nonce = secrets.token_hex(16)
            with self._lock:
                self._nonces.add(nonce)
            challenge = 'Digest realm="{}", nonce="{}", opaque="{}", algorithm=MD5, qop="auth"'.format(
                self.realm, nonce, "op")
            return self._reply(handler, 401, b"401 Unauthorized\n",
                               [("WWW-Authenticate", challenge)])
        with self._lock:
            self._requests.append(Request(handler.command, path, dict(handler.headers),
                                          body.decode("utf-8", "replace"), time.time()))
        with self._lock:
            how = self._answers.get(path)
        if path in DIGEST_PATHS and not (how is not None and how.silent):
            return self._reply(handler, 200, OK_STATUS)
        if path == "/VIID/System/Keepalive":
            return self._reply(handler, self.keepalive_status, OK_STATUS)
        if how is not None and how.silent:
            time.sleep(30)
            return
        if how is not None and how.delay:
            time.sleep(how.delay)
        with self._lock:
            refuse = how is not None and how.refuse > 0
            if refuse:
                how.refuse -= 1
        if refuse:
            return self._reply(handler, 200, {"ResponseStatusObject": [
                {"Id": "", "StatusCode": 1, "StatusString": "busy"}]})
        status, doc = (how.status, how.doc) if how is not None else (200, None)
        notifications = _notifications_of(body)
        if doc is None:
            doc = _confirmation(notifications)
            if 200 <= status < 300:
                with self._lock:
                    self._confirmed.setdefault(path, []).extend(
                        n.get("NotificationID", "") for n in notifications)
        return self._reply(handler, status, doc)

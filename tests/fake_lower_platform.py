"""A fake lower platform for the black-box tests: a small HTTP server on a loopback port that
answers what this server asks a lower platform ("/VIID/APEs", "/VIID/Subscribes",
"/VIID/Dispositions"), records every request, and talks to the server under test like a real
one: it registers with digest, keeps alive and posts notifications and alarms.
"""
import http.server
import json
import threading
import urllib.parse

import requests
from requests.auth import HTTPDigestAuth

OK_LIST = {"ResponseStatusListObject": {"ResponseStatusObject": [
    {"Id": "", "StatusCode": 0, "StatusString": "", "RequestURL": "", "LocalTime": ""}]}}


class Received:
    def __init__(self, method, path, query, headers, body):
        self.method, self.path, self.headers, self.body = method, path, headers, body
        self.raw_query = query
        self.query = urllib.parse.parse_qs(query, keep_blank_values=True)

    def json(self):
        return json.loads(self.body)


class FakeLowerPlatform:
    def __init__(self, platform_id, password):
        self.id, self.password = platform_id, password
        self.devices = []
        self._lock = threading.Lock()
        self._requests = []
        self._replies = {}  # (method, path) -> (status, body bytes)
        platform = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _any(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                platform._serve(self, body)

            do_GET = do_POST = do_DELETE = do_PUT = _any

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    # What it answers: a document (sent as JSON) or raw bytes, with a status.
    def answer(self, method, path, status, doc):
        data = doc if isinstance(doc, bytes) else json.dumps(doc).encode()
        with self._lock:
            self._replies[(method, path)] = (status, data)

    def requests(self, method=None, path=None):
        with self._lock:
            return [r for r in self._requests
                    if (method is None or r.method == method) and (path is None or r.path == path)]

    def _serve(self, handler, body):
        path, _, query = handler.path.partition("?")
        with self._lock:
            self._requests.append(Received(handler.command, path, query, dict(handler.headers),
                                           body.decode("utf-8", "replace")))
            reply = self._replies.get((handler.command, path))
        if reply is None:
            if (handler.command, path) == ("GET", "/VIID/APEs"):
                reply = (200, json.dumps({"APEListObject": {
                    "APEObject": self.devices, "TotalNum": len(self.devices)}}).encode())
            else:
                reply = (200, json.dumps(OK_LIST).encode())
        status, data = reply
        handler.send_response(status)
        handler.send_header("Content-Type", "application/VIID+JSON")
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)

    # Talking to the server under test.
    def register(self, srv, password=None):
        return requests.post(srv.url + "/VIID/System/Register",
                             json={"RegisterObject": {"DeviceID": self.id}},
                             auth=HTTPDigestAuth(self.id, password or self.password))

    def unregister(self, srv):
        return requests.post(srv.url + "/VIID/System/UnRegister",
                             json={"UnRegisterObject": {"DeviceID": self.id}},
                             auth=HTTPDigestAuth(self.id, self.password))

    def keepalive(self, srv):
        return requests.post(srv.url + "/VIID/System/Keepalive",
                             json={"KeepaliveObject": {"DeviceID": self.id}},
                             headers={"User-Identify": self.id})

    def notify(self, srv, *notifications):
        return requests.post(srv.url + "/VIID/SubscribeNotifications",
                             headers={"User-Identify": self.id},
                             json={"SubscribeNotificationListObject": {
                                 "SubscribeNotificationObject": list(notifications)}})

    def alarm(self, srv, receive_addr, *alarms):
        return requests.post(receive_addr, headers={"User-Identify": self.id},
                             json={"DispositionNotificationListObject": {
                                 "DispositionNotificationObject": list(alarms)}})

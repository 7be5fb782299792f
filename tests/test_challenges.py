"""Digest challenges that cost the server no state: a flood of requests without credentials
pushes out no pending challenge, a nonce past its lifetime is answered stale and the client
follows, and a header sent again is refused. The answers are made by Python requests' digest
client."""
import http.client
import time

import requests
from requests.auth import HTTPDigestAuth
from requests.utils import parse_dict_header

from test_system import DEVICE, PASSWORD, add_device, register_body

REGISTER = "/VIID/System/Register"


def challenge(srv):
    r = requests.post(srv.url + REGISTER, json=register_body(DEVICE))
    assert r.status_code == 401, r.text
    return r.headers["WWW-Authenticate"]


def answerer(header, password=PASSWORD):
    """requests' digest client primed with a challenge: each call gives its next header for it
    (nonce counts 1, 2, ...)."""
    auth = HTTPDigestAuth(DEVICE, password)
    auth.init_per_thread_state()
    auth._thread_local.chal = parse_dict_header(header.split(" ", 1)[1])
    return lambda srv: auth.build_digest_header("POST", srv.url + REGISTER)


def register(srv, authorization):
    return requests.post(srv.url + REGISTER, json=register_body(DEVICE),
                         headers={"Authorization": authorization})


def flood(srv, count):
    """`count` registrations without credentials on one kept-alive connection."""
    conn = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=10)
    statuses = set()
    for _ in range(count):
        conn.request("POST", REGISTER, body="{}", headers={"Content-Type": "application/json"})
        reply = conn.getresponse()
        reply.read()
        statuses.add(reply.status)
    conn.close()
    return statuses


def test_a_flood_of_refusals_pushes_out_no_pending_challenge(server):
    add_device(server)
    answer = answerer(challenge(server))
    first, second = answer(server), answer(server)
    assert 'nc=00000001' in first and 'nc=00000002' in second
    assert flood(server, 3000) == {401}
    cases = [
        (first, 200, "the first challenge's answer, after the flood"),
        (first, 401, "the same header again"),
        (second, 200, "the next count"),
        (second, 401, "the next count again"),
    ]
    for header, status, what in cases:
        r = register(server, header)
        assert r.status_code == status, (what, r.text)
        if status == 401:
            assert "stale" not in r.headers["WWW-Authenticate"], what


def test_an_expired_nonce_is_answered_stale_and_the_client_follows(morvane):
    srv = morvane({"gat1400.nonce_lifetime": "1s"})
    add_device(srv)
    session = requests.Session()
    session.auth = HTTPDigestAuth(DEVICE, PASSWORD)
    assert session.post(srv.url + REGISTER, json=register_body(DEVICE)).status_code == 200
    old = challenge(srv)
    wrong, right = answerer(old, "Wrong#Secret1")(srv), answerer(old)(srv)
    time.sleep(1.5)

    # The session sends its old nonce first, is told it is stale and answers the new challenge.
    r = session.post(srv.url + REGISTER, json=register_body(DEVICE))
    assert r.status_code == 200, r.text
    assert [h.status_code for h in r.history] == [401]
    assert r.history[0].headers["WWW-Authenticate"].endswith(", stale=true")
    cases = [(right, True), (wrong, False)]  # only the right credentials hear "stale"
    for header, stale in cases:
        r = register(srv, header)
        assert r.status_code == 401, r.text
        assert r.headers["WWW-Authenticate"].endswith(", stale=true") == stale, header


def test_an_answer_passes_only_for_the_target_it_was_made_for(server):
    add_device(server)
    cases = [
        # the target the answer's uri names, the target it is sent to, the status
        ("/", REGISTER, 401),
        ("/VIID", REGISTER, 401),
        ("/VIID/System", REGISTER, 401),
        (REGISTER, REGISTER + "?a=1", 401),
        (REGISTER + "?a=1", REGISTER, 401),
        (REGISTER + "?a=1", REGISTER + "?a=2", 401),
        (REGISTER, "/VIID/System/UnRegister", 401),
        (REGISTER + "?a=1", REGISTER + "?a=1", 200),
        (REGISTER, REGISTER, 200),
    ]
    for made_for, target, status in cases:
        auth = HTTPDigestAuth(DEVICE, PASSWORD)
        auth.init_per_thread_state()
        auth._thread_local.chal = parse_dict_header(challenge(server).split(" ", 1)[1])
        header = auth.build_digest_header("POST", server.url + made_for)
        assert 'uri="{}"'.format(made_for) in header, header
        r = requests.post(server.url + target, json=register_body(DEVICE),
                          headers={"Authorization": header})
        assert r.status_code == status, (made_for, target, r.text)

"""Opening the database and the schema-version gate, seen from outside the program."""
import os
import socket
import time

import pytest

from harness import db_mode


def versions(srv):
    return srv.db_rows("SELECT version, remark FROM versions ORDER BY id")


def orm_lines(srv):
    return [l for l in srv.log_lines() if l["msg"] == "orm"]


def test_fresh_start_records_the_version_once(morvane):
    srv = morvane()
    assert versions(srv) == [["0.0.8", "init"]]
    if db_mode() == "sqlite":
        assert os.path.isfile(os.path.join(str(srv.dir), "configs", "data.db"))
    srv.restart()
    assert versions(srv) == [["0.0.8", "init"]]


@pytest.mark.parametrize("dsn,relative", [("/x.db", "x.db"), ("sub/../y.db", "y.db")])
def test_sqlite_file_lies_below_the_program_folder(morvane, dsn, relative):
    outside = os.path.join("/", relative)
    existed = os.path.exists(outside)
    srv = morvane({"server.db.dsn": dsn})
    assert os.path.isfile(os.path.join(str(srv.dir), relative))
    assert os.path.exists(outside) == existed
    assert srv.db_rows("SELECT version FROM versions") == [["0.0.8"]]


def test_statement_traces_follow_the_debug_switch(morvane):
    quiet = morvane()
    quiet.restart()  # the gate finds its row: no statement fails
    quiet.stop()
    traced = [l for l in orm_lines(quiet)]
    # Only the first start's read of the missing "versions" table failed and was traced.
    assert len(traced) == 1, traced
    assert set(traced[0]) >= {"file", "sql", "since"} and traced[0]["level"] == "warn"
    assert "versions" in traced[0]["sql"]

    loud = morvane({"server.db.debug": True}, name="loud")
    loud.stop()
    lines = orm_lines(loud)
    assert len(lines) >= 5
    for line in lines:
        assert line["file"] and line["since"].endswith("ms") and "[rows:" in line["sql"]


def _blackhole():
    """A listening socket that never accepts: the TCP handshake succeeds, nothing answers."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    return s, s.getsockname()[1]


def _closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return None, port


@pytest.mark.parametrize("peer,message", [(_blackhole, "timeout"), (_closed_port, "refused")])
def test_unreachable_postgres_stops_start_up(morvane, peer, message):
    sock, port = peer()
    try:
        dsn = "postgres://admin:Pw-Hidden-7@127.0.0.1:{}/app?sslmode=disable".format(port)
        srv = morvane({"server.db.dsn": dsn}, wait=False)
        started = time.time()
        status = srv.wait(15)
        elapsed = time.time() - started
    finally:
        if sock:
            sock.close()
    assert status != 0
    assert elapsed < 6, elapsed  # connect_timeout is 3 seconds
    err = srv.stderr()
    assert message in err, err
    everything = srv.stdout() + err + srv.log_text()
    assert "Pw-Hidden-7" not in everything
    assert not srv.log_files() or all(l["msg"] != "orm" for l in srv.log_lines())

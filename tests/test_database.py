"""Opening the database and the schema-version gate, seen from outside the program."""
import base64
import os
import shutil
import socket
import sqlite3
import subprocess
import time

import pytest
import requests

from harness import SOURCE, base_config, db_mode, new_database
from test_objects import DEV, DEV_B, ID_TAKEN, create_device, entries_of, jpeg_bytes, register
from test_objects import upload

# The schema version this build records.
SCHEMA_VERSION = "0.0.11"


def versions(srv):
    return srv.db_rows("SELECT version, remark FROM versions ORDER BY id")


def orm_lines(srv):
    return [l for l in srv.log_lines() if l["msg"] == "orm"]


def test_fresh_start_records_the_version_once(morvane):
    srv = morvane()
    assert versions(srv) == [[SCHEMA_VERSION, "init"]]
    if db_mode() == "sqlite":
        assert os.path.isfile(os.path.join(str(srv.dir), "configs", "data.db"))
    srv.restart()
    assert versions(srv) == [[SCHEMA_VERSION, "init"]]


def test_servers_starting_at_once_on_a_fresh_database_both_serve(morvane, tmp_path):
    """Two servers of the same version started together on one new database: the first to
    take the schema gate migrates and records the version, the other waits and finds it all in
    place. A few rounds, each on a database of its own, since a lost race is not certain."""
    for round in range(3):
        dsn = new_database() if db_mode() == "postgres" else "../shared{}.db".format(round)
        pair = []
        for name in ("r{}a".format(round), "r{}b".format(round)):
            cfg = base_config(tmp_path / name)
            cfg["server"]["db"]["dsn"] = dsn
            pair.append(morvane(config=cfg, name=name, wait=False))
        for srv in pair:
            srv.wait_listening()
            r = requests.get(srv.url + "/cascades", headers=srv.auth())
            assert r.status_code == 200, r.text
        assert versions(pair[0]) == [[SCHEMA_VERSION, "init"]]


def indexes(srv, table):
    if db_mode() == "postgres":
        sql = "SELECT indexname FROM pg_indexes WHERE tablename = '%s' ORDER BY 1" % table
    else:
        sql = ("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = '%s' "
               "AND sql IS NOT NULL ORDER BY 1" % table)
    return [row[0] for row in srv.db_rows(sql) if row[0].startswith("idx_" + table + "_")]


# Indexes that later versions added, by table: the sharing lookups and their paging, and the
# owner's count of the day of each kind that counts against the daily cap.
ADDED_INDEXES = {
    "ape_share": ["idx_ape_share_ape_id", "idx_ape_share_platform_id",
                  "idx_ape_share_platform_id_created_at"],
    "faces": ["idx_faces_owner_id_created_at"],
    "persons": ["idx_persons_owner_id_created_at"],
    "motor_vehicles": ["idx_motor_vehicles_owner_id_created_at"],
    "none_motor_vehicles": ["idx_none_motor_vehicles_owner_id_created_at"],
}


def test_an_older_database_gains_the_indexes_of_later_versions(morvane):
    srv = morvane()
    expected = {table: indexes(srv, table) for table in ADDED_INDEXES}
    for table, added in ADDED_INDEXES.items():
        assert set(added) <= set(expected[table]), table
    srv.stop()
    # A database of a version before those indexes: they come with the upgrade.
    for added in ADDED_INDEXES.values():
        for name in added:
            srv.db_rows("DROP INDEX " + name)
    srv.db_rows("UPDATE versions SET version = '0.0.6'")
    srv.start()
    assert {table: indexes(srv, table) for table in ADDED_INDEXES} == expected
    assert versions(srv) == [["0.0.6", "init"], [SCHEMA_VERSION, "init"]]


@pytest.mark.parametrize("dsn,relative", [("/x.db", "x.db"), ("sub/../y.db", "y.db")])
def test_sqlite_file_lies_below_the_program_folder(morvane, dsn, relative):
    outside = os.path.join("/", relative)
    existed = os.path.exists(outside)
    srv = morvane({"server.db.dsn": dsn})
    assert os.path.isfile(os.path.join(str(srv.dir), relative))
    assert os.path.exists(outside) == existed
    assert srv.db_rows("SELECT version FROM versions") == [[SCHEMA_VERSION]]


def test_an_sqlite_file_that_cannot_be_opened_is_named(morvane):
    srv = morvane({"server.db.dsn": "no-such-folder/sub/data.db"}, wait=False)
    assert srv.wait(10) != 0
    error = srv.stderr()
    assert os.path.join(str(srv.dir), "no-such-folder", "sub", "data.db") in error, error
    assert "unable to open database file" in error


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


def load_legacy_database(folder):
    """The database that the previous version (schema 0.0.6) left: the faces FA1 (with image
    IA1) and FA2 of DEV and FB1 (with image IB1) of DEV_B, stored with the image folder
    "images". tests/data/legacy-0.0.6-*.sql were dumped from that version's server after those
    uploads (sqlite3 .dump, pg_dump --no-owner of "versions" and "faces"). Returns the changes
    that make the test server use it, and puts the image files where its rows name them."""
    dump = os.path.join(SOURCE, "tests", "data", "legacy-0.0.6-%s.sql" % db_mode())
    changes = {"gat1400.prefix_dir": "images"}
    if db_mode() == "postgres":
        dsn = new_database()
        subprocess.run(["psql", "-h", os.environ["MORVANE_PG_HOST"], "-p",
                        os.environ["MORVANE_PG_PORT"], "-U", os.environ["MORVANE_PG_USER"],
                        "-d", dsn.rsplit("/", 1)[1].split("?")[0], "-q", "-v", "ON_ERROR_STOP=1",
                        "-f", dump], check=True, capture_output=True)
        changes["server.db.dsn"] = dsn
    else:
        os.makedirs(os.path.join(folder, "configs"))
        db = sqlite3.connect(os.path.join(folder, "configs", "data.db"))
        with open(dump) as f:
            db.executescript(f.read())
        db.close()
    for stored in ("images/2026121713/IA1_14.jpg", "images/2026121713/IB1_14.jpg"):
        os.makedirs(os.path.join(folder, os.path.dirname(stored)), exist_ok=True)
        shutil.copy(os.path.join(SOURCE, "tests", "data", "face.jpg"), os.path.join(folder, stored))
    return changes


def test_an_upgraded_database_keeps_every_owner_and_the_ownership_rule(morvane, tmp_path):
    srv = morvane(load_legacy_database(str(tmp_path / "old")), name="old")
    assert srv.db_rows("SELECT id, owner_id FROM faces ORDER BY id") == [
        ["FA1", DEV], ["FA2", DEV], ["FB1", DEV_B]]
    assert versions(srv) == [["0.0.6", "init"], [SCHEMA_VERSION, "init"]]
    for dev in (DEV, DEV_B):
        create_device(srv, dev)
        register(srv, dev)

    def sent(face_id, dev, data):
        return {"FaceListObject": {"FaceObject": [{"FaceID": face_id, "DeviceID": dev,
                "SubImageList": {"SubImageInfoObject": [{"ImageID": "I" + face_id, "Type": "14",
                                 "FileFormat": "jpg", "Data": base64.b64encode(data).decode()}]}}]}}

    cases = [
        # (sender, FaceID, the body's DeviceID, StatusCode, StatusString)
        (DEV_B, "FA1", DEV_B, 1, ID_TAKEN),
        (DEV_B, "FA2", DEV, 1, ID_TAKEN),
        (DEV, "FB1", DEV_B, 1, ID_TAKEN),
        (DEV, "FA2", DEV, 0, ""),
    ]
    for sender, face_id, body_dev, code, text in cases:
        r = upload(srv, "/Faces", sent(face_id, body_dev, b"new " + face_id.encode()), dev=sender)
        assert entries_of(r) == [(face_id, code, text)], (sender, face_id)
    assert srv.db_rows("SELECT id, owner_id, device_id FROM faces ORDER BY id") == [
        ["FA1", DEV, DEV], ["FA2", DEV, DEV], ["FB1", DEV_B, DEV_B]]

    # A face stored before goes with the file its upload wrote.
    legacy_file = os.path.join(str(srv.dir), "images", "2026121713", "IB1_14.jpg")
    r = requests.delete(srv.url + "/VIID/Faces/FB1", headers=srv.auth())
    assert r.json()["ResponseStatusObject"]["StatusCode"] == 0, r.text
    assert not os.path.exists(legacy_file)
    with open(os.path.join(str(srv.dir), "images", "2026121713", "IA1_14.jpg"), "rb") as f:
        assert f.read() == jpeg_bytes()

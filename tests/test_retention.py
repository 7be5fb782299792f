"""The retention tasks: stored objects older than their task's duration go with their files."""
import base64
import glob
import os
import shutil
import subprocess

import pytest
import requests

from harness import SOURCE
from test_objects import DEV, camera, create_device, jpeg_bytes, register, upload  # noqa: F401

# Route, list key, object key, ID key, table and retention task of each kind.
KINDS = [
    ("/Faces", "FaceListObject", "FaceObject", "FaceID", "faces", "CleanFace"),
    ("/Persons", "PersonListObject", "PersonObject", "PersonID", "persons", "CleanPerson"),
    ("/MotorVehicles", "MotorVehicleListObject", "MotorVehicleObject", "MotorVehicleID",
     "motor_vehicles", "CleanMotorVehicle"),
    ("/NonMotorVehicles", "NonMotorVehicleListObject", "NonMotorVehicleObject",
     "NonMotorVehicleID", "none_motor_vehicles", "CleanNoneMotorVehicle"),
]
OLD = "2000-01-01 00:00:00.000000Z"


def upload_objects(srv, kind, *ids):
    route, list_key, object_key, id_key = kind[:4]
    data = base64.b64encode(jpeg_bytes()).decode()
    objs = [{id_key: i, "DeviceID": DEV, "SubImageList": {"SubImageInfoObject": [
        {"ImageID": "IMG" + i, "Type": "14", "FileFormat": "jpg", "Data": data}]}} for i in ids]
    r = upload(srv, route, {list_key: {object_key: objs}})
    assert r.status_code == 200, r.text
    assert [e["StatusCode"] for e in
            r.json()["ResponseStatusListObject"]["ResponseStatusObject"]] == [0] * len(ids)


def image_file(srv, image_id):
    found = glob.glob(os.path.join(srv.config["gat1400"]["prefix_dir"], "*", image_id + "*"))
    return found[0] if found else None


def age(srv, table, object_id):
    srv.db_rows("UPDATE %s SET created_at = '%s' WHERE id = '%s'" % (table, OLD, object_id))


def run_task(srv, task):
    r = requests.post(srv.url + "/ext/crontab/%s/exec" % task, headers=srv.auth())
    assert (r.status_code, r.json()) == (200, {"key": task}), r.text
    tasks = {t["key"]: t for t in requests.get(srv.url + "/ext/crontab", headers=srv.auth())
             .json()["items"]}
    return tasks[task]["Record"]


def ids(srv, table):
    return [row[0] for row in srv.db_rows("SELECT id FROM %s ORDER BY id" % table)]


@pytest.mark.parametrize("kind", KINDS, ids=[k[5] for k in KINDS])
def test_expired_objects_go_with_their_files_and_newer_ones_stay(camera, kind):
    table, task = kind[4], kind[5]
    upload_objects(camera, kind, "OLD1", "OLD2", "NEW")
    age(camera, table, "OLD1")
    age(camera, table, "OLD2")
    old_files = [image_file(camera, "IMGOLD1"), image_file(camera, "IMGOLD2")]
    assert all(old_files)

    record = run_task(camera, task)

    assert record["result"] == "OK"
    assert ids(camera, table) == ["NEW"]
    assert not any(os.path.exists(f) for f in old_files)
    assert os.path.exists(image_file(camera, "IMGNEW"))


@pytest.mark.parametrize("kind", KINDS[:2], ids=[k[5] for k in KINDS[:2]])
def test_a_row_whose_file_cannot_be_removed_stays_until_a_later_run(camera, kind):
    if shutil.which("chattr") is None:
        pytest.skip("chattr is not available")
    table, task = kind[4], kind[5]
    upload_objects(camera, kind, "STUCK")
    age(camera, table, "STUCK")
    path = image_file(camera, "IMGSTUCK")
    folder = os.path.dirname(path)
    # An immutable folder: not even root can remove the file in it.
    if subprocess.run(["chattr", "+i", folder], capture_output=True).returncode != 0:
        pytest.skip("the file system takes no immutable flag")
    try:
        assert run_task(camera, task)["result"] == "OK"
        assert ids(camera, table) == ["STUCK"]
        assert os.path.exists(path)
    finally:
        subprocess.run(["chattr", "-i", folder], check=True)

    run_task(camera, task)
    assert ids(camera, table) == []
    assert not os.path.exists(path)


def test_a_duration_of_zero_deletes_nothing_and_the_task_stays_scheduled(morvane, tmp_path):
    configs = tmp_path / "srv" / "configs"
    configs.mkdir(parents=True)
    with open(os.path.join(SOURCE, "configs", "crontab.toml")) as f:
        text = f.read()
    assert "Expired = 2592000000000000" in text
    # The first retention task in the file is CleanFace.
    (configs / "crontab.toml").write_text(text.replace("Expired = 2592000000000000",
                                                       "Expired = 0", 1))
    srv = morvane(name="srv")
    create_device(srv)
    register(srv)
    upload_objects(srv, KINDS[0], "OLD")
    age(srv, "faces", "OLD")

    record = run_task(srv, "CleanFace")

    assert record["result"] == "OK" and record["id"] != -1
    assert ids(srv, "faces") == ["OLD"]
    assert os.path.exists(image_file(srv, "IMGOLD"))


def test_text_naming_a_stored_file_never_leads_a_deletion_to_it(camera):
    # Faces whose image was not written (its Data is no Base64) and whose Data spells out
    # another face's stored file: deleting them, from the console or by retention, leaves
    # that file and its face as they were.
    upload_objects(camera, KINDS[0], "VICTIM")
    victim = image_file(camera, "IMGVICTIM")
    hour = os.path.dirname(victim)
    name = os.path.basename(victim)
    spellings = [
        os.path.join(hour, ".", name),
        hour + "//" + name,
        os.path.join(hour, "..", os.path.basename(hour), name),
        os.path.relpath(victim, str(camera.dir)),  # from the server's working directory
    ]

    def forge(prefix):
        objs = [{"FaceID": "%s%d" % (prefix, n), "DeviceID": DEV, "SubImageList": {
            "SubImageInfoObject": [{"ImageID": "X%s%d" % (prefix, n), "Type": "14",
                                    "FileFormat": "jpg", "Data": text, "StoragePath": text}]}}
                for n, text in enumerate(spellings)]
        r = upload(camera, "/Faces", {"FaceListObject": {"FaceObject": objs}})
        assert r.status_code == 200, r.text
        return [o["FaceID"] for o in objs]

    forged = forge("C")
    r = requests.delete(camera.url + "/VIID/Faces", params={"IDList": ",".join(forged)},
                        headers=camera.auth())
    assert [e["StatusCode"] for e in
            r.json()["ResponseStatusListObject"]["ResponseStatusObject"]] == [0] * len(forged)
    assert ids(camera, "faces") == ["VICTIM"]
    assert os.path.exists(victim)

    for face_id in forge("R"):
        age(camera, "faces", face_id)
    assert run_task(camera, "CleanFace")["result"] == "OK"
    assert ids(camera, "faces") == ["VICTIM"]
    with open(victim, "rb") as f:
        assert f.read() == jpeg_bytes()

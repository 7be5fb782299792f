"""The image folder under the uploads: its cap taken from what is on disk, a file of its own for
every image, and files that stay on disk exactly as long as a row names them."""
import base64
import concurrent.futures
import os
import random
import shutil
import threading
import time

import pytest
import requests

from test_objects import (DEV, camera, create_device, entries_of, faces, register,  # noqa: F401
                          upload, within_one_hour)

KB100 = 100_000
CAP_MIB = 2


def picture(n, size=KB100):
    """`size` bytes that tell picture `n` from every other."""
    return (b"%08d" % n) + random.Random(n).randbytes(size - 8)


def face_with(face_id, *images):
    """A face of DEV with images given as (ImageID, bytes)."""
    return {"FaceID": face_id, "DeviceID": DEV, "SubImageList": {"SubImageInfoObject": [
        {"ImageID": image_id, "Type": "14", "FileFormat": "jpg",
         "Data": base64.b64encode(data).decode()} for image_id, data in images]}}


def images_of(srv, path, object_id):
    """The stored images of one object as (Data, what its StoragePath URL serves)."""
    r = requests.get(srv.url + "/VIID" + path, params={"id": object_id}, headers=srv.auth())
    assert r.status_code == 200, r.text
    (listed,) = r.json().values()
    (objects,) = [v for k, v in listed.items() if k != "TotalNum"]
    if not objects:
        return []
    (obj,) = objects
    out = []
    for image in obj["SubImageList"]["SubImageInfoObject"]:
        got = requests.get(image["StoragePath"])
        out.append((image["Data"], got.content if got.status_code == 200 else None))
    return out


def files_below(folder):
    found = set()
    for root, _, names in os.walk(folder):
        found.update(os.path.join(root, name) for name in names)
    return found


def folder_bytes(folder):
    return sum(os.path.getsize(p) for p in files_below(folder))


def capped_server(morvane, tmp_path, old_hour_files):
    """A server whose image folder is capped at 2 MiB, with a registered device; it finds
    `old_hour_files` of 100 KB in an hour folder of 2020 at start."""
    old_hour = tmp_path / "srv" / "images" / "2020010100"
    if old_hour_files:
        old_hour.mkdir(parents=True)
    for i in range(old_hour_files):
        (old_hour / ("OLD%02d_14.jpg" % i)).write_bytes(picture(1000 + i))
    srv = morvane({"gat1400.max_size": CAP_MIB, "gat1400.overflow_clean_num": 2})
    create_device(srv)
    register(srv)
    srv.old_hour = str(old_hour)
    return srv


def upload_faces(srv, first, count):
    for n in range(first, first + count):
        r = upload(srv, "/Faces", faces(face_with("F%02d" % n, ("I%02d" % n, picture(n)))))
        assert entries_of(r) == [("F%02d" % n, 0, "")]


@pytest.mark.parametrize("removed_by_hand", ["an archived hour", "most files of the oldest hour"])
def test_files_removed_by_hand_stop_counting_before_anything_is_pruned(morvane, tmp_path,
                                                                         removed_by_hand):
    # The folder holds 1.9 MB of its cap of 2 MiB when an operator removes 1.5 MB of it.
    if removed_by_hand == "an archived hour":
        capped = capped_server(morvane, tmp_path, 15)
        upload_faces(capped, 0, 4)
        shutil.rmtree(capped.old_hour)
    else:
        capped = capped_server(morvane, tmp_path, 0)
        upload_faces(capped, 0, 19)
        for n in range(4, 19):
            ((path, _),) = images_of(capped, "/Faces", "F%02d" % n)
            os.remove(path)
    folder = str(capped.config["gat1400"]["prefix_dir"])
    kept = [0, 1, 2, 3]
    # 1.2 MB more leaves the folder at 1.6 MB, under its cap of 2 MiB: nothing is pruned.
    upload_faces(capped, 19, 12)
    kept += list(range(19, 31))
    time.sleep(1)  # a pruning would have run by now
    for n in kept:
        assert [served for _, served in images_of(capped, "/Faces", "F%02d" % n)] == [picture(n)], n
    assert folder_bytes(folder) == 16 * KB100

    # 600 KB more is over the cap: the oldest files go until the folder is under it again.
    upload_faces(capped, 31, 6)
    deadline = time.time() + 10
    while folder_bytes(folder) > CAP_MIB * 1024 * 1024 and time.time() < deadline:
        time.sleep(0.1)
    assert CAP_MIB * 1024 * 1024 - 3 * KB100 < folder_bytes(folder) <= CAP_MIB * 1024 * 1024
    gone = [n for n in kept + list(range(31, 37))
            if images_of(capped, "/Faces", "F%02d" % n)[0][1] is None]
    assert len(gone) == 2 and set(gone) <= {0, 1, 2, 3}, gone


def test_concurrent_uploads_and_deletions_of_one_id_leave_exactly_the_files_of_its_row(camera):
    # 8 clients send one face again and again, each time with two images named from three
    # names, and delete it now and then, for 10 s. However their requests interleave, the
    # image folder ends holding exactly the files that the stored row names, each with the
    # bytes sent for it.
    names = ["A", "B", "C"]
    stop = time.time() + 10
    sent = {}  # bytes -> image name, for every picture sent
    lock = threading.Lock()

    def client(k):
        rng = random.Random(k)
        session = requests.Session()
        uploads = 0
        while time.time() < stop:
            if rng.random() < 0.2:
                r = session.delete(camera.url + "/VIID/Faces", params={"IDList": "ONE"},
                                   headers=camera.auth())
                assert r.status_code == 200, r.text
                continue
            images = []
            for name in rng.sample(names, 2):
                data = b"%d-%d-%s" % (k, uploads, name.encode())
                images.append((name, data))
            with lock:
                sent.update({data: name for name, data in images})
            r = session.post(camera.url + "/VIID/Faces", json=faces(face_with("ONE", *images)),
                             headers={"User-Identify": DEV})
            assert entries_of(r) == [("ONE", 0, "")]
            uploads += 1
        return uploads

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        counts = list(pool.map(client, range(8)))
    assert sum(counts) > 100, counts

    folder = str(camera.config["gat1400"]["prefix_dir"])
    stored = images_of(camera, "/Faces", "ONE")
    on_disk = files_below(folder)
    assert on_disk == {data for data, _ in stored}, (len(on_disk), stored)
    for path, served in stored:
        assert served in sent and os.path.basename(path).startswith(sent[served] + "_14"), path


def test_each_image_of_a_non_motor_vehicle_gets_a_file_of_its_own(camera):
    # A non-motor vehicle's image files are named by ImageID and format only: two images of one
    # vehicle with the same ImageID are still two files, also when the vehicle is sent again.
    def vehicle(round_):
        return {"NonMotorVehicleListObject": {"NonMotorVehicleObject": [{
            "NonMotorVehicleID": "NM1", "DeviceID": DEV, "SubImageList": {"SubImageInfoObject": [
                {"ImageID": "SAME", "Type": t, "FileFormat": "jpg",
                 "Data": base64.b64encode(b"%s %s" % (t.encode(), round_)).decode()}
                for t in ("01", "02")]}}]}}

    folder = str(camera.config["gat1400"]["prefix_dir"])
    for round_ in (b"first", b"again"):
        assert entries_of(upload(camera, "/NonMotorVehicles", vehicle(round_))) == [
            ("NM1", 0, "")]
        stored = images_of(camera, "/NonMotorVehicles", "NM1")
        assert [served for _, served in stored] == [b"01 " + round_, b"02 " + round_]
        assert files_below(folder) == {data for data, _ in stored}, round_


def test_files_of_uploads_whose_row_was_never_saved_are_swept_at_start(camera):
    # Files planted in the newest hour folders without a row stand for uploads cut short
    # between their files and their rows; the sweep after the next start removes them. What a
    # row names stays, and so do received notifications and the files of older hours.
    upload_faces(camera, 0, 2)
    camera.stop()
    folder = camera.config["gat1400"]["prefix_dir"]
    now = time.time()
    # The hour folder that the uploads wrote to, and two earlier ones.
    (hour,) = {os.path.basename(os.path.dirname(p)) for p in files_below(folder)}
    start = time.mktime(time.strptime(hour, "%Y%m%d%H"))
    previous, older = (time.strftime("%Y%m%d%H", time.localtime(start - h * 3600))
                       for h in (1, 5))
    planted = {os.path.join(folder, h, name): now - 3600 for h, name in [
        (hour, "LOST1_14.jpg"), (hour, "LOST2-0a1b2c3d_14.jpg"), (previous, "LOST3_14.jpg")]}
    stays = {os.path.join(folder, hour, "N1_notification.json"): now - 3600,
             os.path.join(folder, older, "OLD_14.jpg"): now - 3600,
             os.path.join(folder, hour, "YOUNG_14.jpg"): now + 3600}
    for path, mtime in list(planted.items()) + list(stays.items()):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"no row")
        os.utime(path, (mtime, mtime))
    named = files_below(os.path.join(folder, hour)) - set(planted) - set(stays)
    assert len(named) == 2
    for path in named:  # as old as the planted files: only their rows keep them
        os.utime(path, (now - 3600, now - 3600))

    camera.start()
    deadline = time.time() + 15
    while any(os.path.exists(p) for p in planted) and time.time() < deadline:
        time.sleep(0.1)
    assert [p for p in planted if os.path.exists(p)] == []
    assert all(os.path.exists(p) for p in stays)
    for n in range(2):
        assert [served for _, served in images_of(camera, "/Faces", "F%02d" % n)] == [picture(n)]

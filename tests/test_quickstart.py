"""The README's quick start, run as written: its shell blocks, taken from README.md, against a
server with the shipped configuration in a folder laid out as `make run` lays out run/."""
import os
import re
import shutil
import subprocess

import pytest

from harness import SOURCE, Server, db_mode, free_port

pytestmark = pytest.mark.skipif(db_mode() != "sqlite",
                                reason="the quick start uses the shipped SQLite configuration")


def quick_start_script():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme.split("\n## Quick start\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"^```sh\n(.*?)^```$", section, re.S | re.M)
    assert len(blocks) >= 3, "the quick start lost its commands"
    return "\n".join(blocks)


def shipped_config(port):
    with open(os.path.join(SOURCE, "configs", "config.toml"), encoding="utf-8") as f:
        text = f.read()
    assert text.count('"15123"') == 2, "the shipped port moved: update this test"
    return text.replace('"15123"', '"{}"'.format(port))


def test_the_readme_quick_start_works_as_written(tmp_path):
    port = free_port()
    srv = Server(tmp_path / "run", None)
    srv.port, srv.url = port, "http://127.0.0.1:{}".format(port)
    srv.write_files()
    with open(os.path.join(str(srv.dir), "configs", "config.toml"), "w", encoding="utf-8") as f:
        f.write(shipped_config(port))
    os.makedirs(str(tmp_path / "tests" / "data"))
    shutil.copy2(os.path.join(SOURCE, "tests", "data", "face.jpg"), str(tmp_path / "tests" / "data"))
    srv.start()
    try:
        script = quick_start_script().replace("15123", str(port))
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=str(tmp_path),
                              capture_output=True, text=True, timeout=60)
    finally:
        srv.stop()
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    assert re.search(r"^token: \S+\.\S+\.\S+$", out, re.M), out
    # The device as added, its cap, the registration and the upload, each accepted.
    assert '"max_count":10000' in out, out
    assert out.count('"StatusCode":0') == 2, out
    assert '"RequestURL":"/VIID/System/Register"' in out and '"Id":"F0001"' in out, out
    assert '"TotalNum":1' in out and '"StoragePath":"http://127.0.0.1:{}/images/'.format(port) in out
    assert out.endswith("the stored image is the uploaded one\n"), out

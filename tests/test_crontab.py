"""The task file at start-up: a valid one is scheduled, a bad schedule stops the program."""
import os
import time

import pytest

from harness import SOURCE, Server, base_config, db_mode, new_database

SHIPPED_TASK_FILE = os.path.join(SOURCE, "configs", "crontab.toml")

BAD_SCHEDULE = """Version = "1.0"

[[Tasks]]
Key = "CleanVcode"
Title = "清理验证码"
Cron = "0 0 25 * * *"

[Tasks.Func]
Name = "CleanVcode"
Expired = 600000000000
"""


@pytest.fixture
def task_server(tmp_path):
    """Factory: a server in its own folder with the given configs/crontab.toml, not started."""
    started = []

    def make(task_file_text):
        cfg = base_config(tmp_path)
        if db_mode() == "postgres":
            cfg["server"]["db"]["dsn"] = new_database()
        srv = Server(tmp_path, cfg)
        srv.write_files()
        with open(os.path.join(str(tmp_path), "configs", "crontab.toml"), "w") as f:
            f.write(task_file_text)
        started.append(srv)
        return srv

    yield make
    for srv in started:
        srv.kill()


def started_line(srv):
    for line in srv.log_lines():
        if line["msg"] == "crontab started":
            return line
    return None


def test_shipped_task_file_starts_and_stops_cleanly(task_server):
    with open(SHIPPED_TASK_FILE, encoding="utf-8") as f:
        srv = task_server(f.read())
    srv.start()
    line = srv.wait_log(lambda l: l["msg"] == "crontab started")
    assert line["level"] == "info" and line["tasks"] == 8
    assert srv.proc.poll() is None
    assert srv.stop() == 0


def test_bad_schedule_stops_start_up_with_the_parse_error(task_server):
    srv = task_server(BAD_SCHEDULE)
    srv.start(wait=False)
    deadline = time.time() + 15
    while srv.proc.poll() is None and time.time() < deadline:
        if started_line(srv) is not None:
            pytest.fail("the server started despite a bad schedule")
        time.sleep(0.05)
    assert srv.wait(5) != 0
    assert srv.stderr().startswith(
        '定时任务启动失败 bad cron schedule "0 0 25 * * *": hour: 25 is out of range 0-23\n'), \
        srv.stderr()

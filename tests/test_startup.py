"""Start-up, configuration, banner, logging and shut-down of the real program."""
import base64
import io
import os
import select
import signal
import socket
import subprocess
import time

import pytest
import requests
from PIL import Image

from harness import (ADMIN_PASSWORD, CASCADE_PASSWORD, SOURCE, Server, base_config, db_mode,
                     free_port, listening_ports, new_database)

HOME_LINK = ">>>   首页   >>>> \x1b]8;;http://127.0.0.1:{0}\x07http://127.0.0.1:{0}\x1b]8;;\x07\n"


def launch(srv, prefix=(), stdout=None):
    """Starts the program of `srv` behind `prefix`, a command that ends by running the program
    named by its last argument, with standard output on the descriptor `stdout` when given."""
    srv.write_files()
    srv.stdout_path = os.path.join(str(srv.dir), "stdout.txt")
    srv.stderr_path = os.path.join(str(srv.dir), "stderr.txt")
    out = stdout if stdout is not None else open(srv.stdout_path, "wb")
    srv.proc = subprocess.Popen(list(prefix) + [srv.binary], cwd=str(srv.dir), stdout=out,
                                stderr=open(srv.stderr_path, "wb"))
    srv.wait_listening()
    return srv


def test_banner_lines_are_exact_and_no_secret_is_printed(server):
    out = server.stdout()
    lines = out.splitlines(keepends=True)
    port = server.config["gat1400"]["port"]
    assert lines[0] == ">>>>>>>>>>>>. {}\n".format(os.path.join(str(server.dir), "configs"))
    assert lines[1] == ">>> 连接持续 >>>> 1h30m0s\n"
    assert lines[2] == ">>>  用户名  >>>> admin\n"
    # Written into a file: the address as plain text, without a terminal's escape codes.
    assert lines[3] == ">>>   首页   >>>> http://127.0.0.1:{}\n".format(port)
    assert lines[4] == ">>>   监听   >>>> 127.0.0.1:{}\n".format(port)
    assert "\x1b" not in out and "\x07" not in out
    assert server.stop() == 0
    everything = server.stdout() + server.stderr() + server.log_text()
    for secret in (ADMIN_PASSWORD, CASCADE_PASSWORD, "test-signing-key"):
        assert secret not in everything


def test_the_home_address_is_a_link_only_on_a_terminal(tmp_path):
    srv = Server(tmp_path, base_config(tmp_path))
    master, terminal = os.openpty()
    try:
        launch(srv, stdout=terminal)
        os.close(terminal)
        out, deadline = b"", time.time() + 10
        while "监听".encode() not in out and time.time() < deadline:
            if select.select([master], [], [], 0.2)[0]:
                out += os.read(master, 4096)
    finally:
        srv.kill()
        os.close(master)
    text = out.decode().replace("\r\n", "\n")
    assert HOME_LINK.format(srv.port) in text, text


def test_the_listen_address_is_the_bound_one(morvane):
    # Port 0: the system picks the port, which only the listener knows.
    srv = morvane({"server.http.addr": "127.0.0.1:0"})
    (port,) = listening_ports(srv.proc.pid)
    assert port != int(srv.config["gat1400"]["port"])
    assert ">>>   监听   >>>> 127.0.0.1:{}\n".format(port) in srv.stdout()
    line = srv.wait_log(lambda l: l["msg"] == "http server listening")
    assert line["level"] == "info" and line["addr"] == "127.0.0.1:{}".format(port)
    assert requests.get("http://127.0.0.1:{}/health".format(port)).status_code == 200


def test_captchas_are_drawn_on_a_host_without_fonts(tmp_path):
    """The program and its configs on a host without any font package: the server runs in a
    mount namespace of its own, with an empty folder over /usr/share/fonts."""
    if os.geteuid() != 0:
        pytest.skip("needs root to mount over /usr/share/fonts in a private mount namespace")
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("this host allows no private mount namespace (unshare -m failed)")
    hide = ("if [ -d /usr/share/fonts ]; then mount -t tmpfs none /usr/share/fonts; fi && "
            "[ -z \"$(ls -A /usr/share/fonts 2>/dev/null)\" ] && exec \"$0\"")
    srv = Server(tmp_path, base_config(tmp_path))
    try:
        launch(srv, prefix=["unshare", "-m", "sh", "-c", hide])
        r = requests.post(srv.url + "/captcha", json={"username": "admin"})
        assert r.status_code == 200, r.text
        uri = r.json()["base64"]
        assert uri.startswith("data:image/png;base64,")
        img = Image.open(io.BytesIO(base64.b64decode(uri.split(",", 1)[1])))
        img.load()
        assert img.format == "PNG" and img.size == (100, 42)
        inked = sum(1 for p in img.convert("L").getdata() if p < 128)
        assert inked > 150, inked  # the question is drawn, not a blank picture
    finally:
        srv.kill()


def test_zero_connection_lifetime_prints_0s(morvane):
    srv = morvane({"server.db.conn_max_lifetime": 0})
    assert ">>> 连接持续 >>>> 0s\n" in srv.stdout()


def test_sigterm_logs_the_signal_and_exits_zero(server):
    started = time.time()
    assert server.stop(signal.SIGTERM) == 0
    assert time.time() - started < 4
    line = server.wait_log(lambda l: l["msg"] == "s(terminated) := <-interrupt")
    assert line["level"] == "info"


def test_sigterm_during_start_up_is_handled_not_fatal(morvane):
    # The signal arrives while the program is still being wired (its banner is out, the
    # listener may not be): it must wait for the program, not kill it.
    srv = morvane(wait=False)
    deadline = time.time() + 20
    while not srv.stdout() and time.time() < deadline:
        time.sleep(0.002)
    srv.proc.send_signal(signal.SIGTERM)
    assert srv.wait(20) == 0, srv.stderr()
    srv.wait_log(lambda l: l["msg"] == "s(terminated) := <-interrupt")


def test_every_log_line_starts_with_the_fixed_keys(server):
    server.stop()
    lines = server.log_lines()
    assert lines, "no log line written"
    for line in lines:
        assert list(line)[:5] == ["level", "ts", "msg", "serviceID", "serviceVersion"]
        assert line["serviceID"] == "MRVN" and line["serviceVersion"] == "0.0.1"
        time.strptime(line["ts"][:19], "%Y-%m-%d %H:%M:%S")
        assert line["ts"][19] == "." and len(line["ts"]) == 23
    names = [os.path.basename(p) for p in server.log_files()]
    assert all(n.endswith(".log") and len(n) == 21 for n in names), names


def test_port_in_use_is_logged_and_exits_nonzero(morvane):
    busy = socket.socket()
    busy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    busy.bind(("127.0.0.1", 0))
    busy.listen()
    port = busy.getsockname()[1]
    try:
        srv = morvane({"server.http.addr": "127.0.0.1:{}".format(port)}, wait=False)
        assert srv.wait(10) != 0
        line = srv.wait_log(lambda l: l["msg"].endswith(") = <-server.Notify()"))
        assert line["level"] == "error"
        assert line["msg"].startswith("err(listen tcp 127.0.0.1:{}".format(port))
    finally:
        busy.close()


def test_bare_port_listens_on_every_interface(morvane):
    port = free_port()
    srv = morvane({"server.http.addr": str(port)}, wait=False)
    srv.port = port
    srv.wait_listening()
    for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        with socket.socket(family) as s:
            s.settimeout(2)
            s.connect((host, port))


def test_environment_overrides_only_keys_the_file_holds(morvane):
    port = free_port()
    env = {"GAT1400_SERVER_HTTP_ADDR": "127.0.0.1:{}".format(port)}
    srv = morvane(env=env, wait=False)
    srv.port = port
    srv.wait_listening()  # the variable moved the listener

    other = free_port()
    cfg_without_addr = {"server.http.addr": None}
    srv2 = morvane(cfg_without_addr, env={"GAT1400_SERVER_HTTP_ADDR": "127.0.0.1:{}".format(other)},
                   wait=False, name="noaddr")
    deadline = time.time() + 10
    while not listening_ports(srv2.proc.pid) and time.time() < deadline:
        time.sleep(0.05)
    ports = listening_ports(srv2.proc.pid)
    assert ports and other not in ports  # ":" picked a free port of its own


@pytest.mark.parametrize("content,message", [
    (None, "读取配置失败 "),
    ("[server\n", "读取配置失败 "),
    ("[gat1400]\nmax_size = \"lots\"\n", "解析配置失败 "),
])
def test_bad_configuration_stops_with_message(tmp_path, content, message):
    srv = Server(tmp_path, None)
    srv.write_files()
    if content is not None:
        with open(os.path.join(str(tmp_path), "configs", "config.toml"), "w") as f:
            f.write(content)
    srv.start(wait=False)
    assert srv.wait(10) != 0
    assert srv.stderr().startswith(message)


@pytest.mark.parametrize("started_by,task_file", [
    ("a symbolic link", os.path.join("configs", "crontab.toml")),
    ("PATH", "crontab.toml"),
])
def test_a_start_from_elsewhere_takes_every_path_from_the_programs_folder(tmp_path, started_by,
                                                                           task_file):
    """Started from another working folder, through a link in a third folder or by its bare
    name found on PATH: the task file (in either of its two places) and a relative image
    folder are those of the folder that holds the program file."""
    prog, links, work = tmp_path / "prog", tmp_path / "bin", tmp_path / "work"
    cfg = base_config(prog)
    if db_mode() == "postgres":
        cfg["server"]["db"]["dsn"] = new_database()
    cfg["gat1400"]["prefix_dir"] = "images"
    srv = Server(prog, cfg)
    srv.write_files()
    os.replace(os.path.join(str(prog), "configs", "crontab.toml"), os.path.join(str(prog), task_file))
    with open(os.path.join(SOURCE, "configs", "crontab.toml"), encoding="utf-8") as f:
        tasks = f.read().count("[[Tasks]]")
    for folder in (links, work):
        folder.mkdir()
    os.symlink(srv.binary, str(links / "morvane"))
    command = [str(links / "morvane")] if started_by == "a symbolic link" else ["morvane"]
    env = dict(os.environ, PATH="{}:{}".format(links, os.environ.get("PATH", "")))
    srv.stdout_path, srv.stderr_path = str(prog / "stdout.txt"), str(prog / "stderr.txt")
    srv.proc = subprocess.Popen(command, cwd=str(work), env=env, stdout=open(srv.stdout_path, "wb"),
                                stderr=open(srv.stderr_path, "wb"))
    try:
        srv.wait_listening()
        line = srv.wait_log(lambda l: l["msg"] == "crontab started")
        assert tasks > 0 and line["tasks"] == tasks
        assert not [l for l in srv.log_lines() if l["msg"] == "no task file loaded"]
        folder = srv.wait_log(lambda l: l["msg"] == "program folder")
        assert folder["dir"] == os.path.realpath(str(prog))
        assert os.path.isdir(str(prog / "images"))
        assert not os.path.exists(str(work / "images")) and not os.path.exists(str(links / "images"))
    finally:
        srv.kill()

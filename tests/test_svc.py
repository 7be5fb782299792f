"""The service launcher morvane-svc, run for real: its options, its words on a host without a
running systemd, and the keep-alive loop with a stand-in server and with the real one."""
import os
import re
import shutil
import signal
import socket
import subprocess
import time

import pytest

from harness import BINARY, Server, base_config, db_mode

LAUNCHER = os.path.join(os.path.dirname(BINARY), "morvane-svc")
RESTART = "服务将会在 5 秒后重启"
STATUS_LINE = re.compile(r"^(Detect current status: morvane R|Detect current status:: morvane S)\n$")

pytestmark = pytest.mark.skipif(db_mode() != "sqlite", reason="the launcher needs no database")


def launcher_in(folder):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(str(folder), "morvane-svc")
    shutil.copy2(LAUNCHER, path)
    return path


def run(args, folder):
    return subprocess.run([launcher_in(folder)] + args, capture_output=True, text=True, timeout=10)


def wait_for(predicate, timeout, what):
    deadline = time.time() + timeout
    while not predicate():
        assert time.time() < deadline, what
        time.sleep(0.05)


def test_options_and_words_that_start_nothing(tmp_path):
    path = os.path.join(str(tmp_path), "morvane-svc")
    usage = "Usage of {}:\n  -v\tversion\n".format(path)
    cases = [
        (["-v"], 0, "v0.0.1\n", ""),
        (["-v", "install"], 0, "v0.0.1\n", ""),
        (["-h"], 0, "", usage),
        (["-x"], 2, "", "flag provided but not defined: -x\n" + usage),
    ]
    for args, code, out, err in cases:
        done = run(args, tmp_path)
        assert (done.returncode, done.stdout, done.stderr) == (code, out, err), args
    # Not a command word: the status line at most (none on a host without systemd), and no
    # server is started.
    with open(os.path.join(str(tmp_path), "morvane"), "w") as f:
        f.write("#!/bin/sh\ntouch started\n")
    os.chmod(os.path.join(str(tmp_path), "morvane"), 0o755)
    done = run(["status"], tmp_path)
    assert done.returncode == 0 and done.stderr == ""
    assert done.stdout == "" or STATUS_LINE.match(done.stdout), done.stdout
    assert not os.path.exists(os.path.join(str(tmp_path), "started"))


def test_keep_alive_retries_a_missing_server_and_restarts_it_5_seconds_after_each_exit(tmp_path):
    """Missing at first, then a stand-in that exits cleanly once and with status 7 after."""
    out_path = os.path.join(str(tmp_path), "out.txt")
    proc = subprocess.Popen([launcher_in(tmp_path)], cwd="/", stdout=open(out_path, "wb"),
                            stderr=subprocess.STDOUT)
    program = os.path.join(str(tmp_path), "morvane")
    runs = os.path.join(str(tmp_path), "runs")
    try:
        missing = "start {}: No such file or directory\n".format(program)
        wait_for(lambda: missing in open(out_path, encoding="utf-8").read(), 5, "first try")
        with open(program + ".new", "w") as f:
            f.write('#!/bin/sh\necho "$(date +%s.%N) $(pwd)" >> runs\necho "server output"\n'
                    '[ "$(wc -l < runs)" -gt 1 ] && exit 7\nexit 0\n')
        os.chmod(program + ".new", 0o755)
        os.rename(program + ".new", program)
        second_end = "exit status 7\n" + RESTART + "\n"
        wait_for(lambda: second_end in open(out_path, encoding="utf-8").read(), 15, "two runs")
    finally:
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(10) == 0
    stamps = [line.split() for line in open(runs).readlines()]
    # Started in the launcher's folder, not in the launcher's working folder ("/").
    assert {s[1] for s in stamps} == {str(tmp_path)}
    assert float(stamps[1][0]) - float(stamps[0][0]) >= 5
    text = open(out_path, encoding="utf-8").read()
    assert text.startswith("start cmd >>>\n" + missing + RESTART + "\n"), text
    assert ("server output\n" + RESTART + "\nserver output\nexit status 7\n" + RESTART + "\n") \
        in text, text


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def test_stop_lets_the_real_server_shut_down_in_order(tmp_path):
    srv = Server(tmp_path / "srv", base_config(tmp_path / "srv"))
    srv.write_files()
    out_path = os.path.join(str(tmp_path), "out.txt")
    proc = subprocess.Popen([launcher_in(srv.dir)], stdout=open(out_path, "wb"),
                            stderr=subprocess.STDOUT)
    try:
        wait_for(lambda: listening(srv.port), 20, "the server did not listen")
    finally:
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(15) == 0
    assert not listening(srv.port)
    line = srv.wait_log(lambda l: l["msg"] == "s(terminated) := <-interrupt", timeout=1)
    assert line["level"] == "info"
    text = open(out_path, encoding="utf-8").read()
    assert text.startswith("start cmd >>>\n") and "signal:" not in text, text


def _sysv_namespace_available():
    if not os.path.isdir("/etc/init.d") or shutil.which("unshare") is None:
        return False
    probe = ["unshare", "-m"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    return subprocess.run(probe + ["true"], capture_output=True).returncode == 0


@pytest.mark.skipif(not _sysv_namespace_available(),
                    reason="needs /etc/init.d and a mount namespace of its own (unshare -m)")
def test_sysv_host_installs_runs_and_removes_an_init_script(tmp_path):
    """The real launcher on a host with init scripts and no running systemd. In a mount
    namespace of its own, /etc/init.d is an empty folder of the test, /run and /var/log are
    fresh, and stand-ins of update-rc.d and service (which runs the script, as the real one
    does) come first on PATH."""
    init_dir, sbin, app = tmp_path / "init.d", tmp_path / "sbin", tmp_path / "app"
    for d in (init_dir, sbin):
        d.mkdir()
    launcher = launcher_in(app)
    calls = tmp_path / "calls"
    tools = {
        "update-rc.d": 'echo "update-rc.d $*" >> {}\n'.format(calls),
        "service": 'echo "service $*" >> {}\nexec /etc/init.d/"$1" "$2"\n'.format(calls),
        # The server: writes where it runs, then waits for its SIGTERM.
        str(app / "morvane"): "pwd > started\ntrap 'exit 0' TERM\nwhile :; do sleep 0.1; done\n",
    }
    for name, body in tools.items():
        path = sbin / name if "/" not in name else name
        with open(str(path), "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(str(path), 0o755)
    steps = r"""
set -e
# A launcher left running by a failed step ends with the namespace.
trap 'kill "$(cat /var/run/morvane.pid 2>/dev/null)" 2>/dev/null || true' EXIT
mount -t tmpfs tmpfs /run
[ -L /var/run ] || mount -t tmpfs tmpfs /var/run
mount -t tmpfs tmpfs /var/log
mount --bind "$INIT" /etc/init.d
export PATH="$SBIN:$PATH"
for word in install start; do echo "== $word"; "$LAUNCHER" $word; done
for i in $(seq 100); do [ -e "$APP/started" ] && break; sleep 0.1; done
echo "== running in $(cat "$APP/started")"
for word in status stop uninstall; do echo "== $word"; "$LAUNCHER" $word; done
[ -e /etc/init.d/morvane ] || echo "== script removed"
grep -c "start cmd >>>" /var/log/morvane.log
"""
    env = dict(os.environ, INIT=str(init_dir), SBIN=str(sbin), APP=str(app), LAUNCHER=launcher)
    unshare = ["unshare", "-m"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    done = subprocess.run(unshare + ["sh", "-c", steps], env=env, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout == (
        "== install\n>>> install  \t\tOK\n"
        "== start\nDetect current status:: morvane S\n>>> start    \t\tOK\n"
        "== running in {}\n"
        "== status\nDetect current status: morvane R\n"
        "== stop\nDetect current status: morvane R\n>>> stop     \t\tOK\n"
        "== uninstall\nDetect current status:: morvane S\n>>> uninstall\t\tOK\n"
        "== script removed\n1\n").format(app), done.stdout
    assert open(str(calls)).read() == (
        "service morvane stop\n"  # install stops what was there first; nothing was
        "update-rc.d morvane defaults\n"
        "service morvane status\nservice morvane start\n"
        "service morvane status\n"  # the launcher that the script started, as it begins
        "service morvane status\n"
        "service morvane status\nservice morvane stop\n"
        "service morvane status\nupdate-rc.d -f morvane remove\n")
    assert not os.listdir(str(init_dir))


def _children(pid):
    found = []
    for task in os.listdir("/proc/{}/task".format(pid)):
        with open("/proc/{}/task/{}/children".format(pid, task)) as f:
            found += [int(p) for p in f.read().split()]
    return found


def _ended(pid):
    """Gone, or ended and waiting to be reaped (an orphan's new parent may never reap it)."""
    try:
        with open("/proc/{}/stat".format(pid)) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def test_a_killed_launcher_takes_its_server_with_it(tmp_path):
    srv = Server(tmp_path / "srv", base_config(tmp_path / "srv"))
    srv.write_files()
    proc = subprocess.Popen([launcher_in(srv.dir)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: listening(srv.port), 20, "the server did not listen")
        (child,) = _children(proc.pid)
        proc.kill()
        proc.wait(5)
        wait_for(lambda: _ended(child), 2, "the server outlived its launcher")
    finally:
        if proc.poll() is None:
            proc.kill()
        for pid in _children_left(srv.binary):
            os.kill(pid, signal.SIGKILL)
    assert not listening(srv.port)
    srv.wait_log(lambda l: l["msg"] == "s(terminated) := <-interrupt", timeout=1)


def _children_left(binary):
    """Processes still running `binary`, so that a failed test leaves none behind."""
    left = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/{}/exe".format(entry)) == binary and not _ended(int(entry)):
                    left.append(int(entry))
            except OSError:
                pass
    return left

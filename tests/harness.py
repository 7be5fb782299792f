"""Starting, stopping and inspecting the real server from a temporary folder."""
import base64
import glob
import hashlib
import hmac
import itertools
import json
import os
import random
import resource
import shutil
import signal
import socket
import subprocess
import time

SOURCE = os.environ.get("MORVANE_SOURCE", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("MORVANE_BIN", os.path.join(SOURCE, "build", "debug", "morvane"))

ADMIN_PASSWORD = "Test@Admin#2026"
CASCADE_PASSWORD = "Cascade#Secret9"
SERVER_ID = "34020000005030000001"

_db_counter = itertools.count()


def db_mode():
    return os.environ.get("MORVANE_DB", "sqlite")


def _ephemeral_low():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def free_port():
    """A port that nothing listens on now, taken below the ephemeral range: a port the kernel
    hands out for bind(0) or as the local side of an outgoing connection can be taken by another
    process in the moment between this check and the server's own bind."""
    low = _ephemeral_low()
    if low - 10000 < 1000:  # a machine whose ephemeral range leaves no room below it
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]
    while True:
        port = random.randrange(10000, low)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


def pg_dsn(dbname):
    return "postgres://{}@{}:{}/{}?sslmode=disable".format(
        os.environ["MORVANE_PG_USER"], os.environ["MORVANE_PG_HOST"],
        os.environ["MORVANE_PG_PORT"], dbname)


def psql(sql, dbname="postgres"):
    out = subprocess.run(
        ["psql", "-h", os.environ["MORVANE_PG_HOST"], "-p", os.environ["MORVANE_PG_PORT"],
         "-U", os.environ["MORVANE_PG_USER"], "-d", dbname, "-At", "-F", "\t", "-c", sql],
        check=True, capture_output=True, text=True)
    return [line.split("\t") for line in out.stdout.splitlines() if line]


def new_database():
    """A fresh empty PostgreSQL database; returns its connection text."""
    name = "t{}_{}".format(os.getpid(), next(_db_counter))
    psql("CREATE DATABASE " + name)
    return pg_dsn(name)


def base_config(folder):
    port = free_port()
    return {
        "title": "morvane test",
        "server": {
            "debug": False,
            "debug_captcha": "vkzq",
            "http": {"addr": "127.0.0.1:{}".format(port), "jwt_secret": "test-signing-key",
                     "verification_code": True,
                     "pprof": {"enabled": False, "access_ips": ["127.0.0.1"]}},
            "db": {"debug": False, "dsn": "configs/data.db", "max_idle_conns": 5,
                   "max_open_conns": 10, "conn_max_lifetime": "1h30m",
                   "slow_threshold": "200ms"},
        },
        "default_user": {"username": "admin", "password": ADMIN_PASSWORD},
        "special_user": {"s_platform_id": []},
        "gat1400": {"server_id": SERVER_ID, "host": "127.0.0.1", "port": str(port),
                    "prefix_dir": str(folder / "images"), "max_size": 1024,
                    "overflow_clean_num": 2, "auto_register": False,
                    "cascade": {"password": CASCADE_PASSWORD}},
    }


def _toml_value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, (int, float)):
        return repr(v)
    if isinstance(v, list):
        return "[" + ", ".join(_toml_value(x) for x in v) + "]"
    return json.dumps(str(v), ensure_ascii=False)


def to_toml(cfg, prefix=""):
    """A small TOML writer for nested dicts of scalars and lists."""
    lines, tables = [], []
    for k, v in cfg.items():
        if isinstance(v, dict):
            tables.append((k, v))
        else:
            lines.append("{} = {}".format(k, _toml_value(v)))
    out = "\n".join(lines) + ("\n" if lines else "")
    for k, v in tables:
        name = prefix + k
        out += "\n[{}]\n".format(name) + to_toml(v, name + ".")
    return out


def _b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def make_token(key, username="admin", uid=1, exp_in=3600, iat_shift=0, alg="HS256"):
    """A console bearer token signed with `key`, as the login would issue it."""
    now = int(time.time())
    header = _b64url(json.dumps({"alg": alg, "typ": "JWT"}).encode())
    claims = _b64url(json.dumps({"UID": uid, "Username": username, "GroupID": 0, "GroupLevel": 0,
                                 "iss": "morvane", "exp": now + exp_in,
                                 "iat": now + iat_shift}).encode())
    digest = {"HS256": hashlib.sha256, "HS512": hashlib.sha512}[alg]
    sig = hmac.new(key.encode(), (header + "." + claims).encode(), digest).digest()
    return header + "." + claims + "." + _b64url(sig)


def listening_ports(pid):
    """TCP ports on which process `pid` listens (read from /proc)."""
    inodes = set()
    for fd in glob.glob("/proc/{}/fd/*".format(pid)):
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            for line in f:
                parts = line.split()
                if parts[3] == "0A" and parts[9] in inodes:
                    ports.add(int(parts[1].rsplit(":", 1)[1], 16))
    return ports


def place_binary(source, target):
    """Puts the server binary in its test folder: a hard link where the file system allows one
    (a debug binary is large, and a copy per test fills the disk), a copy otherwise. The server
    finds its configuration beside its own file, so a symbolic link would not do."""
    if os.path.exists(target):
        os.remove(target)
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)

class Server:
    def __init__(self, folder, config, env=None, limits=None):
        self.dir = folder
        self.config = config
        self.env = env or {}
        # Resource limits of the server process: {resource.RLIMIT_X: (soft, hard)}.
        self.limits = limits or {}
        self.proc = None
        addr = (config or {}).get("server", {}).get("http", {}).get("addr", "")
        self.port = int(addr.rsplit(":", 1)[-1]) if addr and addr.rsplit(":", 1)[-1] else None
        self.url = "http://127.0.0.1:{}".format(self.port)
        self.binary = os.path.join(str(folder), "morvane")

    # --- lifecycle -----------------------------------------------------------------------
    def write_files(self):
        os.makedirs(os.path.join(self.dir, "configs"), exist_ok=True)
        place_binary(BINARY, self.binary)
        if self.config is not None:
            with open(os.path.join(self.dir, "configs", "config.toml"), "w") as f:
                f.write(to_toml(self.config))
        task_file = os.path.join(self.dir, "configs", "crontab.toml")
        if not os.path.exists(task_file):
            shutil.copy2(os.path.join(SOURCE, "configs", "crontab.toml"), task_file)
        www = os.path.join(SOURCE, "www")
        if os.path.isdir(www) and not os.path.exists(os.path.join(self.dir, "www")):
            shutil.copytree(www, os.path.join(self.dir, "www"))

    def start(self, wait=True, timeout=20):
        """Starts the server. A test's own port can still be taken by another process before the
        server binds it (the suites run side by side): the server then ends with "Address already
        in use", and a first start is tried again on a new port."""
        first = self.proc is None
        for attempt in range(3):
            self._launch()
            if not wait:
                return self
            try:
                self.wait_listening(timeout)
                return self
            except RuntimeError:
                if not first or attempt == 2 or not self._lost_port():
                    raise
                self._move_port(free_port())

    def _lost_port(self):
        addr = (self.config or {}).get("server", {}).get("http", {}).get("addr", "")
        return (self.proc.poll() is not None and addr.endswith(":{}".format(self.port))
                and "bind: Address already in use" in self.log_text())

    def _move_port(self, port):
        old = str(self.port)
        http = self.config["server"]["http"]
        http["addr"] = http["addr"].rsplit(":", 1)[0] + ":{}".format(port)
        if self.config.get("gat1400", {}).get("port") == old:
            self.config["gat1400"]["port"] = str(port)
        for path in self.log_files():
            os.remove(path)
        self.port, self.url = port, "http://127.0.0.1:{}".format(port)
        self.proc = None

    def _launch(self):
        if self.proc is None:
            self.write_files()
        env = dict(os.environ)
        env.update(self.env)
        self.stdout_path = os.path.join(self.dir, "stdout.txt")
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        limits = dict(self.limits)

        def set_limits():
            for which, value in limits.items():
                resource.setrlimit(which, value)

        self.proc = subprocess.Popen(
            [self.binary], cwd=str(self.dir), env=env, preexec_fn=set_limits if limits else None,
            stdout=open(self.stdout_path, "wb"), stderr=open(self.stderr_path, "wb"))

    def wait_listening(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("morvane exited with {}: {}{}".format(
                    self.proc.returncode, self.stderr(), self._last_errors()))
            if self.port and self.port in listening_ports(self.proc.pid):
                return
            if not self.port and listening_ports(self.proc.pid):
                return
            time.sleep(0.02)
        raise RuntimeError("morvane did not listen within {}s".format(timeout))

    def stop(self, sig=signal.SIGTERM, timeout=10):
        """Sends `sig` and waits; returns the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        return self.proc.wait(timeout)

    def wait(self, timeout=10):
        return self.proc.wait(timeout)

    def restart(self, wait=True):
        self.stop()
        return self.start(wait=wait)

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    # --- output --------------------------------------------------------------------------
    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def _last_errors(self):
        """The error lines of the log, which say why a server that printed nothing ended."""
        lines = [line for line in self.log_text().splitlines() if '"level":"error"' in line]
        return "\n".join(lines[-5:])

    def log_files(self):
        return sorted(glob.glob(os.path.join(self.dir, "configs", "logs", "*.log*")))

    def log_text(self):
        text = ""
        for path in self.log_files():
            with open(path, "rb") as f:
                text += f.read().decode("utf-8", "replace")
        return text

    def log_lines(self):
        """Every log line, parsed; fails the test on a line that is not one JSON object."""
        lines = []
        for raw in self.log_text().splitlines():
            lines.append(json.loads(raw))
        return lines

    def wait_log(self, predicate, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for line in self.log_lines():
                if predicate(line):
                    return line
            time.sleep(0.05)
        raise AssertionError("no matching log line within {}s".format(timeout))

    def auth(self):
        """Headers with a valid console token for this server's signing key."""
        key = self.config["server"]["http"]["jwt_secret"]
        return {"Authorization": "Bearer " + make_token(key)}

    # --- database --------------------------------------------------------------------------
    def db_rows(self, sql):
        """Rows of a query on the server's database, each a list of texts."""
        dsn = self.config["server"]["db"]["dsn"]
        if dsn.startswith("postgres"):
            return psql(sql, dsn.rsplit("/", 1)[1].split("?")[0])
        import sqlite3
        path = os.path.join(str(self.dir), dsn.lstrip("/"))
        with sqlite3.connect(path) as conn:
            return [["" if v is None else str(v) for v in row] for row in conn.execute(sql)]

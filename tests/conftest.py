"""Black-box fixtures: the real morvane binary in a temporary folder of its own.

`morvane` starts a server (by default on SQLite, or on the throwaway PostgreSQL that
scripts/run-blackbox.sh starts when MORVANE_DB=postgres) and stops it after the test.
"""
import copy
import os
import pytest

from harness import Server, base_config, db_mode, new_database


@pytest.fixture
def morvane(tmp_path):
    """Factory: morvane(config_changes=None, env=None, wait=True, limits=None) -> Server."""
    started = []

    def start(changes=None, env=None, wait=True, config=None, name="srv", limits=None):
        cfg = copy.deepcopy(config) if config is not None else base_config(tmp_path / name)
        if config is None and db_mode() == "postgres":
            cfg["server"]["db"]["dsn"] = new_database()
        for path, value in (changes or {}).items():
            node = cfg
            keys = path.split(".")
            for k in keys[:-1]:
                node = node.setdefault(k, {})
            if value is None:
                node.pop(keys[-1], None)
            else:
                node[keys[-1]] = value
        server = Server(tmp_path / name, cfg, env=env, limits=limits)
        started.append(server)
        server.start(wait=wait)
        return server

    yield start
    for server in started:
        server.kill()


@pytest.fixture
def server(morvane):
    """One running server with the default test configuration."""
    return morvane()

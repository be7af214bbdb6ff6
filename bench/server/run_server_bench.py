#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The scoreboard's benchmark: board reads a second and their latency (p50, p99) over 64
keep-alive connections (wrk), beside the least server of the same library answering the same
bytes as a fixed page in the same run, and beside civetweb's; on SQLite and on PostgreSQL;
and verifications per core-second, as the emulated time verified over the server's CPU time.

Usage: run_server_bench.py [BUILD_DIR] [--seconds N]
Needs wrk, and for PostgreSQL root (the server runs as the user postgres) and PostgreSQL 15.
Sends traffic to 127.0.0.1 only, for a bounded time, and stops what it started.
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

SOURCE = pathlib.Path(__file__).resolve().parents[2]
GOLDEN = SOURCE / "tests" / "data" / "replays"
POSTGRESQL = pathlib.Path("/usr/lib/postgresql/15/bin")
CONNECTIONS = 64


def varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        value |= (byte & 0x7F) << shift
        at += 1
        if byte < 0x80:
            return value, at
        shift += 7


def variant(replay, number):
    """The replay under another start time (the same length of text): other bytes, the same run."""
    assert replay[:8] == b"GHREPLAY"
    at = 10
    tag, length = replay[at:at + 4], struct.unpack("<I", replay[at + 4:at + 8])[0]
    assert tag == b"HEAD"
    content = bytearray(replay[at + 8:at + 8 + length])
    pos = 0
    for _ in range(2):  # the program's version, the host
        size, pos = varint(content, pos)
        pos += size
    size, pos = varint(content, pos)
    when = time.strftime("%Y-%m-%d %H:%M:%S +0000", time.gmtime(1_700_000_000 + number))
    assert len(when) == size
    content[pos:pos + size] = when.encode()
    crc = zlib.crc32(tag + struct.pack("<I", length) + bytes(content))
    end = at + 8 + length
    return replay[:at + 8] + bytes(content) + struct.pack("<I", crc) + replay[end + 4:]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError(f"nothing listens on {port}")


def http(port, method, target, body=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{target}", data=body, method=method)
    try:
        with urllib.request.urlopen(request, timeout=30) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def cpu_seconds(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3}


def wrk(port, target, seconds):
    out = subprocess.run(["wrk", "-t4", f"-c{CONNECTIONS}", f"-d{seconds}s", "--latency",
                          f"http://127.0.0.1:{port}{target}"], capture_output=True, text=True,
                         check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    def percentile(p):
        m = re.search(rf"^\s+{p}%\s+([\d.]+)(us|ms|s)\s*$", out, re.MULTILINE)
        return float(m.group(1)) * UNITS[m.group(2)]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return {"rate": rate, "p50": percentile(50), "p99": percentile(99),
            "non2xx": int(errors.group(1)) if errors else 0}


class Postgres:
    def __init__(self, folder):
        self.folder = folder
        folder.mkdir()
        folder.chmod(0o755)
        shutil.chown(folder, "postgres", "postgres")
        self.run([str(POSTGRESQL / "initdb"), "-D", str(folder / "data"), "-A", "trust", "-U",
                  "postgres", "--no-sync"])
        self.run([str(POSTGRESQL / "pg_ctl"), "-D", str(folder / "data"), "-w", "-l",
                  str(folder / "log"), "-o", f"-k {folder} -c listen_addresses=", "start"])
        self.uri = f"postgresql:///postgres?host={folder}&user=postgres"

    def run(self, command):
        subprocess.run(["runuser", "-u", "postgres", "--"] + command, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        self.run([str(POSTGRESQL / "pg_ctl"), "-D", str(self.folder / "data"), "-w", "-m", "fast",
                  "stop"])


def bench_database(build, scratch, database, label, seconds, replays):
    port = free_port()
    workers = os.cpu_count()
    server = subprocess.Popen([str(build / "glimmerhunter-server"), "--database", database,
                               "--listen", f"127.0.0.1:{port}", "--workers", str(workers),
                               "--rate", "1000000", "--burst", "1000000", "--quiet"],
                              stderr=open(scratch / f"{label}.log", "w"), cwd=scratch)
    try:
        wait_for_port(port)
        start_cpu, start = cpu_seconds(server.pid), time.time()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            ids = [json.loads(body)["id"] for status, body in
                   pool.map(lambda r: http(port, "POST", "/api/replays?name=Bench", r), replays)]
        pending = set(ids)
        emulated = 0.0
        while pending:
            for id in list(pending):
                entry = json.loads(http(port, "GET", f"/api/replays/{id}")[1])
                if entry["state"] in ("counted", "refused"):
                    pending.discard(id)
                    emulated += entry.get("emulated_seconds", 0.0)
            time.sleep(0.01)
        wall, cpu = time.time() - start, cpu_seconds(server.pid) - start_cpu
        status, board = http(port, "GET", "/api/board?speed=12")
        assert status == 200
        body = scratch / f"{label}-board.json"
        body.write_bytes(board)
        served = wrk(port, "/api/board?speed=12", seconds)
        # The least server of the same library, with the same bytes, in the same run; and
        # civetweb's, with a thread for each connection.
        least = {}
        for library, threads in (("microhttpd", 4), ("civetweb", CONNECTIONS + 8)):
            other = free_port()
            process = subprocess.Popen([str(build / "bench" / "gh_minimal_http_server"), library,
                                        str(other), str(threads), str(body)],
                                       stderr=subprocess.DEVNULL)
            try:
                wait_for_port(other)
                least[library] = wrk(other, "/", seconds)
            finally:
                process.terminate()
                process.wait()
        return {"verified": len(ids), "emulated": emulated, "wall": wall, "cpu": cpu,
                "board": served, "least": least, "board_bytes": len(board)}
    finally:
        server.terminate()
        server.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=str(SOURCE / "build"))
    parser.add_argument("--seconds", type=int, default=5)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    if not shutil.which("wrk"):
        sys.exit("wrk is not installed (apt-get install wrk)")
    whole = (GOLDEN / "whole-game.ghreplay").read_bytes()
    # 300 whole games: the board's page holds 50 of them.
    replays = [variant(whole, i) for i in range(300)]
    with tempfile.TemporaryDirectory(prefix="gh-server-bench-") as name:
        scratch = pathlib.Path(name)
        scratch.chmod(0o755)
        results = {"SQLite": bench_database(build, scratch, str(scratch / "bench.sqlite"),
                                            "sqlite", args.seconds, replays)}
        if os.geteuid() == 0 and (POSTGRESQL / "initdb").exists():
            postgres = Postgres(scratch / "postgresql")
            try:
                results["PostgreSQL"] = bench_database(build, scratch, postgres.uri, "postgresql",
                                                       args.seconds, replays)
            finally:
                postgres.stop()
        else:
            print("PostgreSQL: skipped (needs root and PostgreSQL 15)")
    print(f"{CONNECTIONS} keep-alive connections, {args.seconds} s each, wrk -t4; "
          f"{os.cpu_count()} cores")
    print(f"{'':12} {'what':34} {'req/s':>10} {'p50 ms':>8} {'p99 ms':>8}")
    for label, r in results.items():
        rows = [("board (/api/board, %d B)" % r["board_bytes"], r["board"]),
                ("least libmicrohttpd, same bytes", r["least"]["microhttpd"]),
                ("least civetweb, same bytes", r["least"]["civetweb"])]
        for what, w in rows:
            print(f"{label:12} {what:34} {w['rate']:>10.0f} {w['p50']:>8.2f} {w['p99']:>8.2f}"
                  + (f"  ({w['non2xx']} not 2xx)" if w["non2xx"] else ""))
        share = r["board"]["rate"] / r["least"]["microhttpd"]["rate"]
        print(f"{label:12} board reads at {share:.0%} of the least libmicrohttpd server's rate")
        print(f"{label:12} verified {r['verified']} replays, {r['emulated']:.0f} s of emulated "
              f"time, in {r['wall']:.2f} s on {r['cpu']:.2f} core-seconds: "
              f"{r['emulated'] / r['cpu']:.0f} emulated s per core-second, "
              f"{r['verified'] / r['wall']:.0f} replays/s")


if __name__ == "__main__":
    main()

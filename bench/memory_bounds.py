#!/usr/bin/env python3
"""Memory and thread figures of the program under big remote bodies and slow
clients. Each measurement runs the staged program afresh in a temporary
program folder on a free port and reads its /proc/<pid>/status.

  bench/memory_bounds.py [--program build/program] MEASURE...

MEASURE is one of:
  proxy:<MB>     one proxy view (engine "book": no preview limit) of a
                 text/html page of <MB> megabytes, a paragraph with a link in
                 every 100 bytes, from a loopback origin that writes it as it
                 goes; printed: the program's peak resident memory (VmHWM)
                 before and after, the reply's size and time.
  text:<MB>      the same with a page of plain text lines (no markup).
  feed:<MB>      one feed search (engine "rss") of a feed of <MB> megabytes,
                 items of about 1 KB each; same figures.
  slow:<N>       N clients that each send one byte of a request head per
                 second for 40 s (past the 30 s head deadline); printed each
                 5 s: open client connections, threads and VmRSS; then
                 the peaks.
  heads:<N>      N connections that each send 1 MiB (less 1 KiB: the server's
                 limit for one request is 1 MiB) of a request head that never
                 ends, then hold; printed: threads, VmRSS and VmHWM
                 with all of them held, and how many the server had closed.

Exit status 0 when every measurement ran.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MIB = 1 << 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def kib(fields, name):
    return int(fields.get(name, "0 kB").split()[0])


class Program:
    """The staged program in a temporary folder, stopped on exit."""

    def __init__(self, source, settings=()):
        self.work = tempfile.mkdtemp(prefix="dodura_mem_")
        self.folder = os.path.join(self.work, "program")
        shutil.copytree(source, self.folder, ignore=shutil.ignore_patterns(
            "dodura.properties", "qorb.properties", "*Log", "*Log.1"))
        os.makedirs(os.path.join(self.work, "run"), mode=0o700)
        self.port = free_port()
        with open(os.path.join(self.folder, "dodura.properties"), "w") as f:
            f.write(f"port={self.port}\nbrowser=/bin/true\n")
            for key, value in settings:
                f.write(f"{key}={value}\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(self.work, "run"),
                   XDG_CONFIG_HOME=os.path.join(self.work, "config"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.process = subprocess.Popen(
            ["./dodura"], cwd=self.folder, env=env,
            stdout=open(os.path.join(self.work, "stdout.txt"), "wb"),
            stderr=open(os.path.join(self.work, "stderr.txt"), "wb"))
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.1)
        self.stop()
        raise RuntimeError("the program did not start")

    def status(self):
        return status(self.process.pid)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def origin(size, kind):
    """A loopback origin whose every GET answers `size` bytes of `kind`
    ("page" or "feed"), written as they go out."""

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            if kind == "feed":
                head = (b'<?xml version="1.0" encoding="UTF-8"?><rss version='
                        b'"2.0"><channel><title>Big</title>')
                unit = (b"<item><title>t</title><link>http://a.example/i</link>"
                        b"<description>" + b"d" * 940 + b"</description></item>\n")
                ctype = "application/rss+xml"
            elif kind == "text":
                head = b"<html><head><title>Big</title></head><body>"
                unit = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789a\n"
                ctype = "text/html"
            else:
                head = b"<html><head><title>Big</title></head><body>"
                unit = (b'<p>Some text with <a href="/next.html">a link</a> '
                        b"and more words in a paragraph of a long page.</p>\n")
                ctype = "text/html"
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            block = (unit * (65536 // len(unit) + 1))[:65536]
            try:
                self.wfile.write(head)
                left = size - len(head)
                while left > 0:
                    piece = block[:min(left, len(block))]
                    self.wfile.write(piece)
                    left -= len(piece)
            except OSError:
                pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def get(port, target, timeout=600):
    """Bytes of the reply to GET `target` and the seconds it took."""
    start = time.monotonic()
    total = 0
    with socket.create_connection(("127.0.0.1", port), timeout) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: localhost\r\n"
                  "Connection: close\r\n\r\n".encode())
        while True:
            data = s.recv(1 << 20)
            if not data:
                break
            total += len(data)
    return total, time.monotonic() - start


def measure_body(source, kind, megabytes):
    size = megabytes * 1000 * 1000
    server = origin(size, kind)
    url = f"http://127.0.0.1:{server.server_address[1]}/big"
    program = Program(source, [("language", "en"), ("highlight", "on")])
    try:
        before = kib(program.status(), "VmHWM")
        if kind == "feed":
            target = f"/SearchServlet?engine=rss&page=1&key={url}"
        else:
            target = f"/ProxyServlet?engine=book&key=word&url={url}"
        size_out, seconds = get(program.port, target)
        after = program.status()
        print(f"{kind}:{megabytes}: reply {size_out} bytes in {seconds:.1f} s;"
              f" VmHWM {before // 1024} MiB before, "
              f"{kib(after, 'VmHWM') // 1024} MiB after; "
              f"VmRSS {kib(after, 'VmRSS') // 1024} MiB after", flush=True)
    finally:
        program.stop()
        server.shutdown()


def measure_slow(source, clients):
    program = Program(source)
    sockets = []
    peaks = {"threads": 0, "rss": 0}
    try:
        base = program.status()
        print(f"slow:{clients}: idle threads {base['Threads']}, "
              f"VmRSS {kib(base, 'VmRSS') // 1024} MiB", flush=True)
        for _ in range(clients):
            s = socket.create_connection(("127.0.0.1", program.port))
            s.setblocking(False)
            sockets.append(s)
        head = b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + b"a" * 4096
        start = time.monotonic()
        sent = 0
        while time.monotonic() - start < 40:
            open_count = 0
            for s in sockets:
                if s.fileno() < 0:
                    continue
                try:
                    s.send(head[sent % len(head):sent % len(head) + 1])
                    open_count += 1
                except OSError:
                    s.close()
            sent += 1
            fields = program.status()
            peaks["threads"] = max(peaks["threads"], int(fields["Threads"]))
            peaks["rss"] = max(peaks["rss"], kib(fields, "VmRSS"))
            if sent % 5 == 0:
                print(f"  {sent:3d} s: {open_count} clients open, threads "
                      f"{fields['Threads']}, VmRSS "
                      f"{kib(fields, 'VmRSS') // 1024} MiB", flush=True)
            time.sleep(1)
        fields = program.status()
        print(f"slow:{clients}: peak threads {peaks['threads']}, peak VmRSS "
              f"{peaks['rss'] // 1024} MiB, VmHWM {kib(fields, 'VmHWM') // 1024}"
              f" MiB; after 40 s threads {fields['Threads']}", flush=True)
    finally:
        for s in sockets:
            s.close()
        program.stop()


def measure_heads(source, connections):
    program = Program(source)
    sockets = []
    try:
        base = program.status()
        print(f"heads:{connections}: idle threads {base['Threads']}, "
              f"VmRSS {kib(base, 'VmRSS') // 1024} MiB", flush=True)
        # Just under the server's 1 MiB request limit.
        head = b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Long: "
        head += b"h" * (MIB - 1024 - len(head))
        refused = 0
        for _ in range(connections):
            s = socket.create_connection(("127.0.0.1", program.port))
            s.settimeout(5)
            try:
                s.sendall(head)
            except OSError:
                refused += 1
            sockets.append(s)
        time.sleep(2)
        fields = program.status()
        closed = 0
        for s in sockets:
            s.setblocking(False)
            try:
                if s.recv(1 << 16) == b"":
                    closed += 1
            except BlockingIOError:
                pass
            except OSError:
                closed += 1
        print(f"heads:{connections}: {refused} sends cut short, {closed} "
              f"connections closed by the server; threads {fields['Threads']},"
              f" VmRSS {kib(fields, 'VmRSS') // 1024} MiB, VmHWM "
              f"{kib(fields, 'VmHWM') // 1024} MiB", flush=True)
    finally:
        for s in sockets:
            s.close()
        program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", default="build/program")
    parser.add_argument("measures", nargs="+")
    args = parser.parse_args()
    source = os.path.abspath(args.program)
    if not os.access(os.path.join(source, "dodura"), os.X_OK):
        sys.exit(f"memory_bounds.py: no program in {source}")
    for measure in args.measures:
        name, _, figure = measure.partition(":")
        count = int(figure or "0")
        if name in ("proxy", "text", "feed"):
            measure_body(source, "page" if name == "proxy" else name, count)
        elif name == "slow":
            measure_slow(source, count)
        elif name == "heads":
            measure_heads(source, count)
        else:
            sys.exit(f"memory_bounds.py: unknown measure {measure}")


if __name__ == "__main__":
    main()

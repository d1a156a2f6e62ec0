#!/usr/bin/env python3
"""Starts the build machine's Linux programs for the Windows tests running under Wine.

A Windows test cannot start a Linux program reliably through Wine's own process launching (no
process handle to wait on, no pipes, and a Wine session that gets slower with every shell it
starts), so scripts/test-windows.sh runs this launcher outside Wine and the tests ask it over a
loopback TCP connection. Its first line on stdout is "port N", like the service's.

One request per connection, one line of JSON:
  {"run": "service", "args": [...], "stderr": "/linux/path/of/a/log"}
      starts quorlin2-service with these options (the launcher adds the binary and --stdin-eof),
      answers the service's first line ("port N\\n"), and keeps the service running exactly as
      long as the connection stays open. Once the test closes its side (or dies), the service
      gets SIGTERM, then SIGKILL after a grace, and the launcher answers "stopped\\n" and closes:
      a test that waits for that answer knows the port is closed.
  {"run": "program", "args": ["/usr/bin/python3", ...]}
      runs the program to its end (no shell, no input) and answers "exit STATUS BYTES\\n"
      followed by BYTES bytes of its standard output.
A refused or failed request is answered "error TEXT\\n".

It listens on a port any local user can reach, so it runs only the programs named on its command
line, and writes logs only under the folders named there.

  host_launcher.py --service BIN [--program BIN]... [--writable DIR]...
"""

import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import threading

GRACE_SECONDS = 5
PORT_WAIT_SECONDS = 15
PROGRAM_SECONDS = 600

children = set()
children_lock = threading.Lock()


def inside(path, folders):
    real = os.path.realpath(path)
    return any(os.path.commonpath([real, folder]) == folder for folder in folders)


def end_process(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(GRACE_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def read_line(connection):
    data = b""
    while not data.endswith(b"\n"):
        chunk = connection.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def run_service(connection, request, options):
    stderr_path = request.get("stderr")
    if not isinstance(stderr_path, str) or not inside(stderr_path, options.writable):
        raise ValueError("the log file must be under " + ", ".join(options.writable))
    args = [options.service] + [str(arg) for arg in request.get("args", [])] + ["--stdin-eof"]
    with open(stderr_path, "wb") as log:
        # stdin stays open while the launcher lives: with --stdin-eof the service also ends when
        # the launcher is gone.
        process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
    with children_lock:
        children.add(process)
    try:
        timer = threading.Timer(PORT_WAIT_SECONDS, process.kill)
        timer.start()
        first = process.stdout.readline()
        timer.cancel()
        if not first.startswith(b"port "):
            raise ValueError("quorlin2-service did not report its port (first line %r)" % first)
        # The rest of its output is drained, so that it never blocks on a full pipe.
        threading.Thread(target=lambda: process.stdout.read(), daemon=True).start()
        connection.sendall(first)
        # Anything the test sends after its request is ignored; the end of its side is the signal.
        while connection.recv(4096):
            pass
    finally:
        end_process(process)
        with children_lock:
            children.discard(process)
    connection.sendall(b"stopped\n")


def run_program(connection, request, options):
    args = [str(arg) for arg in request.get("args", [])]
    if not args or args[0] not in options.program:
        raise ValueError("not a program this launcher runs: %r" % (args[0] if args else ""))
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    with children_lock:
        children.add(process)
    try:
        out, _ = process.communicate(timeout=PROGRAM_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        out, _ = process.communicate()
    finally:
        with children_lock:
            children.discard(process)
    connection.sendall(b"exit %d %d\n" % (process.returncode, len(out)) + out)


def serve(connection, options):
    with connection:
        try:
            request = json.loads(read_line(connection).decode("utf-8"))
            kind = request.get("run")
            if kind == "service":
                run_service(connection, request, options)
            elif kind == "program":
                run_program(connection, request, options)
            else:
                raise ValueError("unknown request %r" % kind)
        except (ValueError, OSError) as error:
            try:
                connection.sendall(("error %s\n" % error).encode("utf-8", "replace"))
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser(description="Runs Linux programs for the Windows tests under Wine.")
    parser.add_argument("--service", required=True, help="the quorlin2-service binary")
    parser.add_argument("--program", action="append", default=[], help="a program that may be run to its end")
    parser.add_argument("--writable", action="append", default=[], help="a folder the service logs may be in")
    options = parser.parse_args()
    options.writable = [os.path.realpath(folder) for folder in options.writable]

    def stop(signum, frame):
        with children_lock:
            for process in list(children):
                if process.poll() is None:
                    process.terminate()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, options), daemon=True).start()


if __name__ == "__main__":
    main()

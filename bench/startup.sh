#!/usr/bin/env bash
# The server mode's start-up, spawn to ready line, against a bare program's spawn to its first
# line (bench/bare_startup.cpp: reads the start-up line, prints a line, waits for the end of its
# input), in back-to-back pairs so that the load of a shared machine falls on both alike. Five data
# folders: empty; a 4.3 MB tasks.json of 50 finished tasks; a 100,000-row ledger month; both; and
# every store that keeps a file, each at its limits (written by bench/startup_fixtures.cpp through
# the runtime's own writers; after the first timed start of that folder the routes that list what
# each store holds must show all of it, so that no store was timed refusing its file). Every round
# starts from a fresh copy of its folder. Prints, per folder, the median start-up of each, the median of
# the pairs' ratios, and the runtime's resident memory (VmRSS, VmHWM) once it has answered
# GET /health after its ready line; the runtime is then stopped the way the app stops it (end of
# its input) and must exit with status 0.
# SUMMARY=1: each round's runtime start is preceded by a warm-up start of the runtime on the same
# fresh copy (not timed), which rebuilds the ledger month and leaves its month summary; the timed
# start then finds that summary. Without it every timed start rebuilds from the month file.
# SUMMARY=append: as SUMMARY=1, but the warm-up start also records one voice turn (POST
# /receipt/voice, one row appended to the month file) before it is stopped, as a session that
# metered a call; the timed start then finds the summary that the warm-up's end left, if any.
# Builds nothing: run it on a release build.
#   bench/startup.sh [BUILD_DIR]      ROUNDS=15 FIXTURES="empty tasks ledger both every"
#                                     RUNTIME=path/to/ostrel (another build of the runtime)
#                                     SUMMARY=1 (time the start that finds a month summary)
#                                     SUMMARY=append (the same after a session that appended)
set -euo pipefail

build=${1:-build-release}
rounds=${ROUNDS:-15}
fixtures=${FIXTURES:-empty tasks ledger both every}
bin=${RUNTIME:-$build/ostrel}
bare=$build/bench/bare_startup
make_fixture=$build/bench/startup_fixtures

for program in "$bin" "$bare" "$make_fixture"; do
  [ -x "$program" ] || { echo "no program at $program (build the release preset)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/empty" "$work/tasks" "$work/ledger" "$work/both" "$work/every"
"$make_fixture" tasks "$work/tasks" >/dev/null
"$make_fixture" ledger "$work/ledger" >/dev/null
cp -a "$work/tasks/." "$work/both/"
cp -a "$work/ledger/." "$work/both/"
if [[ " $fixtures " == *" every "* ]]; then
  "$make_fixture" every "$work/every" | sed -n 's/^check //p' >"$work/every.checks"
fi

python3 - "$bin" "$bare" "$work" "$rounds" $fixtures <<'PY'
import json, os, shutil, socket, statistics, subprocess, sys, time

binary, bare, work, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
warm_up = os.environ.get("SUMMARY") in ("1", "append")
append = os.environ.get("SUMMARY") == "append"
fixtures = sys.argv[5:]
token = os.urandom(24).hex()
env = {k: v for k, v in os.environ.items() if not k.startswith("OSTREL_")}


def start(program, data):
    """Spawns `program`, sends the start-up line, returns (process, seconds to its first line)."""
    line = ('{"token":"%s","dataDir":"%s"}\n' % (token, data)).encode()
    began = time.perf_counter()
    p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    p.stdin.write(line)
    p.stdin.flush()
    first = p.stdout.readline()
    took = time.perf_counter() - began
    if not first:
        sys.exit("%s printed no line (exit %s)" % (program, p.wait()))
    return p, took, first


def stop(p, name):
    p.stdin.close()
    try:
        code = p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        sys.exit("%s did not stop at the end of its input" % name)
    if code != 0:
        sys.exit("%s exited with %d" % (name, code))


def health(port):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    if not answer.startswith(b"HTTP/1.1 200"):
        sys.exit("GET /health: %r" % answer[:200])


def port_of(first):
    text = first.decode()
    if not (text.startswith('{"port":') and text.endswith(',"type":"ready"}\n')):
        sys.exit("not a ready line: %r" % text)
    return int(text[len('{"port":'):text.index(",")])


def record_voice(port):
    body = b'{"usage":{"input_tokens":900,"input_token_details":{"text_tokens":900}}}'
    head = ("POST /receipt/voice HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\n"
            "Content-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
            % (token, len(body))).encode()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(head + body)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    if not answer.startswith(b"HTTP/1.1 200"):
        sys.exit("POST /receipt/voice: %r" % answer[:200])


def get_json(port, path):
    head = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\n"
            "Connection: close\r\n\r\n" % (path, token)).encode()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(head)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    status, _, body = answer.partition(b"\r\n\r\n")
    if not status.startswith(b"HTTP/1.1 200"):
        sys.exit("GET %s: %r" % (path, answer[:200]))
    if b"transfer-encoding: chunked" in status.lower():
        sys.exit("GET %s: a chunked answer" % path)
    return json.loads(body)


def check_loaded(port, fixture):
    """Every "PATH MEMBER COUNT" line of the fixture's checks: the answer's MEMBER has COUNT items."""
    path = os.path.join(work, fixture + ".checks")
    if not os.path.exists(path):
        return
    with open(path) as checks:
        for row in checks:
            route, member, count = row.split()
            value = get_json(port, route)
            for key in ([] if member == "-" else member.split(".")):
                if not isinstance(value, dict) or key not in value:
                    sys.exit("GET %s: no member %s in the answer" % (route, member))
                value = value[key]
            if not isinstance(value, (list, dict)) or len(value) != int(count):
                found = len(value) if isinstance(value, (list, dict)) else type(value).__name__
                sys.exit("GET %s: %s holds %s, not %s: the store did not load its file" % (
                    route, member, found, count))


def memory_kib(pid):
    found = {}
    with open("/proc/%d/status" % pid) as status:
        for row in status:
            key, _, value = row.partition(":")
            if key in ("VmRSS", "VmHWM"):
                found[key] = int(value.split()[0])
    return found["VmRSS"], found["VmHWM"]


def fresh_copy(fixture, name):
    target = os.path.join(work, "run", name)
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(os.path.join(work, fixture), target)
    # The copy's dirty pages would otherwise be written out by the runtime's first fsync.
    os.sync()
    return target


print("%-7s %12s %10s %7s %10s %10s" % ("data", "runtime ms", "bare ms", "ratio", "RSS MiB", "peak MiB"))
for fixture in fixtures:
    ours, theirs, ratios, rss, hwm = [], [], [], [], []
    for i in range(rounds):
        data = fresh_copy(fixture, "runtime")
        if warm_up:
            p, _, first = start(binary, data)
            if append:
                record_voice(port_of(first))
            stop(p, "the runtime's warm-up start")
            os.sync()
        bare_dir = fresh_copy("empty", "bare")
        order = ["bare", "runtime"] if i % 2 else ["runtime", "bare"]
        took = {}
        for who in order:
            if who == "bare":
                p, took[who], _ = start(bare, bare_dir)
                stop(p, "the bare program")
                continue
            p, took[who], first = start(binary, data)
            health(port_of(first))
            kib = memory_kib(p.pid)
            rss.append(kib[0] / 1024)
            hwm.append(kib[1] / 1024)
            if i == 0:
                check_loaded(port_of(first), fixture)
            stop(p, "the runtime")
        ours.append(took["runtime"] * 1000)
        theirs.append(took["bare"] * 1000)
        ratios.append(took["runtime"] / took["bare"])
    print("%-7s %12.1f %10.2f %7.1f %10.1f %10.1f" % (
        fixture, statistics.median(ours), statistics.median(theirs), statistics.median(ratios),
        statistics.median(rss), statistics.median(hwm)))
    sys.stdout.flush()
PY

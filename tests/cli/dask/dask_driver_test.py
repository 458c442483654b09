#!/usr/bin/python3
"""The Dask driver on a real cluster on the loopback, started with the README's own `dask
scheduler` and `dask worker` commands: a scheduler and two workers, a few hundred generated
PDFs, one worker killed while its extractor is in the middle of a file. Nothing of the cluster
may listen beyond the loopback (dashboards and nannies included, as `ss` shows them), and a
cluster started with the README's TLS commands and certificates must refuse a client without
one. Every picture must end
up in the destination exactly once, byte for byte as a one-process run writes it, and the
merged manifest must describe the files on disk. Before the cluster starts, the driver is
given schedulers and TLS settings it cannot use: each ends in one line and an exit status; at
the end the scheduler is killed in the middle of a run, which the driver says in one line.

    dask_driver_test.py EXTRACTOR MAKE_BATCH_PDFS DRIVER

Exits 77 (skipped) when the Python package distributed is missing.
"""

import hashlib
import json
import os
import ctypes
import re
import shlex
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback

FILES = 200
BATCH = 8
SKIPPED = 77
PR_SET_PDEATHSIG = 1
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "README.md")
# Below ctest's own limit, so that a run that is stuck says where, instead of being cut off
# without a word.
WATCHDOG_SECONDS = 270


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pictures_in(folder):
    return {name: digest(os.path.join(folder, name)) for name in os.listdir(folder)}


def read_manifest(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def parents():
    """The parent of every process of the machine, from one pass over /proc."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and brackets: the fields after it are plain.
        found[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
    return found


def descendants(pid):
    """The processes started by pid, at any depth: (pid, parent, arguments). One pass over /proc
    for the whole tree: a busy machine has thousands of processes, and the loop that waits for
    a file in progress must look often."""
    children = {}
    for child, parent in parents().items():
        children.setdefault(parent, []).append(child)
    found, queue = [], [pid]
    while queue:
        parent = queue.pop()
        for child in children.get(parent, []):
            queue.append(child)
            try:
                with open(f"/proc/{child}/cmdline", "rb") as f:
                    # Any process of the machine: its arguments need not be UTF-8.
                    argv = [os.fsdecode(a) for a in f.read().split(b"\0") if a]
            except OSError:
                continue
            found.append((child, parent, argv))
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def file_in_progress(manifest):
    """A source the manifest has pictures claimed for but no complete record, or None."""
    try:
        with open(manifest, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError:
        return None
    claimed, complete = set(), set()
    for line in lines:
        try:
            record = json.loads(line)
        except ValueError:
            continue
        if record.get("record") == "claim":
            claimed.add(record["source"])
        elif record.get("record") == "complete":
            complete.add(record["source"])
    unfinished = claimed - complete
    return next(iter(unfinished)) if unfinished else None


def readme_blocks():
    """The shell blocks of the README's section on many machines, as commands: continued lines
    joined, comments and a trailing & dropped."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n## Many machines"):]
    section = section[:section.index("\n## ", 1)]
    blocks = []
    for block in re.findall(r"```sh\n(.*?)```", section, re.S):
        commands = []
        for line in block.replace("\\\n", " ").splitlines():
            words = shlex.split(line, comments=True)
            if words and words[-1] == "&":
                words.pop()
            if words:
                commands.append(words)
        blocks.append(commands)
    return blocks


def readme_block(*words):
    """The README's block whose commands hold every one of words."""
    for block in readme_blocks():
        flat = [w for command in block for w in command]
        if all(any(word in w for w in flat) for word in words):
            return block
    raise Failure(f"the README's section on many machines has no block with {words}")


def die_with_test():
    # A test that is killed (ctest's time-out) must not leave a cluster behind, taking the
    # machine's cores and ports from the runs after it.
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0):
        os._exit(127)


class Cluster:
    """A scheduler and workers started with the README's commands, each a process group of its
    own, stopped on exit. The README's fixed ports become ports the system chooses (other runs
    share the machine), the scheduler is found through the file it writes, HOST is the
    loopback and the certificates' names are files in certificates."""

    def __init__(self, folder, name, commands, certificates=None):
        self.folder = os.path.join(folder, name)
        os.makedirs(self.folder)
        self.scheduler_file = os.path.join(self.folder, "scheduler.json")
        self.certificates = certificates
        self.processes = []
        self.workers = []
        self.log_name = os.path.join(self.folder, "cluster.log")
        self.log = open(self.log_name, "wb")
        self.commands = [c for c in commands if c[0] == "dask"]
        kinds = [c[1] for c in self.commands]
        check(kinds.count("scheduler") == 1 and kinds.count("worker") == 1,
              f"the README's block starts {kinds}, not a scheduler and a worker")

    def security(self):
        if not self.certificates:
            return None
        from distributed.security import Security
        return Security(tls_ca_file=self.file("ca.pem"), tls_client_cert=self.file("node.pem"),
                        tls_client_key=self.file("node.key"), require_encryption=True)

    def file(self, name):
        return os.path.join(self.certificates, name)

    def start(self, workers):
        scheduler = next(c for c in self.commands if c[1] == "scheduler")
        worker = next(c for c in self.commands if c[1] == "worker")
        self.processes.append(self._spawn(scheduler))
        for n in range(workers):
            self.workers.append(self._spawn(worker, "--local-directory",
                                            os.path.join(self.folder, f"worker-{n}")))
        self.processes += self.workers
        from distributed import Client
        # A loaded machine starts a Python slowly (a nanny starts two): the ceilings only catch
        # a cluster that never comes up.
        with Client(self.scheduler_address(time.monotonic() + 120), security=self.security(),
                    timeout=120) as client:
            try:
                client.wait_for_workers(workers, timeout=120)
            except Exception as error:
                raise Failure(f"{len(client.scheduler_info()['workers'])} of {workers} workers "
                              f"registered within 120 s ({error!r})")
            self.address = client.scheduler.address
            self.info = client.scheduler_info()

    def scheduler_address(self, deadline):
        """The address in the scheduler's file, once it holds one. The scheduler makes the
        file empty and fills it after: the library's own reader gives up on an empty file after
        a tenth of a second, which a loaded machine easily takes."""
        scheduler = self.processes[0]
        while time.monotonic() < deadline:
            check(scheduler.poll() is None, f"the scheduler ended with {scheduler.returncode}")
            try:
                with open(self.scheduler_file, encoding="utf-8") as f:
                    address = json.load(f).get("address")
                if address:
                    return address
            except (OSError, ValueError):
                pass
            time.sleep(0.05)
        raise Failure("the scheduler wrote no address into its file within 120 s")

    def _spawn(self, words, *options):
        command = [sys.executable, "-m", "dask", words[1]]
        rest = iter(words[2:])
        for word in rest:
            if word in ("--port", "--dashboard-address", "--host"):
                value = next(rest)
                if word == "--port":
                    value = "0"
                elif word == "--dashboard-address":
                    value = value.rsplit(":", 1)[0] + ":0"
                command += [word, value.replace("HOST", "127.0.0.1")]
            elif word in ("--tls-ca-file", "--tls-cert", "--tls-key"):
                command += [word, self.file(next(rest))]
            elif re.match(r"(tcp|tls)://", word):
                continue  # the scheduler's address: from the file it wrote
            else:
                command.append(word)
        command += ["--scheduler-file", self.scheduler_file, *options]
        self.log.write(f"$ {shlex.join(command)}\n".encode())
        self.log.flush()
        return subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True,
                                preexec_fn=die_with_test)

    def pids(self):
        """Every process of the cluster: those started and theirs (a nanny's worker, say)."""
        found = set()
        for process in self.processes:
            if process.poll() is None:
                found.add(process.pid)
                found |= {pid for pid, _, _ in descendants(process.pid)}
        return found

    def check_closed(self):
        """Nothing of the cluster listens beyond the loopback, as ss shows it; and ss does see
        the scheduler, each worker and each nanny."""
        try:
            listing = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True,
                                     timeout=60, check=True).stdout
        except FileNotFoundError:
            raise Failure("ss is missing (Debian: iproute2)")
        mine = self.pids()
        ports, open_ = set(), []
        for line in listing.splitlines():
            fields = line.split()
            if len(fields) < 4 or not mine & {int(p) for p in re.findall(r"pid=(\d+)", line)}:
                continue
            host, port = fields[3].rsplit(":", 1)
            ports.add(int(port))
            if host.strip("[]") not in ("127.0.0.1", "::1"):
                open_.append(line)
        check(not open_, "the cluster listens beyond the loopback:\n" + "\n".join(open_))
        wanted = [self.address] + [a for w, i in self.info["workers"].items()
                                   for a in (w, i.get("nanny")) if a]
        unseen = [a for a in wanted if int(a.rsplit(":", 1)[1]) not in ports]
        check(not unseen, f"ss does not show {unseen} among the cluster's listeners:\n{listing}")
        # The dashboards too: the scheduler's and one a worker.
        extra = len(ports) - len(wanted)
        check(extra >= 1 + len(self.workers),
              f"{extra} dashboards listen, expected {1 + len(self.workers)}:\n{listing}")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            try:
                # The group: a nanny's worker ends with it.
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        self.log.close()

    def log_tail(self):
        with open(self.log_name, errors="replace") as f:
            return f.read()[-4000:]


def shown(text, lines=40):
    """The first lines of a long output, and how many more there were."""
    kept = text.splitlines()
    more = f"\n... and {len(kept) - lines} lines more" if len(kept) > lines else ""
    return "\n".join(kept[:lines]) + more + "\n"


def environment(**variables):
    """This process's environment without a scheduler address of its own, and variables."""
    env = {k: v for k, v in os.environ.items() if k != "DASK_SCHEDULER_ADDRESS"}
    env.update(variables)
    return env


def run_driver(driver, *arguments, timeout=240, env=None):
    return subprocess.run([sys.executable, driver, *arguments], capture_output=True, text=True,
                          timeout=timeout, env=env or environment())


def test_refusals(driver, scratch, pdf):
    """Schedulers and TLS settings the driver cannot use: one line on standard error, no
    traceback, the exit status, and nothing made in the destination."""
    # A port bound but not listening: whatever connects to it is refused.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    nowhere = f"tcp://127.0.0.1:{closed.getsockname()[1]}"
    # A service that hangs up at once: the library calls that a time-out of the whole time it
    # was given, at once.
    rude = socket.socket()
    rude.bind(("127.0.0.1", 0))
    rude.listen(16)
    rude_address = f"tcp://127.0.0.1:{rude.getsockname()[1]}"

    def hang_up():
        while True:
            try:
                connection, _ = rude.accept()
            except OSError:  # closed at the end of the test
                return
            connection.close()

    threading.Thread(target=hang_up, daemon=True).start()
    empty = os.path.join(scratch, "empty-scheduler.json")
    with open(empty, "w") as f:
        f.write("{}\n")
    open_file = os.path.join(scratch, "open-scheduler.json")
    with open(open_file, "w") as f:
        f.write('{"address": "tcp://192.0.2.1:8786"}\n')
    pipe = os.path.join(scratch, "scheduler-pipe.json")
    os.mkfifo(pipe)
    tls = ["--tls-ca", pdf, "--tls-cert", pdf, "--tls-key", pdf]
    missing = os.path.join(scratch, "no-such-file")
    cases = [  # what, arguments, environment, status, the message's words
        ("no scheduler", [], {}, 2, "no scheduler given"),
        ("unknown scheme", ["--scheduler", "udp://127.0.0.1:8786"], {}, 2,
         '"udp://127.0.0.1:8786" (--scheduler) is not valid'),
        ("no port, from the variable", [], {"DASK_SCHEDULER_ADDRESS": "127.0.0.1"}, 2,
         '"tcp://127.0.0.1" (DASK_SCHEDULER_ADDRESS) is not valid'),
        ("port out of range", ["--scheduler", "tcp://127.0.0.1:70000"], {}, 2, "is not valid"),
        ("tls:// without TLS files", ["--scheduler", "tls://127.0.0.1:8786"], {}, 2,
         "needs --tls-ca, --tls-cert and --tls-key"),
        ("TLS files with tcp://", ["--scheduler", "tcp://127.0.0.1:8786", *tls], {}, 2,
         "is plain tcp://, but TLS is asked for"),
        ("host unknown", ["--scheduler", "tcp://no-such-host.invalid:8786"], {}, 1,
         '"no-such-host.invalid" (--scheduler) cannot be found'),
        ("scheduler file missing", ["--scheduler-file", missing], {}, 1,
         f'the scheduler file "{missing}" cannot be read: No such file or directory'),
        ("scheduler file without address", ["--scheduler-file", empty], {}, 1,
         "names no scheduler address"),
        ("scheduler file a named pipe", ["--scheduler-file", pipe], {}, 1,
         "cannot be read: it is no regular file"),
        ("TLS file missing", ["--scheduler", "tls://127.0.0.1:8786", *tls[:4], "--tls-key",
                              missing], {}, 1,
         f'the file "{missing}" of --tls-key cannot be read: No such file or directory'),
        ("TLS file no certificate", ["--scheduler", "tls://127.0.0.1:8786", *tls], {}, 1,
         f'the file "{pdf}" of --tls-ca holds no certificate'),
        ("plain beyond the loopback", ["--scheduler", "tcp://192.0.2.1:8786"], {}, 2,
         '"tcp://192.0.2.1:8786" (--scheduler) is plain tcp:// beyond the loopback'),
        ("plain beyond the loopback, from a file", ["--scheduler-file", open_file], {}, 2,
         '"tcp://192.0.2.1:8786" (the scheduler file'),
        ("plain beyond the loopback, --insecure",
         ["--scheduler", "tcp://192.0.2.1:8786", "--insecure", "--timeout", "1"], {}, 1,
         'nothing answered at tcp://192.0.2.1:8786 within'),
        ("nothing listening", ["--scheduler", nowhere, "--timeout", "1"], {}, 1,
         f"nothing answered at {nowhere} within"),
        ("hung up at once", ["--scheduler", rude_address, "--timeout", "30"], {}, 1,
         f"{rude_address} closed the connection after"),
    ]
    try:
        runs = []
        for what, arguments, variables, status, words in cases:
            dest = os.path.join(scratch, "refused", re.sub(r"\W", "-", what))
            started = time.monotonic()
            run = subprocess.Popen([sys.executable, driver, *arguments, "-o", dest, pdf],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=environment(**variables))
            runs.append((what, status, words, dest, started, run))
        for what, status, words, dest, started, run in runs:
            try:
                stdout, stderr = run.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                run.kill()
                raise Failure(f"{what}: the driver did not end")
            waited = time.monotonic() - started
            check(run.returncode == status and "Traceback" not in stderr,
                  f"{what}: status {run.returncode}, expected {status}:\n{stderr}")
            lines = stderr.splitlines()
            check(len(lines) == 1 and lines[0].startswith("dask-extract: ") and words in lines[0],
                  f"{what}: expected one line with '{words}', got:\n{stderr}")
            check(not os.path.exists(dest), f"{what}: the destination was made")
            # The time said is the time waited: the whole time-out where nothing answers,
            # far less where the other end hangs up.
            said = re.search(r"(?:within|after) (\d+\.\d) s", lines[0])
            if what == "nothing listening":
                check(0.9 <= float(said.group(1)) <= waited + 0.05,
                      f"{what}: said {said.group(1)} s, waited {waited:.2f} s")
            elif what == "hung up at once":
                # Measured from the driver's own words: its start on a loaded machine is no
                # part of the wait.
                check(float(said.group(1)) <= waited + 0.05 and float(said.group(1)) < 15,
                      f"{what}: said {said.group(1)} s, waited {waited:.2f} s")
    finally:
        closed.close()
        rude.close()


def kill_worker_mid_file(nanny, driver_run, deadline):
    """Waits until an extractor under the nanny has pictures of a file out but the file is not
    complete, then kills its worker. Returns the extractor's pid, the file and its arguments."""
    while time.monotonic() < deadline:
        check(driver_run.poll() is None, "the driver ended before a worker could be killed")
        # The extractor's parent is the worker the nanny started.
        for pid, worker, argv in descendants(nanny.pid):
            if "--manifest" not in argv:
                continue
            source = file_in_progress(argv[argv.index("--manifest") + 1])
            if source:
                # Held still, the extractor cannot finish its batch on its own before the
                # check that it died with the worker.
                os.kill(pid, signal.SIGSTOP)
                os.kill(worker, signal.SIGKILL)
                gone_by = time.monotonic() + 30
                while alive(worker) and time.monotonic() < gone_by:
                    time.sleep(0.01)
                check(not alive(worker), f"the worker {worker} outlived SIGKILL for 30 s")
                return pid, source, argv
        time.sleep(0.005)
    raise Failure("no worker had a file in progress within 120 s")


def make_certificates(folder):
    """The README's openssl commands, run in folder."""
    os.makedirs(folder)
    for command in readme_block("openssl"):
        made = subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=60)
        check(made.returncode == 0, f"{shlex.join(command)} ended with {made.returncode}:\n"
              f"{made.stderr}")


def refused_without_certificate(address, ca):
    """Whether a TLS client that trusts the cluster but shows no certificate of its own is
    refused. Accepted, it would read the scheduler's greeting."""
    host, port = address.split("://", 1)[1].rsplit(":", 1)
    context = ssl.create_default_context(cafile=ca)
    context.check_hostname = False
    with socket.create_connection((host, int(port)), timeout=60) as plain:
        try:
            with context.wrap_socket(plain) as tls:
                tls.sendall(b"\0" * 8)
                return tls.recv(1) == b""
        except (ssl.SSLError, ConnectionResetError, BrokenPipeError):
            return True


def test_tls(driver, extractor, scratch, pdf):
    """A cluster made with the README's TLS commands and certificates: closed to the network
    on this one machine, its dashboards on the loopback, refusing a client without a
    certificate of its authority and one with a stranger's, working for the driver."""
    certificates = os.path.join(scratch, "certificates")
    stranger = os.path.join(scratch, "stranger")
    make_certificates(certificates)
    make_certificates(stranger)
    cluster = Cluster(scratch, "tls", readme_block("scheduler", "--tls-ca-file"), certificates)
    try:
        cluster.start(workers=1)
        cluster.check_closed()
        addresses = [cluster.address] + [a for w, i in cluster.info["workers"].items()
                                         for a in (w, i.get("nanny"))]
        check(all(a.startswith("tls://") for a in addresses), f"not all TLS: {addresses}")
        check(refused_without_certificate(cluster.address, cluster.file("ca.pem")),
              f"{cluster.address} accepted a client without a certificate")
        tls = ["--tls-ca", cluster.file("ca.pem"), "--tls-cert", cluster.file("node.pem"),
               "--tls-key", cluster.file("node.key")]
        foreign = run_driver(driver, "--scheduler", cluster.address, "--timeout", "60",
                             *tls[:2], "--tls-cert", os.path.join(stranger, "node.pem"),
                             "--tls-key", os.path.join(stranger, "node.key"),
                             "-o", os.path.join(scratch, "tls-refused"), pdf, timeout=120)
        check(foreign.returncode == 1 and "refused this client's certificate" in foreign.stderr
              and len(foreign.stderr.splitlines()) == 1,
              f"a stranger's certificate: status {foreign.returncode}:\n{foreign.stderr}")
        out = os.path.join(scratch, "tls-out")
        good = run_driver(driver, "--scheduler", cluster.address, *tls, "--extractor",
                          extractor, "-o", out, pdf, timeout=120)
        check(good.returncode == 0 and len(os.listdir(out)) == 5,
              f"the driver over TLS: status {good.returncode}:\n{good.stdout}{good.stderr}")
    except Failure as failure:
        raise Failure(f"{failure}\nthe TLS cluster's log:\n{cluster.log_tail()}")
    finally:
        cluster.stop()


def wait_for_a_complete_file(folder, deadline):
    """Waits until a task manifest in folder has a file complete."""
    while time.monotonic() < deadline:
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), "rb") as f:
                if b'"record":"complete"' in f.read():
                    return True
        time.sleep(0.01)
    return False


def test(extractor, make_pdfs, driver, scratch):
    sources = os.path.join(scratch, "pdfs")
    subprocess.run([make_pdfs, sources, str(FILES)], check=True)
    # The reference: one process over the same files.
    clean = os.path.join(scratch, "clean")
    subprocess.run([extractor, "extract", "-q", "-o", clean, sources], check=True)
    expected = pictures_in(clean)
    check(len(expected) == FILES * 5, f"the one-process run wrote {len(expected)} pictures")
    # Their digests are enough: copies of this test side by side share the disk with a whole
    # ctest run.
    shutil.rmtree(clean)
    step("refusals")
    test_refusals(driver, scratch, os.path.join(sources, "batch-000.pdf"))
    step("a TLS cluster")
    test_tls(driver, extractor, scratch, os.path.join(sources, "batch-000.pdf"))

    step("a cluster on the loopback")
    cluster = Cluster(scratch, "loopback", readme_block("scheduler", "tcp://"))
    driver_run = None
    try:
        cluster.start(workers=2)
        cluster.check_closed()
        step("a worker killed in the middle of a file")
        out = os.path.join(scratch, "out")
        manifest = os.path.join(scratch, "merged.jsonl")
        # The list through standard input, NUL separated, as find -print0 writes it.
        listing = b"".join(os.fsencode(os.path.join(sources, name)) + b"\0"
                           for name in sorted(os.listdir(sources)))
        driver_run = subprocess.Popen(
            [sys.executable, driver, "--scheduler", cluster.address, "-o", out, "--manifest",
             manifest, "--batch-size", str(BATCH), "--extractor", extractor, "--files-from",
             "-", "-0", "--time-limit", "600"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        driver_run.stdin.write(listing)
        driver_run.stdin.close()
        driver_run.stdin = None
        started = time.monotonic()
        child, cut_source, child_argv = kill_worker_mid_file(cluster.workers[0], driver_run,
                                                             started + 120)
        check(child_argv[child_argv.index("--time-limit") + 1:][:1] == ["600"]
              if "--time-limit" in child_argv else False,
              f"the driver did not pass --time-limit on: {child_argv}")

        # The extractor dies with its worker: left running it would race the retried task.
        gone_by = time.monotonic() + 30
        while alive(child) and time.monotonic() < gone_by:
            time.sleep(0.01)
        if alive(child):
            os.kill(child, signal.SIGKILL)
            raise Failure("the extractor outlived its killed worker")

        try:
            stdout, stderr = driver_run.communicate(timeout=200)
        except subprocess.TimeoutExpired:
            driver_run.kill()
            raise Failure("the driver did not finish on the remaining worker")
        stdout, stderr = stdout.decode(), stderr.decode()
        check(driver_run.returncode == 0,
              f"the driver ended with {driver_run.returncode}:\n{stdout}{shown(stderr)}")
        step("the pictures and the manifest")
        check(f"{FILES} files" in stdout and f"{FILES * 5} pictures" in stdout,
              f"the summary: {stdout}")

        # Exactly once, byte for byte as the one-process run wrote them (a picture made twice
        # would carry a -1 suffix; one cut by the kill would differ).
        written = pictures_in(out)
        check(set(written) == set(expected),
              f"pictures differ from the one-process run: extra "
              f"{sorted(set(written) - set(expected))[:5]}, missing "
              f"{sorted(set(expected) - set(written))[:5]}")
        different = [name for name in expected if written[name] != expected[name]]
        check(not different, f"pictures with other bytes: {different[:5]}")

        # The merged manifest describes the files on disk, each once.
        records = read_manifest(manifest)
        pictures = [r for r in records if r["record"] == "picture"]
        outputs = [r["output"] for r in pictures]
        check(len(outputs) == len(set(outputs)), "a picture is recorded twice")
        check(set(outputs) == {os.path.join(out, name) for name in written},
              "the manifest's pictures are not the files on disk")
        for record in pictures:
            path = record["output"]
            check(record["bytes"] == os.path.getsize(path), f"size of {path}")
            check(record["sha256"] == written[os.path.basename(path)], f"SHA-256 of {path}")
        complete = [r for r in records if r["record"] == "complete"]
        check(sorted(r["source"] for r in complete) ==
              sorted(os.path.join(sources, name) for name in os.listdir(sources)),
              "not every file is complete exactly once in the manifest")
        check(cut_source in {r["source"] for r in complete}, "the cut file was not done again")

        step("started again")
        # Started again with one more file, the driver skips every file a task manifest shows
        # complete, though the batches now differ, and does the new one alone.
        extra = os.path.join(scratch, "extra")
        os.makedirs(extra)
        shutil.copy(os.path.join(sources, "batch-000.pdf"), os.path.join(extra, "more.pdf"))
        # The scheduler named by the file it wrote, as `dask worker --scheduler-file` finds it.
        again = run_driver(driver, "--scheduler-file", cluster.scheduler_file, "-o", out,
                           "--manifest", manifest, "--batch-size", str(BATCH), "--extractor",
                           extractor, sources, extra)
        check(again.returncode == 0, f"the second run ended with {again.returncode}: "
              f"{again.stdout}{again.stderr}")
        check(f"{FILES} files complete in the task manifests, skipped" in again.stdout,
              f"the second run's summary: {again.stdout}")
        now = pictures_in(out)
        added = {name: now[name] for name in set(now) - set(written)}
        check({name: now[name] for name in written} == written,
              "the second run changed the first one's pictures")
        check(sorted(added) == sorted(n.replace("batch-000", "more") for n in expected
                                      if n.startswith("batch-000-")),
              f"the second run wrote {sorted(added)}")
        kept = {json.dumps(r, sort_keys=True) for r in read_manifest(manifest)}
        check(all(json.dumps(r, sort_keys=True) in kept for r in records),
              "the second run lost records of the first")
        shutil.rmtree(out)

        step("a broken file")
        # A file that is no PDF fails the run, named with its reason; the others are done.
        mixed = os.path.join(scratch, "mixed")
        os.makedirs(mixed)
        shutil.copy(os.path.join(sources, "batch-000.pdf"), mixed)
        with open(os.path.join(mixed, "notes.pdf"), "w") as f:
            f.write("no PDF at all\n")
        # The scheduler from the environment, as Dask's own tools take it.
        bad = run_driver(driver, "-o", os.path.join(scratch, "mixed-out"), "--extractor",
                         extractor, mixed,
                         env=environment(DASK_SCHEDULER_ADDRESS=cluster.address))
        check(bad.returncode == 1, f"a run with a broken file ended with {bad.returncode}")
        check("notes.pdf" in bad.stderr and "1 failed" in bad.stdout,
              f"the broken file is not named: {bad.stdout}{bad.stderr}")
        check(len(os.listdir(os.path.join(scratch, "mixed-out"))) == 5,
              "the good file's pictures are missing")

        step("a name that is no UTF-8")
        # A name that is no UTF-8 is found complete in the task manifests by its raw bytes:
        # started again, the driver skips it and writes nothing.
        odd = os.path.join(scratch, "odd")
        os.makedirs(odd)
        shutil.copy(os.path.join(sources, "batch-000.pdf"),
                    os.path.join(odd, os.fsdecode(b"caf\xe9-\xff.pdf")))
        odd_out = os.path.join(scratch, "odd-out")
        for attempt in ("first", "second"):
            odd_run = run_driver(driver, "--scheduler", cluster.address, "-o", odd_out,
                                 "--extractor", extractor, odd)
            check(odd_run.returncode == 0, f"the {attempt} run over a name that is no UTF-8 "
                  f"ended with {odd_run.returncode}: {odd_run.stdout}{odd_run.stderr}")
        check("1 file complete in the task manifests, skipped" in odd_run.stdout,
              f"the second run did not skip the file: {odd_run.stdout}")
        odd_pictures = os.listdir(os.fsencode(odd_out))
        check(len(odd_pictures) == 5 and all(n.startswith(b"caf\xe9-\xff-") for n in odd_pictures),
              f"the pictures of a name that is no UTF-8: {sorted(odd_pictures)}")

        step("the scheduler killed")
        # The scheduler killed in the middle of a run: said once, with the files not done,
        # and no traceback of the library's.
        lost_out = os.path.join(scratch, "lost-out")
        tasks = lost_out + ".manifest.jsonl.d"
        driver_run = subprocess.Popen(
            [sys.executable, driver, "--scheduler", cluster.address, "-o", lost_out,
             "--batch-size", "2", "--extractor", extractor, sources],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment())
        check(wait_for_a_complete_file(tasks, time.monotonic() + 60), "no task of the run ever started")
        cluster.processes[0].kill()
        try:
            stdout, stderr = driver_run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the driver did not end when its scheduler died")
        lines = stderr.splitlines()
        check(driver_run.returncode == 1 and len(lines) == 1 and "Traceback" not in stderr and
              re.match(r"dask-extract: the connection to the scheduler \S+ was lost after "
                       r"\d+\.\d s; \d+ files not done", lines[0]),
              f"a lost scheduler: status {driver_run.returncode}:\n{stderr}")
        check(re.search(r"\d+ complete, 0 failed, [1-9]\d* not done", stdout),
              f"a lost scheduler's summary: {stdout}")
    except Failure as failure:
        raise Failure(f"{failure}\nthe cluster's log:\n{cluster.log_tail()}")
    finally:
        if driver_run and driver_run.poll() is None:
            driver_run.kill()
            driver_run.wait()
        cluster.stop()


STARTED = time.monotonic()
STEP = ["starting"]


def step(name):
    """Says what the test is at, with the time since it started: a run cut short names it."""
    STEP[0] = name
    print(f"{time.monotonic() - STARTED:6.1f} s  {name}", flush=True)


def watchdog(scratch):
    print(f"FAILED: still at \"{STEP[0]}\" after {WATCHDOG_SECONDS} s", file=sys.stderr,
          flush=True)
    shutil.rmtree(scratch, ignore_errors=True)
    # The cluster's processes die with this one (see die_with_test).
    os._exit(1)


def main(argv):
    if len(argv) != 3:
        print("usage: dask_driver_test.py EXTRACTOR MAKE_BATCH_PDFS DRIVER", file=sys.stderr)
        return 2
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("SKIPPED: the Python package distributed is missing "
              "(Debian: python3-distributed, see scripts/install-deps.sh)")
        return SKIPPED
    scratch = tempfile.mkdtemp(prefix="tt-dask-test-")
    timer = threading.Timer(WATCHDOG_SECONDS, watchdog, [scratch])
    timer.daemon = True
    timer.start()
    try:
        test(*argv, scratch)
    except Failure as failure:
        print(f"FAILED at \"{STEP[0]}\": {failure}", file=sys.stderr)
        return 1
    except Exception:
        print(f"FAILED at \"{STEP[0]}\":\n{traceback.format_exc()}", file=sys.stderr)
        return 1
    finally:
        timer.cancel()
        shutil.rmtree(scratch, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

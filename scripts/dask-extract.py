#!/usr/bin/python3
"""Runs `pdf-image-extractor extract` over more PDFs than one machine handles, on a Dask
distributed cluster.

The inputs are split into batches and each batch is one task: a worker runs

    pdf-image-extractor extract --files-from - -0 -o DEST --manifest TASK.jsonl --resume -j N

with the batch on its standard input. A worker that dies takes its extractor with it, and the
scheduler hands the task to another worker, whose run resumes from the task's own manifest:
the cut file's pictures are removed and made again, so every picture ends up in DEST exactly
once. At the end the task manifests are merged into one.

DEST and the manifests must be reachable under the same paths from every worker (a shared
file system), and so must the PDFs.
"""

import argparse
import base64
import hashlib
import ipaddress
import json
import logging
import os
import re
import socket
import ssl
import stat
import sys
import tempfile
import time

PROGRAM = "dask-extract"
PR_SET_PDEATHSIG = 1
# Records a complete file may carry; any other status is a failure.
COMPLETE_OK = ("written", "no-pictures")

EPILOG = """\
The scheduler: --scheduler ADDRESS, or the file a scheduler started with --scheduler-file
writes, or else $DASK_SCHEDULER_ADDRESS.

Starting a cluster on one machine, everything on the loopback (the same Python and
pdf-image-extractor on every machine of a larger one):
  dask scheduler --host 127.0.0.1 --port 8786 --dashboard-address 127.0.0.1:8787
  dask worker tcp://127.0.0.1:8786 --host 127.0.0.1 --dashboard-address 127.0.0.1:0 \\
      --nthreads 1                                       (one per core)
  %(prog)s --scheduler tcp://127.0.0.1:8786 -o /shared/out /shared/pdfs

Security: a Dask scheduler and its workers run whatever code anyone who reaches them sends,
with the rights of the user they run as. On a single machine keep them on 127.0.0.1 (their
dashboards too: --dashboard-address 127.0.0.1:PORT, plain HTTP even with TLS); a cluster
reached over a network needs TLS with client certificates on the scheduler, the workers and
this driver (--tls-ca, --tls-cert, --tls-key; the address then starts with tls://). A plain
tcp:// address beyond the loopback is refused unless --insecure is given.

Exit status: 0 every file complete without failure; 1 a file failed, is missing from the
manifests, or a task failed, or the scheduler or the TLS files cannot be used; 2 the command
line (or the scheduler's address) was wrong, or a plain tcp:// one is beyond the loopback.
"""


def fail(message):
    print(f"{PROGRAM}: {message}", file=sys.stderr)


class Refusal(Exception):
    """A setting the run cannot go on with: said in one line, and the exit status."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status


def printable(text):
    # Names come from outside: control characters are shown escaped, never sent to the terminal.
    return "".join(c if c.isprintable() else f"\\x{ord(c):02X}" for c in text)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="dask-extract.py",
        description="Extracts the pictures of many PDFs on a Dask distributed cluster, one "
        "pdf-image-extractor run per batch of files.",
        epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("inputs", nargs="*", metavar="PDF-OR-FOLDER",
                        help="PDF files, and folders searched at any depth for *.pdf")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="the scheduler, e.g. tcp://127.0.0.1:8786 or tls://host:8786 "
                       "(default: $DASK_SCHEDULER_ADDRESS)")
    where.add_argument("--scheduler-file", metavar="FILE",
                       help="the scheduler named by the file it wrote when started with "
                       "--scheduler-file FILE")
    parser.add_argument("-o", dest="dest", required=True, metavar="DIR",
                        help="every picture into DIR (on storage every worker shares)")
    parser.add_argument("--files-from", metavar="FILE",
                        help="also the files and folders listed in FILE, one a line "
                        "(-: standard input)")
    parser.add_argument("-0", "--null", action="store_true",
                        help="the list's entries end with a NUL byte instead")
    parser.add_argument("--batch-size", type=int, default=50, metavar="N",
                        help="files per task (default: 50)")
    parser.add_argument("-j", dest="jobs", type=int, default=1, metavar="N",
                        help="files worked on at once by each task (default: 1)")
    parser.add_argument("--manifest", metavar="FILE",
                        help="the merged manifest (default: DIR.manifest.jsonl beside DIR); the "
                        "tasks' own manifests go into FILE.d/, and a run started again with the "
                        "same inputs resumes from them")
    parser.add_argument("--time-limit", type=int, metavar="SECONDS",
                        help="passed on to each extractor: a file whose work takes longer is "
                             "left out, reported and not complete (default: no limit)")
    parser.add_argument("--extractor", default="pdf-image-extractor", metavar="PATH",
                        help="the program as the workers find it (default: pdf-image-extractor)")
    parser.add_argument("--retries", type=int, default=2, metavar="N",
                        help="times a task that failed on its own is run again (a task whose "
                        "worker died is always handed to another one; default: 2)")
    parser.add_argument("--timeout", type=float, default=30, metavar="SECONDS",
                        help="how long to wait for the scheduler to answer (default: 30)")
    parser.add_argument("--tls-ca", metavar="FILE", help="the certificate authority of the cluster")
    parser.add_argument("--tls-cert", metavar="FILE", help="this client's certificate")
    parser.add_argument("--tls-key", metavar="FILE", help="this client's private key")
    parser.add_argument("--insecure", action="store_true",
                        help="reach a plain tcp:// scheduler beyond the loopback (anyone who "
                        "reaches such a cluster can run code on its workers)")
    parser.add_argument("-q", "--quiet", action="store_true", help="nothing but errors")
    args = parser.parse_args(argv)
    if args.batch_size < 1:
        parser.error("--batch-size must be at least 1")
    if args.jobs < 1:
        parser.error("-j must be at least 1")
    if args.retries < 0:
        parser.error("--retries must not be negative")
    if not args.timeout > 0:
        parser.error("--timeout must be more than 0 seconds")
    tls = [args.tls_ca, args.tls_cert, args.tls_key]
    if any(tls) and not all(tls):
        parser.error("TLS needs all three of --tls-ca, --tls-cert and --tls-key")
    if not args.inputs and not args.files_from:
        parser.error("no PDF or folder named")
    return args


def read_list(name, nul):
    if name == "-":
        data = sys.stdin.buffer.read()
    else:
        with open(name, "rb") as f:
            data = f.read()
    separator = b"\0" if nul else b"\n"
    return [os.fsdecode(entry) for entry in data.split(separator) if entry]


def collect_pdfs(named):
    """Absolute paths of the PDFs named and of those in the folders named, each once.

    Absolute and normalised as the extractor writes them into its manifest, so that the
    records and the list name each file the same way."""
    pdfs, problems, seen = [], [], set()

    def add(path):
        path = os.path.abspath(path)
        if path not in seen:
            seen.add(path)
            pdfs.append(path)

    for entry in named:
        if not os.path.isdir(entry):
            # Missing or unreadable files go on to a task, which reports each one.
            add(entry)
            continue
        found = 0

        def unreadable(error):
            problems.append(f'The folder "{printable(error.filename)}" cannot be read: '
                            f"{error.strerror}.")

        for folder, subfolders, files in os.walk(entry, onerror=unreadable):
            subfolders.sort()
            for name in sorted(files):
                if name.lower().endswith(".pdf"):
                    add(os.path.join(folder, name))
                    found += 1
        if not found:
            problems.append(f'The folder "{printable(entry)}" holds no PDF file.')
    return pdfs, problems


def batch_name(batch):
    # Named by its files: a run never gives two tasks one manifest, and a batch made again
    # from the same files resumes from the manifest it had.
    digest = hashlib.sha256(b"\0".join(os.fsencode(p) for p in batch)).hexdigest()
    return f"batch-{digest[:20]}"


def plan_batches(pdfs, tasks_folder, size):
    """The tasks of a run: (batches, their manifests, files skipped).

    The task manifests of earlier runs into the same destination are read first. A file one
    of them shows complete is skipped; a file one of them shows cut (pictures claimed, never
    complete) goes back to that manifest, whose resume removes what the cut run wrote before
    the file is done again. The other files are split into new batches."""
    complete, cut = set(), {}
    for name in sorted(os.listdir(tasks_folder)):
        if not name.endswith(".jsonl"):
            continue
        manifest = os.path.join(tasks_folder, name)
        records, _ = read_records(manifest)
        done = {record_path(r, "source") for r in records if r.get("record") == "complete"}
        complete |= done
        for record in records:
            source = record_path(record, "source")
            if record.get("record") in ("claim", "picture", "globals") and source not in done:
                cut.setdefault(source, manifest)
    resumed, fresh, skipped = {}, [], 0
    for pdf in pdfs:
        if pdf in complete:
            skipped += 1
        elif pdf in cut:
            resumed.setdefault(cut[pdf], []).append(pdf)
        else:
            fresh.append(pdf)
    batches = list(resumed.values())
    manifests = list(resumed)
    for i in range(0, len(fresh), size):
        batches.append(fresh[i:i + size])
        manifests.append(os.path.join(tasks_folder, batch_name(batches[-1]) + ".jsonl"))
    return batches, manifests, skipped


def run_batch(extractor, paths, dest, manifest, jobs, time_limit=None):
    """The task: one extractor run over one batch, on a worker."""
    import ctypes as _ctypes
    import os as _os
    import signal as _signal
    import subprocess as _subprocess

    _os.makedirs(_os.path.dirname(manifest), exist_ok=True)
    # Looked up before the fork: the child of a threaded process may only make plain calls.
    prctl = _ctypes.CDLL(None, use_errno=True).prctl
    parent = _os.getpid()

    def die_with_worker():
        # The extractor must not outlive a worker that dies: the task goes to another worker,
        # and two runs over one manifest would write the same pictures twice. The signal is
        # sent when the thread that forked ends, which is this task's thread, waiting below.
        if prctl(PR_SET_PDEATHSIG, _signal.SIGKILL, 0, 0, 0) != 0:
            _os._exit(127)
        if _os.getppid() != parent:  # the worker died before the call above
            _os._exit(137)

    command = [extractor, "extract", "--files-from", "-", "-0", "-o", dest,
               "--manifest", manifest, "--resume", "-j", str(jobs), "-q"]
    if time_limit:
        command += ["--time-limit", str(time_limit)]
    listing = b"".join(_os.fsencode(p) + b"\0" for p in paths)
    child = _subprocess.run(command, input=listing, stdout=_subprocess.DEVNULL,
                            stderr=_subprocess.PIPE, preexec_fn=die_with_worker, check=False)
    errors = child.stderr.decode("utf-8", "replace")
    if child.returncode not in (0, 1):
        # Killed on its own (memory, a signal) or refused its command line: Dask runs the task
        # again, and the resume makes that safe.
        raise RuntimeError(f"{extractor} ended with status {child.returncode}: {errors[-2000:]}")
    return {"status": child.returncode, "errors": errors[-20000:]}


def record_path(record, key):
    """A path field of a record: its raw bytes when the name is no UTF-8 (KEY_b64), else the
    readable form, which is then the name itself."""
    raw = record.get(key + "_b64")
    if isinstance(raw, str):
        try:
            return os.fsdecode(base64.b64decode(raw, validate=True))
        except ValueError:
            return None
    return record.get(key)


def read_records(path):
    """The records of one task manifest, and how many lines other than the last were bad."""
    try:
        with open(path, "rb") as f:
            lines = f.read().split(b"\n")
    except FileNotFoundError:
        return [], 0
    if lines and lines[-1] == b"":
        lines.pop()
    records, damaged = [], 0
    for number, line in enumerate(lines):
        try:
            record = json.loads(line)
            if not isinstance(record, dict):
                raise ValueError
        except ValueError:
            # A last line cut by a crash is expected; any other bad line is counted.
            if number != len(lines) - 1:
                damaged += 1
            continue
        records.append(record)
    return records, damaged


def merge(task_manifests, merged):
    """Writes the records of the complete files of every task manifest into one, replacing
    the old one at once. Returns the complete records, the failure reasons and the number of
    pictures, each by source, and the number of bad lines."""
    kept, complete, reasons, pictures, damaged = [], {}, {}, {}, 0
    for path in task_manifests:
        records, bad = read_records(path)
        damaged += bad
        done = {record_path(r, "source"): r for r in records if r.get("record") == "complete"}
        for record in records:
            source = record_path(record, "source")
            if source not in done:
                continue
            kept.append(record)
            if record.get("record") == "picture":
                pictures[source] = pictures.get(source, 0) + 1
            elif record.get("record") == "file" and record.get("reason"):
                reasons[source] = record["reason"]
        complete.update(done)
    # A random name made exclusively (mode 0600), so that nothing planted under a name known in
    # advance is opened; it takes the old manifest's permissions before it replaces it.
    descriptor, temporary = tempfile.mkstemp(prefix="." + os.path.basename(merged) + ".",
                                             dir=os.path.dirname(os.path.abspath(merged)))
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8") as f:
            for record in kept:
                f.write(json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n")
            f.flush()
            try:
                os.fchmod(f.fileno(), stat.S_IMODE(os.stat(merged).st_mode))
            except FileNotFoundError:
                pass
            os.fsync(f.fileno())
        os.replace(temporary, merged)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise
    return complete, reasons, pictures, damaged


def read_small_file(path):
    """The first MiB of a regular file (the settings files here are far smaller); a named
    pipe, a device or a folder is refused at once instead of being waited on."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    with os.fdopen(descriptor, "rb") as f:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            raise OSError(0, "it is no regular file")
        return f.read(1 << 20)


def scheduler_given(args):
    """The scheduler's address as given, and where it was given, for the messages."""
    if args.scheduler:
        return args.scheduler, "--scheduler"
    if args.scheduler_file:
        name = printable(args.scheduler_file)
        try:
            text = read_small_file(args.scheduler_file)
        except OSError as error:
            raise Refusal(f'the scheduler file "{name}" cannot be read: {error.strerror}')
        try:
            info = json.loads(text)
        except ValueError:
            info = None
        address = info.get("address") if isinstance(info, dict) else None
        if not isinstance(address, str) or not address:
            raise Refusal(f'the scheduler file "{name}" names no scheduler address')
        return address, f'the scheduler file "{name}"'
    address = os.environ.get("DASK_SCHEDULER_ADDRESS", "")
    if address:
        return address, "DASK_SCHEDULER_ADDRESS"
    raise Refusal("no scheduler given: --scheduler ADDRESS, --scheduler-file FILE or "
                  "DASK_SCHEDULER_ADDRESS", status=2)


def checked_address(args, address, origin):
    """The address to connect to, with its scheme, and its host; refused when it cannot be one
    or does not fit the TLS options."""
    if args.tls_ca and "://" not in address:
        address = "tls://" + address
    elif "://" not in address:
        address = "tcp://" + address
    scheme, location = address.split("://", 1)
    shown = f'the scheduler address "{printable(address)}" ({origin})'
    if scheme not in ("tcp", "tls"):
        raise Refusal(f"{shown} is not valid: the driver speaks tcp:// and tls://, not "
                      f"{printable(scheme)}://", status=2)
    from distributed.comm.addressing import parse_host_port
    try:
        host, port = parse_host_port(location)
    except ValueError:
        host, port = "", 0
    if not host or not 0 < port < 65536:
        raise Refusal(f"{shown} is not valid: it takes a host and a port, such as "
                      f"{scheme}://127.0.0.1:8786", status=2)
    if scheme == "tls" and not args.tls_ca:
        raise Refusal(f"{shown} needs --tls-ca, --tls-cert and --tls-key", status=2)
    if scheme == "tcp" and args.tls_ca:
        raise Refusal(f"{shown} is plain tcp://, but TLS is asked for (--tls-ca, --tls-cert, "
                      "--tls-key): use its tls:// address", status=2)
    try:
        socket.getaddrinfo(host, port, type=socket.SOCK_STREAM)
    except socket.gaierror as error:
        raise Refusal(f'the scheduler\'s host "{printable(host)}" ({origin}) cannot be '
                      f"found: {error.strerror}")
    return address, host


def read_tls_file(option, path):
    try:
        return read_small_file(path)
    except OSError as error:
        raise Refusal(f'the file "{printable(path)}" of {option} cannot be read: '
                      f"{error.strerror}")


def security_of(args):
    """The TLS settings, their files tried first here, so that a wrong one is named at once
    (the connection would only say that it failed)."""
    if not args.tls_ca:
        return None
    read_tls_file("--tls-ca", args.tls_ca)
    certificate = read_tls_file("--tls-cert", args.tls_cert)
    read_tls_file("--tls-key", args.tls_key)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    try:
        context.load_verify_locations(cafile=args.tls_ca)
    except ssl.SSLError:
        raise Refusal(f'the file "{printable(args.tls_ca)}" of --tls-ca holds no certificate')
    asked = []

    def passphrase():
        # A worker cannot type one either: a key behind a passphrase is refused, never asked for.
        asked.append(True)
        return b""

    try:
        context.load_cert_chain(args.tls_cert, args.tls_key, password=passphrase)
    except ssl.SSLError as error:
        cert, key = printable(args.tls_cert), printable(args.tls_key)
        if asked:
            reason = f'the key "{key}" of --tls-key is locked by a passphrase; give it unlocked'
        elif error.reason == "KEY_VALUES_MISMATCH":
            reason = f'the key "{key}" of --tls-key is not the key of the certificate "{cert}"'
        elif b"-----BEGIN CERTIFICATE-----" not in certificate:
            reason = f'the file "{cert}" of --tls-cert holds no certificate'
        else:
            reason = f'the file "{key}" of --tls-key holds no private key'
        raise Refusal(reason)
    from distributed.security import Security
    return Security(tls_ca_file=args.tls_ca, tls_client_cert=args.tls_cert,
                    tls_client_key=args.tls_key, require_encryption=True)


def on_loopback(host):
    """Whether every address the host stands for is one of this machine's loopback ones."""
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        pass
    try:
        found = socket.getaddrinfo(host, None, type=socket.SOCK_STREAM)
    except socket.gaierror:
        return False
    return bool(found) and all(ipaddress.ip_address(entry[4][0].split("%")[0]).is_loopback
                               for entry in found)


def refuse_if_open(args, address, host, origin):
    # Whoever reaches a plain scheduler can have any code run on every worker, with the
    # rights of the user it runs as: off this machine, that takes TLS or a word from the user.
    if address.startswith("tls://") or args.insecure or on_loopback(host):
        return
    raise Refusal(f'the scheduler address "{printable(address)}" ({origin}) is plain tcp:// '
                  "beyond the loopback: whoever reaches it can run code on every worker; use "
                  "tls:// with --tls-ca, --tls-cert and --tls-key, or --insecure on a network "
                  "you trust", status=2)


def causes(error):
    """The error and those it came from, outermost first."""
    while error is not None:
        yield error
        error = error.__cause__ or error.__context__


def connect(address, security, timeout):
    """The client of the scheduler, or a refusal that says what went wrong and how long the
    wait really was (the library's message names the time-out it was given, and its causes
    lie further down the chain)."""
    from distributed import Client
    started = time.monotonic()
    try:
        return Client(address, security=security, timeout=timeout)
    except Exception as error:  # whatever the connection raised, said in one line
        waited = f"{time.monotonic() - started:.1f} s"
        chain = list(causes(error))
        text, shown = str(error), printable(address)
        verify = [e for e in chain if isinstance(e, ssl.SSLCertVerificationError)]
        system = [e for e in chain if isinstance(e, OSError) and e.strerror]
        # The reasons of the TLS layer, also those the library kept only in its messages.
        tls = [e.reason for e in chain if isinstance(e, ssl.SSLError) and e.reason]
        tls += [m for e in chain for m in re.findall(r"\[SSL: (\w+)\]", str(e))]
        if verify:
            raise Refusal(f"the certificate of {shown} is not accepted (after {waited}): "
                          f"{printable(verify[0].verify_message or str(verify[0]))}; it must be "
                          "signed by --tls-ca")
        # A plain scheduler answers in the clear: the first bytes are no TLS record, or they
        # came before the handshake could start.
        if "WRONG_VERSION_NUMBER" in tls or "cannot convert to SSL" in " ".join(map(str, chain)):
            raise Refusal(f"{shown} does not speak TLS (after {waited}): a plain tcp:// "
                          "scheduler?")
        if any("ALERT" in reason for reason in tls):
            raise Refusal(f"{shown} refused this client's certificate (after {waited}, "
                          f"{printable(tls[0])}): --tls-cert must be signed by the authority "
                          "the scheduler trusts")
        if tls:
            raise Refusal(f"the TLS handshake with {shown} failed after {waited}: "
                          f"{printable(tls[0])}")
        if "Timed out during handshake" in text:
            if any(type(e).__name__ in ("CommClosedError", "StreamClosedError") for e in chain):
                raise Refusal(f"{shown} closed the connection after {waited} without answering "
                              "as a Dask scheduler (another service on that port?)")
            raise Refusal(f"{shown} did not answer as a Dask scheduler within {waited} (a tls:// "
                          "scheduler reached as tcp://, or another service)")
        if "Timed out trying to connect" in text:
            reason = f" ({system[-1].strerror.lower()})" if system else ""
            raise Refusal(f"nothing answered at {shown} within {waited}{reason}: no scheduler "
                          "listens there, or the network does not reach it")
        raise Refusal(f"the scheduler {shown} cannot be reached (after {waited}): "
                      f"{printable(text or type(error).__name__)}")


def main(argv):
    args = parse_arguments(argv)
    try:
        from distributed import as_completed
    except ImportError:
        fail("the Python package distributed is missing (Debian: python3-distributed)")
        return 1
    # The driver says in its own words what went wrong; the library's log lines (a traceback
    # for a connection that was lost, say, from its event loop) would bury them.
    quiet = ("distributed", "asyncio", "tornado")
    for name in [*quiet, *logging.root.manager.loggerDict]:
        if name.split(".")[0] in quiet:
            logging.getLogger(name).setLevel(logging.CRITICAL)
    try:
        return run(args, as_completed)
    except Refusal as refusal:
        fail(str(refusal))
        return refusal.status


def run(args, as_completed):
    # The scheduler and the TLS files are checked before anything is read or made.
    given, origin = scheduler_given(args)
    address, host = checked_address(args, given, origin)
    refuse_if_open(args, address, host, origin)
    security = security_of(args)

    named = list(args.inputs)
    if args.files_from:
        try:
            listed = read_list(args.files_from, args.null)
        except OSError as error:
            fail(f'The list "{printable(args.files_from)}" cannot be read: {error.strerror}.')
            return 1
        if not listed and not named:
            fail(f'The list "{printable(args.files_from)}" names no file.')
            return 1
        named += listed
    pdfs, problems = collect_pdfs(named)
    for problem in problems:
        fail(problem)
    if not pdfs:
        fail("no PDF file to work on")
        return 1

    started = time.monotonic()
    client = connect(address, security, args.timeout)
    dest = os.path.abspath(args.dest)
    merged = os.path.abspath(args.manifest or os.path.normpath(dest) + ".manifest.jsonl")
    tasks_folder = merged + ".d"
    task_errors = []
    with client:
        os.makedirs(dest, exist_ok=True)
        os.makedirs(tasks_folder, exist_ok=True)
        batches, manifests, skipped = plan_batches(pdfs, tasks_folder, args.batch_size)
        if skipped and not args.quiet:
            print(f"{PROGRAM}: {skipped} file{'s' if skipped != 1 else ''} complete in the task "
                  "manifests, skipped.")
        futures = {}
        for batch, manifest in zip(batches, manifests):
            future = client.submit(run_batch, args.extractor, batch, dest, manifest, args.jobs,
                                   args.time_limit,
                                   key=f"{batch_name(batch)}-{os.getpid()}-{int(started)}",
                                   retries=args.retries, pure=False)
            futures[future] = manifest
        done, lost = 0, None
        for future in as_completed(list(futures)) if futures else []:
            done += 1
            try:
                result = future.result()
                if result["errors"].strip():
                    sys.stderr.write(result["errors"])
            except Exception as error:  # the task's error, raised again here
                if client.status != "running" or isinstance(error, OSError):
                    # The scheduler went away: every task left is cancelled with it. Said
                    # once; a run started again resumes from the task manifests.
                    lost = time.monotonic() - started
                    break
                task_errors.append((futures[future], error))
                fail(f"a task failed: {printable(str(error))}")
            if not args.quiet and sys.stderr.isatty():
                print(f"\r{done}/{len(batches)} batches", end="", file=sys.stderr, flush=True)
        if not args.quiet and sys.stderr.isatty():
            print(file=sys.stderr)

    everything = sorted(os.path.join(tasks_folder, name) for name in os.listdir(tasks_folder)
                        if name.endswith(".jsonl"))
    complete, reasons, pictures, damaged = merge(everything, merged)
    # A complete file that left pictures out failed too: none of its pictures can be redone.
    failed = sorted(p for p in pdfs
                    if p in complete and (complete[p].get("status") not in COMPLETE_OK
                                          or complete[p].get("left_out")))
    missing = sorted(p for p in pdfs if p not in complete)
    for pdf in failed:
        fail(f'"{printable(pdf)}": {printable(reasons.get(pdf, complete[pdf].get("status", "")))}')
    if lost is not None:
        fail(f"the connection to the scheduler {printable(address)} was lost after {lost:.1f} s; "
             f"{len(missing)} file{'s' if len(missing) != 1 else ''} not done (started again, "
             "the run goes on from the task manifests)")
    else:
        for pdf in missing:
            fail(f'"{printable(pdf)}": not complete in the manifests')
    if damaged:
        fail(f"{damaged} damaged line{'s' if damaged != 1 else ''} skipped in the task manifests")
    if not args.quiet:
        seconds = time.monotonic() - started
        good = len(pdfs) - len(missing) - len(failed)
        print(f"{PROGRAM}: {len(pdfs)} file{'s' if len(pdfs) != 1 else ''} in {len(batches)} "
              f"batch{'es' if len(batches) != 1 else ''}: {good} complete, {len(failed)} failed, "
              f"{len(missing)} not done; {sum(pictures.get(p, 0) for p in pdfs)} pictures; "
              f"{seconds:.1f} s; manifest {printable(merged)}")
    all_well = not (failed or missing or task_errors or problems or lost is not None)
    return 0 if all_well else 1


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        # Started again, the driver resumes from the task manifests.
        fail("stopped")
        sys.exit(130)

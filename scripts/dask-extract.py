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
import os
import stat
import sys
import tempfile
import time

PROGRAM = "dask-extract"
PR_SET_PDEATHSIG = 1
# Records a complete file may carry; any other status is a failure.
COMPLETE_OK = ("written", "no-pictures")

EPILOG = """\
Starting a cluster (the same Python and pdf-image-extractor on every machine):
  dask-scheduler --host 127.0.0.1 --port 8786
  dask-worker tcp://127.0.0.1:8786 --nthreads 1      (one per machine, or per core)
  %(prog)s --scheduler tcp://127.0.0.1:8786 -o /shared/out /shared/pdfs

Security: a Dask scheduler and its workers run whatever code anyone who reaches them sends,
with the rights of the user they run as. On a single machine keep them on 127.0.0.1; a
cluster reached over a network needs TLS with client certificates on the scheduler, the
workers and this driver (--tls-ca, --tls-cert, --tls-key; the address then starts with
tls://).

Exit status: 0 every file complete without failure; 1 a file failed, is missing from the
manifests, or a task failed; 2 the command line was wrong.
"""


def fail(message):
    print(f"{PROGRAM}: {message}", file=sys.stderr)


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
    parser.add_argument("--scheduler", required=True, metavar="ADDRESS",
                        help="the scheduler, e.g. tcp://127.0.0.1:8786 or tls://host:8786")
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
                        help="how long to wait for the scheduler (default: 30)")
    parser.add_argument("--tls-ca", metavar="FILE", help="the certificate authority of the cluster")
    parser.add_argument("--tls-cert", metavar="FILE", help="this client's certificate")
    parser.add_argument("--tls-key", metavar="FILE", help="this client's private key")
    parser.add_argument("-q", "--quiet", action="store_true", help="nothing but errors")
    args = parser.parse_args(argv)
    if args.batch_size < 1:
        parser.error("--batch-size must be at least 1")
    if args.jobs < 1:
        parser.error("-j must be at least 1")
    if args.retries < 0:
        parser.error("--retries must not be negative")
    tls = [args.tls_ca, args.tls_cert, args.tls_key]
    if any(tls) and not all(tls):
        parser.error("TLS needs all three of --tls-ca, --tls-cert and --tls-key")
    if args.scheduler.startswith("tls://") and not args.tls_ca:
        parser.error("a tls:// scheduler needs --tls-ca, --tls-cert and --tls-key")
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


def security_of(args):
    if not args.tls_ca:
        return None
    from distributed.security import Security
    return Security(tls_ca_file=args.tls_ca, tls_client_cert=args.tls_cert,
                    tls_client_key=args.tls_key, require_encryption=True)


def scheduler_address(args):
    address = args.scheduler
    if args.tls_ca and "://" not in address:
        address = "tls://" + address
    if not address.startswith("tls://"):
        host = address.split("://", 1)[-1].rsplit(":", 1)[0].strip("[]")
        try:
            loopback = ipaddress.ip_address(host).is_loopback
        except ValueError:
            loopback = host == "localhost"
        if not loopback:
            fail(f"warning: {printable(address)} is reached without TLS: whoever reaches the "
                 "scheduler can run code on every worker (see --help)")
    return address


def main(argv):
    args = parse_arguments(argv)
    try:
        from distributed import Client, as_completed
    except ImportError:
        fail("the Python package distributed is missing (Debian: python3-distributed)")
        return 1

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

    dest = os.path.abspath(args.dest)
    merged = os.path.abspath(args.manifest or os.path.normpath(dest) + ".manifest.jsonl")
    tasks_folder = merged + ".d"
    os.makedirs(dest, exist_ok=True)
    os.makedirs(tasks_folder, exist_ok=True)
    batches, manifests, skipped = plan_batches(pdfs, tasks_folder, args.batch_size)
    if skipped and not args.quiet:
        print(f"{PROGRAM}: {skipped} file{'s' if skipped != 1 else ''} complete in the task "
              "manifests, skipped.")

    started = time.monotonic()
    task_errors = []
    try:
        client = Client(scheduler_address(args), security=security_of(args),
                        timeout=args.timeout)
    except (OSError, TimeoutError) as error:
        fail(f"the scheduler {printable(args.scheduler)} cannot be reached: {error}")
        return 1
    with client:
        futures = {}
        for batch, manifest in zip(batches, manifests):
            future = client.submit(run_batch, args.extractor, batch, dest, manifest, args.jobs,
                                   args.time_limit,
                                   key=f"{batch_name(batch)}-{os.getpid()}-{int(started)}",
                                   retries=args.retries, pure=False)
            futures[future] = manifest
        done = 0
        for future in as_completed(list(futures)) if futures else []:
            done += 1
            try:
                result = future.result()
                if result["errors"].strip():
                    sys.stderr.write(result["errors"])
            except Exception as error:  # the task's error, raised again here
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
    all_well = not (failed or missing or task_errors or problems)
    return 0 if all_well else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""What the native module leaves behind in the process that hosts it: worker
threads after a calling thread ends, a usable state in a forked child, and
flat resident memory over thousands of profiles."""

import gc
import os
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import tolvane_core as core
from arrow_structs import consume
from conftest import under_address_sanitizer, without_scan_time


def thread_count():
    return len(os.listdir("/proc/self/task"))


def thread_count_settles_at(expected, seconds=30):
    """Thread.join returns when the Python side of a thread ends; the native
    thread (with its thread-local pool) ends a moment later."""
    deadline = time.monotonic() + seconds
    while thread_count() != expected and time.monotonic() < deadline:
        time.sleep(0.01)
    return thread_count()


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def chunked_file(write_file, name, rows=4000, delimiter=","):
    """A file above the single-chunk size, so that a build uses a pool of workers."""
    lines = [delimiter.join(["id", "value", "tag"])]
    lines += [delimiter.join([str(i), f"{i * 0.25:.2f}", f"t{i % 11}"]) for i in range(rows)]
    return write_file(name, "\n".join(lines) + "\n")


def test_calling_thread_that_ends_takes_its_workers_with_it(write_file):
    path = chunked_file(write_file, "pool.csv")
    assert os.path.getsize(path) >= 16384
    before = thread_count()
    during = []

    def work():
        for _ in range(3):
            core.profile(path)
        during.append(thread_count())

    worker = threading.Thread(target=work)
    worker.start()
    worker.join()
    # While it lived, the calling thread kept its pool of workers ...
    assert during[0] > before + 1
    # ... and none of them outlives it.
    assert thread_count_settles_at(before) == before


def test_concurrent_profiles_with_other_options_and_failures_keep_their_own_results(write_file, tmp_path):
    jobs = [
        (chunked_file(write_file, "comma.csv", 3000), {}),
        (chunked_file(write_file, "semi.csv", 5000, ";"), {"delimiter": ord(";")}),
        (chunked_file(write_file, "tab.csv", 7000, "\t"), {"delimiter": 9}),
        (write_file("binary.csv", b"a,b\n1,\x002\n"), {}),
        (str(tmp_path / "missing.csv"), {}),
        (write_file("quoted.csv", 'q\n' + '"a\nb"\n' * 3000), {}),
    ]

    def outcome(path, options):
        try:
            return without_scan_time(core.profile(path, **options).to_json())
        except RuntimeError as error:
            return f"error: {error}"

    expected = [outcome(path, options) for path, options in jobs]
    assert sum(e.startswith("error: ") for e in expected) == 2
    results = [[] for _ in jobs]
    start = threading.Barrier(len(jobs))

    def run(i):
        path, options = jobs[i]
        start.wait()
        for _ in range(4):
            results[i].append(outcome(path, options))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, runs in enumerate(results):
        assert runs == [expected[i]] * 4, jobs[i][0]


FORK_SCRIPT = textwrap.dedent("""
    import os, sys, time
    import tolvane_core as core

    path = sys.argv[1]
    rows = core.profile(path).num_rows  # the parent's thread now holds a pool

    def child_outcome(action):
        pid = os.fork()
        if pid == 0:
            if action == "profile":
                os.write(1, str(core.profile(path).num_rows).encode() + b"\\n")
            sys.exit(0)  # a normal exit, with the thread's destructors
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.05)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        return "hung"

    # Flushed before every fork, so no child writes the parent's lines again.
    print(rows, flush=True)
    print(child_outcome("profile"), flush=True)
    print(child_outcome("exit"), flush=True)
    print(core.profile(path).num_rows, flush=True)  # the parent's own pool still works
""")


def test_forked_child_can_profile_and_exit(write_file):
    # A fork copies only the calling thread: the pool's workers stay behind
    # in the parent, so the child must neither join them nor queue work for them.
    path = chunked_file(write_file, "fork.csv")
    # Leak checking does not apply to the forked children of an interpreter.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    done = subprocess.run([sys.executable, "-c", FORK_SCRIPT, path], capture_output=True, text=True,
                          timeout=300, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["4000", "4000", "0", "0", "4000"]


# --- resident memory over repeated calls --------------------------------------

REPEATS = 3000
WARM_UP = 300
GROWTH_BOUND = 2 << 20  # 2 MiB: about 700 bytes per call would already pass it

needs_plain_allocator = pytest.mark.skipif(
    under_address_sanitizer(), reason="the sanitizer quarantines freed memory; its leak check covers this run")


def growth_over_repeats(action):
    for _ in range(WARM_UP):
        action()
    gc.collect()
    before = resident_bytes()
    for _ in range(REPEATS):
        action()
    gc.collect()
    return resident_bytes() - before


@needs_plain_allocator
def test_repeated_profiles_keep_resident_memory_flat(write_file):
    path = write_file("small.csv", "id,name,score,flag\n" + "".join(
        f"{i},n{i % 7},{i * 0.5},{'true' if i % 2 else 'false'}\n" for i in range(50)))

    def action():
        p = core.profile(path)
        p.to_json()
        p.columns[1].top_values

    assert growth_over_repeats(action) < GROWTH_BOUND


@needs_plain_allocator
def test_repeated_arrow_profiles_keep_resident_memory_flat():
    # Imported here only: importing pyarrow leaves allocations behind at exit,
    # which the sanitizer's leak pass over this file would report.
    import pyarrow as pa

    batch = pa.record_batch({
        "a": pa.array(range(100)),
        "s": pa.array([f"v{i}" for i in range(100)]),
        "f": pa.array([i * 0.5 if i % 9 else None for i in range(100)]),
    })

    def action():
        profiler = core.ArrowProfiler("t", 100)
        consume(profiler, batch)
        profiler.finalize().to_json()

    assert growth_over_repeats(action) < GROWTH_BOUND

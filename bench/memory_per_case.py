#!/usr/bin/python3
"""Memory of ensembles in Python: what an Inputs.with_settings copy and a
kept Result of the example cost, measured as the growth of the process's
resident memory (which sees the C++ objects too, unlike tracemalloc).

    PYTHONPATH=build/python /usr/bin/python3 bench/memory_per_case.py [--cases 2000]

Prints, for `cases` copies of the example's inputs each with its own
temperature, the bytes per copy; then for the same cases run side by side
and every result kept (each holding its inputs), the bytes per result and
the total in MiB. Garbage is collected before each reading; the figures
are the resident set's growth, so allocator slack is included.
"""

import argparse
import ctypes
import gc
import os
import sys

import zrb_surface as zs

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def resident():
    """The resident set size in bytes (Linux /proc)."""
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[1])
    return pages * os.sysconf("SC_PAGE_SIZE")


class _Mallinfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
                 "uordblks", "fordblks", "keepcost")]


def heap_in_use():
    """Bytes in use on the C heap (malloc and C++ new, numpy's data), from
    glibc's mallinfo2: the blocks in use and the mapped ones."""
    libc = ctypes.CDLL("libc.so.6")
    libc.mallinfo2.restype = _Mallinfo2
    m = libc.mallinfo2()
    return m.uordblks + m.hblkhd


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", type=int, default=2000)
    parser.add_argument("--threads", type=int, default=None)
    args = parser.parse_args(argv)
    example = zs.Inputs.from_dir(os.path.join(ROOT, "examples", "default"))
    zs.run(example)  # the first run's one-time allocations out of the way
    gc.collect()
    start = resident(), heap_in_use()
    cases = [example.with_settings(temperature=200.0 + 0.01 * k) for k in range(args.cases)]
    gc.collect()
    after_inputs = resident(), heap_in_use()
    results = zs.run_many(cases, threads=args.threads, progress=False)
    del cases
    gc.collect()
    after_results = resident(), heap_in_use()
    # A copy: its records in the C heap, and its two Python objects (the
    # package's Inputs and the core's), which live in Python's own arenas.
    one = results[0].inputs
    per_input = (after_inputs[1] - start[1]) / args.cases + sys.getsizeof(one) + sys.getsizeof(one._core)
    print(f"{args.cases} with_settings copies: {per_input / 1024:.2f} KiB each "
          f"(the C heap and the Python objects)")
    grown = after_results[0] - start[0]
    heap = after_results[1] - start[1]
    print(f"{args.cases} kept results (each with its inputs): {grown / args.cases / 1024:.2f} KiB "
          f"each, {grown / 2**20:.1f} MiB in all (resident memory; the C heap in use "
          f"{heap / args.cases / 1024:.2f} KiB each)")
    assert len(results) == args.cases
    return 0


if __name__ == "__main__":
    sys.exit(main())

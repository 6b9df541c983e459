"""Where ensembles run: threads of this process, or the workers of a Dask cluster.

    from dask.distributed import Client
    client = Client("tcp://scheduler:8786")         # workers that import zrb_surface
    zrb_surface.run_many(cases, client=client)      # the same bits as on local threads

Everything sent to the workers pickles (Inputs, Results, the analyses'
tasks); each worker runs its cases with the package it imports, so the
workers need zrb_surface on their path (PYTHONPATH=.../build/python or an
installed package) built from the same sources.
"""

from concurrent.futures import ThreadPoolExecutor
from .run import processors


def map_on_client(client, fn, arguments, progress=False):
    """fn(a) for every a on the client's workers; the outcomes in the order of arguments."""
    futures = client.map(fn, list(arguments), pure=False)
    if progress:
        from distributed import as_completed
        from tqdm import tqdm
        with tqdm(total=len(futures), unit="task", desc="zrb_surface") as bar:
            for _ in as_completed(futures):
                bar.update(1)
    return client.gather(futures)


def parallel_map(fn, arguments, threads=None, client=None, progress=False):
    """fn(a) for every a: on the client when given, else on local threads (one per processor).

    fn must release the GIL for the threads to help, as runs of the model
    do. The outcomes come back in the order of arguments; an exception in
    fn is raised here (catch it inside fn to keep going).
    """
    arguments = list(arguments)
    if client is not None:
        return map_on_client(client, fn, arguments, progress)
    workers = min(threads or processors(), max(len(arguments), 1))
    if workers == 1:
        return [fn(a) for a in arguments]
    with ThreadPoolExecutor(max_workers=workers) as pool:
        if not progress:
            return list(pool.map(fn, arguments))
        from tqdm import tqdm
        futures = [pool.submit(fn, a) for a in arguments]
        with tqdm(total=len(futures), unit="task", desc="zrb_surface") as bar:
            for f in futures:
                f.add_done_callback(lambda _: bar.update(1))
            return [f.result() for f in futures]


def connect(address):
    """A Client of the Dask scheduler at address ("tcp://host:8786")."""
    try:
        from distributed import Client
    except ImportError as e:  # pragma: no cover - Debian's python3-distributed
        raise ImportError("a scheduler needs dask.distributed: apt-get install python3-distributed") from e
    return Client(address)

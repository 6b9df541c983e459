"""Ensembles on a Dask cluster give the same bits as on local threads.

A LocalCluster of two worker processes on the loopback interface; the
workers import zrb_surface from the PYTHONPATH they inherit (build/python).
"""

import pickle
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
from zrb_surface import parallel

distributed = pytest.importorskip("distributed")

TIMES = np.geomspace(1e4, 1e7, 20)


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


def test_inputs_and_results_pickle(example):
    inputs = example.with_settings(temperature=180.0).with_source(dD=-120.0).with_barrier_shifts({45: 10.0})
    assert pickle.loads(pickle.dumps(inputs)) == inputs
    r = zs.run(inputs, output_times=TIMES)
    back = pickle.loads(pickle.dumps(r))
    assert back == r and back.isotopes.equals(r.isotopes)


def test_run_many_on_the_cluster_is_run_many_on_threads(client, example):
    cases = [example.with_settings(temperature=t) for t in (120.0, 200.0, 280.0)]
    cases.append({"inputs": example.with_source(d13C=-40.0), "output_times": list(TIMES)})
    here = zs.run_many(cases, progress=False)
    there = zs.run_many(cases, progress=False, client=client)
    assert there == here
    assert there[3].isotopes.equals(here[3].isotopes)


def test_a_failing_case_comes_back_from_the_cluster_whole(client, example):
    # The error travels back pickled; run_many names the case either way.
    cases = [example, {"inputs": example.with_settings(temperature=154.0), "recover": False}]
    for where in (None, client):
        with pytest.raises(zs.IntegrationError) as e:
            zs.run_many(cases, progress=False, client=where)
        assert e.value.case == 1 and e.value.istate == -4 and len(e.value.result.times) == 19
        assert e.value.results[0] == zs.run(example)


def test_monte_carlo_on_the_cluster_is_the_same(client, example):
    args = dict(sigma={8: 100.0, 14: 200.0}, n=8, seed=4, output_times=TIMES)
    here = zs.monte_carlo(example, **args)
    there = zs.monte_carlo(example, client=client, **args)
    assert there.bands.equals(here.bands)
    assert there.finals.equals(here.finals)


def test_fit_on_the_cluster_is_the_same(client, example):
    sample = pd.DataFrame({"D_13CH3D": [1.0], "sigma_D_13CH3D": [0.3],
                           "D_12CH2D2": [2.5], "sigma_D_12CH2D2": [1.0]})
    args = dict(vary={"temperature": (150, 250), "time": (1e4, 1e6)}, progress=False)
    here = zs.fit(example, sample, **args)
    there = zs.fit(example, sample, client=client, **args)
    assert there.best == here.best and there.chi2 == here.chi2
    assert there.intervals.equals(here.intervals)


def test_sensitivity_on_the_cluster_is_the_same(client, example):
    args = dict(by="step", parameters=["CH3 + H -> CH4", "CO adsorption"], outputs=["D_CH2D2(g)_sto", "N(CH4)"])
    short = example.with_settings(pass_count=2000)
    here_result = zs.sensitivity(short, **args)
    here = here_result.table
    there_result = zs.sensitivity(short, client=client, **args)
    there = there_result.table
    pd.testing.assert_frame_equal(there, here)
    assert there_result.runs == here_result.runs


def test_a_cluster_whose_workers_all_died_ends_the_wait_saying_what_finished(example, monkeypatch):
    # A scheduler with one worker of its own process (no nanny to bring it
    # back); the worker is killed while the cases run.
    monkeypatch.setattr(parallel, "WORKER_WAIT_S", 3.0)
    cluster = distributed.LocalCluster(n_workers=0, host="127.0.0.1", dashboard_address=None)
    worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
                               "--no-nanny", "--nthreads", "1", "--no-dashboard"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    client = distributed.Client(cluster)
    try:
        client.wait_for_workers(1, timeout=60)
        cases = [example.with_settings(pass_count=200000)] * 400
        zs.run_many(cases[:2], progress=False, client=client)  # the worker has imported the package

        def kill_soon():
            time.sleep(2.0)
            worker.send_signal(signal.SIGKILL)

        threading.Thread(target=kill_soon, daemon=True).start()
        began = time.monotonic()
        with pytest.raises(zs.ClusterError) as e:
            zs.run_many(cases, progress=False, client=client)
        assert time.monotonic() - began < 30
        assert e.value.total == 400 and 0 < e.value.finished < 400
        assert f"{e.value.finished} of 400 tasks finished" in str(e.value) and "start workers" in str(e.value)
        assert sum(r is not None for r in e.value.results) == e.value.finished
    finally:
        worker.kill()
        worker.wait()
        client.close()
        cluster.close()

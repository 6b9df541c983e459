"""Every exception of the package round-trips through pickle with its
fields (it travels back from a cluster's worker, or to another process):
a table over every class the errors module exports, which fails when a
class is added without a row, and the errors the package raises with
attributes attached (run_many's case, a stopped ensemble's results)."""

import pickle

import pytest

import zrb_surface as zs
from zrb_surface import errors

# class name -> an instance with every field given
INSTANCES = {
    "InputError": lambda: errors.InputError("Error in setting temperature: give a number"),
    "OutputError": lambda: errors.OutputError("Could not create or write the results file x: No space"),
    "IntegrationError": lambda: errors.IntegrationError("The integration failed with ISTATE -4", -4,
                                                        " DLSODE-  repeated error test failures", None),
    "ClusterError": lambda: errors.ClusterError("no worker for 60 s", 3, 10, [1, 2, 3] + [None] * 7),
    "RunInputsError": lambda: errors.RunInputsError("line 6: a quote not closed"),
    "ResultsFormatError": lambda: errors.ResultsFormatError("ZRB_results.dat", 12, "not a number", (3, 14)),
}


def fields(e):
    return type(e), e.args, str(e), {k: v for k, v in vars(e).items() if k != "__cause__"}


def test_every_class_of_the_errors_module_is_in_the_table():
    assert sorted(INSTANCES) == sorted(errors.__all__)


@pytest.mark.parametrize("name", sorted(INSTANCES))
def test_an_error_pickles_with_its_fields(name):
    e = INSTANCES[name]()
    e.case, e.failed_cases = 4, [4, 7]  # as run_many attaches them
    back = pickle.loads(pickle.dumps(e))
    assert fields(back) == fields(e)
    assert isinstance(back, getattr(zs, name))


def test_the_memory_error_of_a_request_pickles():
    e = zs._core.MemoryError("The run asks for 10000000 rows: its result needs 12 GiB")
    back = pickle.loads(pickle.dumps(e))
    assert type(back) is type(e) and back.args == e.args and isinstance(back, MemoryError)


def test_a_failing_case_of_run_many_pickles_with_the_case_and_every_result(example):
    good = example.with_settings(pass_count=2000)
    cases = [good, good.with_settings(fixed_rate=-10.0)]  # refused by the run: K negative
    with pytest.raises(zs.InputError) as e:
        zs.run_many(cases, progress=False, threads=2)
    back = pickle.loads(pickle.dumps(e.value))
    assert back.case == 1 and back.failed_cases == [1] and "case 1 of 2" in str(back)
    assert back.results[0] == e.value.results[0] and isinstance(back.results[1], zs.InputError)
    assert back.changed_settings == e.value.changed_settings


def test_a_stopped_ensembles_interrupt_pickles_with_what_finished(example):
    flag = zs.StopFlag()
    flag.set()
    with pytest.raises(KeyboardInterrupt) as e:
        zs.run(example, stop=flag)
    e.value.results, e.value.finished = [e.value.result, None], 0
    back = pickle.loads(pickle.dumps(e.value))
    assert back.result.outcome == "interrupted" and back.finished == 0 and back.results[1] is None

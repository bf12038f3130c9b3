"""calculate's Monte Carlo check against pelorix-batch --monte-carlo."""
import warnings

import numpy as np
import pandas as pd
import pytest

import pelorix
from conftest import EXAMPLES, assert_equals_batch_table, batch_table

SEED = 977


def amphibolite():
    return pelorix.read_input(EXAMPLES / "amphibolite.txt")


@pytest.mark.parametrize("seed", [None, SEED])
def test_monte_carlo_equals_batch_table(batch, tmp_path, seed):
    options = ["--monte-carlo", 200] + (["--seed", seed] if seed is not None else [])
    header, rows = batch_table(batch, EXAMPLES / "amphibolite.txt", tmp_path, *options)
    result = pelorix.calculate(amphibolite(), monte_carlo=200, seed=seed)
    assert list(result.columns) == pelorix.result_columns(monte_carlo=True)
    assert header[-20:] == pelorix.result_columns(monte_carlo=True)[-20:]
    assert result["mc_nonfinite"].dtype == np.int64 and result["linear_ok"].dtype == bool
    assert_equals_batch_table(result, header, rows)


def test_monte_carlo_of_a_table_equals_batch_table(batch, tmp_path):
    path = EXAMPLES / "probe_wide.xlsx"
    header, rows = batch_table(batch, path, tmp_path, "--monte-carlo", 150, "--seed", SEED)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", pelorix.InputWarning)
        frame = pelorix.read_table(path)
    result = pelorix.calculate(frame, monte_carlo=150, seed=SEED)
    assert set(result.columns) == set(header[1:]) | set(pelorix.CROSS_CHECK_ORIGIN_COLUMNS)
    assert_equals_batch_table(result, header, rows)


def test_same_seed_same_numbers_with_one_and_two_threads():
    # Three blocks of samples per analysis, so that two threads share them.
    frame = amphibolite().iloc[:2]
    one = pelorix.calculate(frame, monte_carlo=2500, seed=SEED, threads=1)
    two = pelorix.calculate(frame, monte_carlo=2500, seed=SEED, threads=2)
    pd.testing.assert_frame_equal(one, two, check_exact=True)
    other = pelorix.calculate(frame, monte_carlo=2500, seed=SEED + 1, threads=2)
    assert (other["mc_intersection_T_sd_C"] != one["mc_intersection_T_sd_C"]).all()


def test_streams_follow_the_position_in_the_frame():
    # One analysis twice: the same linear numbers, other samples; the index
    # plays no part, only the position.
    frame = amphibolite().iloc[[0, 0]]
    result = pelorix.calculate(frame, monte_carlo=300)
    assert result["T_5kbar_sd_C"].iloc[0] == result["T_5kbar_sd_C"].iloc[1]
    assert result["mc_T_5kbar_sd_C"].iloc[0] != result["mc_T_5kbar_sd_C"].iloc[1]
    renamed = pelorix.calculate(frame.set_axis(["b", "a"]), monte_carlo=300)
    assert np.array_equal(renamed["mc_T_5kbar_sd_C"], result["mc_T_5kbar_sd_C"])


def test_arrays_take_monte_carlo_too():
    frame = amphibolite()
    oxides = frame[pelorix._frame.OXIDES].to_numpy()
    garnet = frame[["xMgGt", "xCaGt", "xFeGt"]].to_numpy()
    arrays = pelorix.calculate_arrays(oxides, garnet, frame["xAb"].to_numpy(), monte_carlo=100,
                                      seed=SEED)
    result = pelorix.calculate(frame, monte_carlo=100, seed=SEED)
    assert list(arrays) == pelorix.result_columns(monte_carlo=True)[1:]
    for name, values in arrays.items():
        np.testing.assert_array_equal(values, result[name].to_numpy())


@pytest.mark.parametrize("options, error, words", [
    ({"monte_carlo": 0}, ValueError,
     r"monte_carlo \(--monte-carlo\) needs a number of samples from 1 to 10000000"),
    ({"monte_carlo": 10_000_001}, ValueError, "from 1 to 10000000"),
    ({"monte_carlo": 2.5}, TypeError, "monte_carlo must be a whole number"),
    ({"monte_carlo": True}, TypeError, "monte_carlo must be a whole number"),
    ({"monte_carlo": 10, "seed": -1}, ValueError,
     r"seed \(--seed\) needs a whole number from 0 to 18446744073709551615"),
    ({"monte_carlo": 10, "seed": 2**64}, ValueError, r"seed \(--seed\) needs a whole number"),
    ({"monte_carlo": 10, "threads": 0}, ValueError,
     r"threads \(--threads\) needs a number of threads, 1 or more"),
    ({"seed": 1}, ValueError, r"seed \(--seed\) needs monte_carlo \(--monte-carlo\)"),
    ({"threads": 2}, ValueError, r"threads \(--threads\) needs monte_carlo"),
])
def test_monte_carlo_arguments_are_checked(options, error, words):
    with pytest.raises(error, match=words):
        pelorix.calculate(amphibolite(), **options)


def test_largest_seed():
    frame = amphibolite().iloc[:1]
    result = pelorix.calculate(frame, monte_carlo=50, seed=2**64 - 1)
    assert np.isfinite(result["mc_intersection_T_C"]).all()


def test_ctrl_c_stops_a_long_monte_carlo():
    # Ctrl+C once waited for the sampling of the analysis under way to end
    # (24 s for 10,000,000 samples); the sampling now stops within its current
    # block and calculate raises KeyboardInterrupt.
    import os
    import signal
    import threading
    frame = pelorix.read_input(EXAMPLES / "worked.txt")
    frame = pd.concat([frame] * 3, ignore_index=True)
    threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
    with pytest.raises(KeyboardInterrupt):
        pelorix.calculate(frame, monte_carlo=10_000_000, threads=1)
    # The interpreter goes on: a small check afterwards runs as usual.
    assert len(pelorix.calculate(frame, monte_carlo=10, threads=1)) == 3


def test_memory_shortfall_is_said_before_sampling():
    assert pelorix._core.memory_shortfall(2**62, "a test").startswith("a test needs ")
    assert pelorix._core.memory_shortfall(1, "a test") == ""

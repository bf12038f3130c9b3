"""The methods text from run(): the batch command's bytes for the same input
and options, but for the front end's name, and refused over the input."""
import shutil
import subprocess

import pytest

import pelorix
from conftest import EXAMPLES


@pytest.mark.parametrize("options, keywords", [
    ([], {}),
    (["--amphibole-ferric", "max", "--garnet-mn", "dilute"],
     {"amphibole_ferric": "max", "garnet_mn": "dilute"}),
])
def test_methods_text_is_the_batch_commands(batch, tmp_path, monkeypatch, options, keywords):
    monkeypatch.chdir(tmp_path)
    shutil.copy(EXAMPLES / "amphibolite.txt", "rock.txt")
    subprocess.run([batch, "--quiet", "--methods", "batch.txt", *options, "rock.txt"],
                   check=True)
    pelorix.run("rock.txt", methods="python.txt", **keywords)
    batch_text = open("batch.txt", "rb").read()
    python_text = open("python.txt", "rb").read()
    assert b"run with pelorix (Python)." in python_text
    assert python_text.replace(b"pelorix (Python)", b"pelorix-batch") == batch_text


def test_methods_text_refused_over_the_input(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    shutil.copy(EXAMPLES / "worked.txt", "rock.txt")
    with pytest.raises(ValueError, match="rock.txt would be both the input rock.txt and the "
                                         "methods text"):
        pelorix.run("rock.txt", methods="rock.txt")
    assert not (tmp_path / "rock_o.txt").exists()

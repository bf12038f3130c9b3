"""The notebook holds the example script's code."""
import json

from conftest import EXAMPLES


def test_notebook_has_the_scripts_code():
    script = (EXAMPLES / "python" / "pt_from_dataframe.py").read_text()
    notebook = json.loads((EXAMPLES / "python" / "pt_from_dataframe.ipynb").read_text())
    cells = ["".join(c["source"]) for c in notebook["cells"] if c["cell_type"] == "code"]
    assert cells[-1].endswith("\nplt.show()")
    cells[-1] = cells[-1][:-len("\nplt.show()")]
    position = 0
    for cell in cells:
        for line in cell.splitlines():
            found = script.find(line, position)
            assert found >= 0, f"not in the script, or out of order: {line!r}"
            position = found + len(line)

"""The shipped example runs and uses public names only."""

import ast
import pathlib
import subprocess
import sys

QUICKSTART = pathlib.Path(__file__).resolve().parents[2] / "examples" / "quickstart.py"


def test_quickstart_runs_on_public_names():
    tree = ast.parse(QUICKSTART.read_text())
    private = [node.attr for node in ast.walk(tree)
               if isinstance(node, ast.Attribute) and node.attr.startswith("_") and not node.attr.startswith("__")]
    assert private == []
    result = subprocess.run([sys.executable, str(QUICKSTART)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert "travel times" in result.stdout

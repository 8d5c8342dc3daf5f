"""The shipped examples run and use public names only."""

import ast
import pathlib
import subprocess
import sys

import pytest

from conftest import shared_data

QUICKSTART = pathlib.Path(__file__).resolve().parents[2] / "examples" / "quickstart.py"


def test_quickstart_runs_on_public_names():
    tree = ast.parse(QUICKSTART.read_text())
    private = [node.attr for node in ast.walk(tree)
               if isinstance(node, ast.Attribute) and node.attr.startswith("_") and not node.attr.startswith("__")]
    assert private == []
    result = subprocess.run([sys.executable, str(QUICKSTART)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert "travel times" in result.stdout


ACCESSIBILITY = QUICKSTART.parent / "accessibility.py"


def test_accessibility_walkthrough_on_porto_alegre():
    tree = ast.parse(ACCESSIBILITY.read_text())
    private = [node.attr for node in ast.walk(tree)
               if isinstance(node, ast.Attribute) and node.attr.startswith("_") and not node.attr.startswith("__")]
    assert private == []
    pytest.importorskip("osmium")
    files = [shared_data("porto-alegre", name)
             for name in ("poa_osm.pbf", "poa_eptc.zip", "poa_trensurb.zip", "poa_hexgrid.csv")]
    result = subprocess.run([sys.executable, str(ACCESSIBILITY), *map(str, files)], capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert "1227 x 1227 travel-time matrix" in result.stdout
    assert [line.split(":")[0].strip() for line in lines if line.strip().startswith(("30 min", "45 min", "60 min"))] \
        == ["30 min", "45 min", "60 min"]
    assert "egress" in result.stdout and lines[-1].endswith("same travel times: True")

"""The type stubs carry the runtime's docstrings, so that editors show them
on hover; scripts/stub_docstrings.py writes them."""

import ast
import importlib.resources
import importlib.util
import inspect
import pathlib

from tarnio import _tarnio

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "stub_docstrings.py"


def stub_text():
    return (importlib.resources.files("tarnio") / "_tarnio.pyi").read_text()


def test_every_declaration_carries_the_runtime_docstring():
    tree = ast.parse(stub_text())
    checked = 0
    for node in tree.body:
        owners = [(None, node)] if isinstance(node, ast.FunctionDef) else []
        if isinstance(node, ast.ClassDef):
            assert ast.get_docstring(node) == inspect.cleandoc(getattr(_tarnio, node.name).__doc__)
            owners = [(node.name, item) for item in node.body
                      if isinstance(item, ast.FunctionDef) and not item.name.startswith("__")]
        for owner, function in owners:
            runtime = getattr(getattr(_tarnio, owner) if owner else _tarnio, function.name)
            assert runtime.__doc__, function.name
            assert ast.get_docstring(function) == inspect.cleandoc(runtime.__doc__), function.name
            checked += 1
    assert checked > 80


def test_the_generator_leaves_a_current_stub_as_it_is():
    spec = importlib.util.spec_from_file_location("stub_docstrings", SCRIPT)
    generator = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(generator)
    assert generator.with_docstrings(stub_text(), _tarnio) == stub_text()
    # Docstrings with quotes and backslashes survive the round trip.
    stub = "def f() -> None: ...\n"
    for doc in ['ends in "quotes"', 'a \\ b """ c', "two\n\nparagraphs\n  indented"]:
        module = type("Module", (), {"f": type("F", (), {"__doc__": doc})})
        written = generator.with_docstrings(stub, module)
        assert ast.get_docstring(ast.parse(written).body[0]) == inspect.cleandoc(doc)
        assert generator.with_docstrings(written, module) == written

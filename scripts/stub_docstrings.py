"""Copies the compiled module's docstrings into its type stubs.

Every function, method and property declared in src/tarnio/_tarnio.pyi
gets the runtime's docstring (the text after the signature line), so that
editors show it on hover. Run after a docstring changes:

    python scripts/stub_docstrings.py          # rewrite the stub
    python scripts/stub_docstrings.py --check  # exit 1 when it is stale

tests/python/test_stub_docstrings.py fails while the stub is stale.
"""

from __future__ import annotations

import ast
import inspect
import pathlib
import sys

STUB = pathlib.Path(__file__).resolve().parents[1] / "src" / "tarnio" / "_tarnio.pyi"


def runtime_object(module, owner, name):
    """The runtime object a stub declaration stands for (a property's
    getter reads its docstring from the property)."""
    return getattr(getattr(module, owner) if owner else module, name)


def literal(text, indent):
    """A triple-quoted literal whose value, once cleaned as docstrings are,
    is inspect.cleandoc(text)."""
    lines = inspect.cleandoc(text).split("\n")
    body = "\n".join(lines[:1] + [indent + line if line else "" for line in lines[1:]])
    body = body.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    if body.endswith('"'):
        body = body[:-1] + '\\"'
    if len(lines) > 1:
        body += "\n" + indent
    return '"""' + body + '"""'


def declarations(tree):
    """(owner class name or None, function node) of every declaration."""
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            yield None, node
        elif isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and not item.name.startswith("__"):
                    yield node.name, item


def with_docstrings(text, module):
    tree = ast.parse(text)
    lines = text.split("\n")
    edits = []  # (first line, first column, last line, end column, replacement), 1-based lines
    for owner, function in declarations(tree):
        doc = runtime_object(module, owner, function.name).__doc__
        if not doc:
            continue
        indent = " " * (function.col_offset + 4)
        replacement = literal(doc, indent) + "\n" + indent + "..."
        first, last = function.body[0], function.body[-1]
        if len(function.body) == 2:  # the docstring written before, then `...`
            edits.append((first.lineno, first.col_offset, last.end_lineno, last.end_col_offset, replacement))
        else:  # `...` right after the signature's colon
            colon = lines[last.lineno - 1].rindex(":", 0, last.col_offset) + 1
            edits.append((last.lineno, colon, last.end_lineno, last.end_col_offset, "\n" + indent + replacement))
    for first_line, first_col, last_line, end_col, replacement in sorted(edits, reverse=True):
        head = lines[first_line - 1][:first_col]
        tail = lines[last_line - 1][end_col:]
        lines[first_line - 1 : last_line] = (head + replacement + tail).split("\n")
    return "\n".join(lines)


def main(argv):
    from tarnio import _tarnio

    current = STUB.read_text()
    wanted = with_docstrings(current, _tarnio)
    if "--check" in argv:
        if wanted != current:
            print(f"{STUB} is stale: run python scripts/stub_docstrings.py", file=sys.stderr)
            return 1
        return 0
    STUB.write_text(wanted)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""The code the documentation shows runs as written: the README's
quickstart, the payload recipes of docs/payloads.md and the journey pricing
of docs/api.md, each on Porto Alegre's sample data from the data folder, so
that the pages cannot drift from the API."""

import pathlib
import re
import warnings

import pytest

from conftest import shared_data

ROOT = pathlib.Path(__file__).resolve().parents[2]


def python_blocks(text):
    """The fenced ```python blocks of a Markdown text, in order."""
    return re.findall(r"^```python\n(.*?)^```", text, re.S | re.M)


def section(text, heading):
    """The part of a Markdown text under `heading`, up to the next heading of
    the same or a higher level (a comment line of a code block is none)."""
    level = len(heading.split(" ", 1)[0])
    start = text.index(heading + "\n")
    lines, fenced = [], False
    for line in text[start + len(heading) + 1:].splitlines(keepends=True):
        fenced ^= line.startswith("```")
        if not fenced and re.match(rf"#{{1,{level}}} ", line):
            break
        lines.append(line)
    return "".join(lines)


def run_blocks(blocks, name, data_folder, monkeypatch):
    """Runs the blocks one after the other in one namespace, from the data
    folder (the pages' paths are relative to it); returns the namespace."""
    monkeypatch.chdir(data_folder)
    namespace = {"__name__": "__docs__"}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the sample feeds' ingest and street-island warnings
        for block in blocks:
            exec(compile(block, name, "exec"), namespace)
    return namespace


@pytest.fixture
def data_folder():
    pytest.importorskip("osmium")
    return shared_data("porto-alegre").parent


def test_readme_quickstart_runs_as_written(data_folder, monkeypatch, capsys):
    readme = (ROOT / "README.md").read_text()
    blocks = python_blocks(section(readme, "## Quickstart"))
    assert len(blocks) == 1
    namespace = run_blocks(blocks, "README.md", data_folder, monkeypatch)

    out = capsys.readouterr().out
    assert "of the pairs reached" in out and "loaded, memory-mapped:" in out
    assert namespace["matrix"].shape == (1227, 1227)
    assert namespace["jobs_near"].shape == (1227, 2)
    assert any(leg["type"] == "transit" for leg in namespace["journey"]["legs"])


def test_payload_recipes_run_as_written(data_folder, monkeypatch, capsys):
    page = (ROOT / "docs" / "payloads.md").read_text()
    blocks = python_blocks(page)
    assert len(blocks) >= 6
    namespace = run_blocks(blocks, "docs/payloads.md", data_folder, monkeypatch)

    net = namespace["net"]
    assert sum(net.distance_provenance_counts.values()) == net.trip_count
    assert len(namespace["factors"]) == len(net.trip_ids)
    assert len(namespace["rule_fares"]["route_type"]) == len(net.routes)
    assert len(namespace["zone_fares"]["stop_zone"]) == net.stop_count
    costs = namespace["costs"]
    assert len(costs["to"]) > 0
    assert "priced, mean fare" in capsys.readouterr().out


def test_journey_pricing_runs_as_written(data_folder, monkeypatch, capsys):
    # On the network, distances and factors the payload recipes build, the
    # API page's pricing of multicriteria journeys prints what it shows.
    payloads = python_blocks((ROOT / "docs" / "payloads.md").read_text())
    page = (ROOT / "docs" / "api.md").read_text()
    blocks = python_blocks(section(page, "## Journey dictionaries"))
    assert len(blocks) == 1
    namespace = run_blocks(payloads + blocks, "docs/api.md", data_folder, monkeypatch)

    shown = [line[2:] for line in blocks[0].splitlines() if line.startswith("# ")]
    assert capsys.readouterr().out.splitlines()[-len(shown):] == shown
    journeys = namespace["journeys"]
    table = namespace["net"].mc_frontier_table(["0:5879"], ["0:1660"], "2019-05-13", "13:00:00",
                                               namespace["factors"], 1, max_transfers=0)
    assert [namespace["grams"](journey) for journey in journeys] == table["emissions"].tolist()


def anchors(text):
    """The anchors GitHub gives a Markdown page's headings."""
    return {re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
            for heading in re.findall(r"^#+ (.*)$", re.sub(r"^```.*?^```", "", text, flags=re.S | re.M), re.M)}


def test_every_docs_link_names_a_page_and_heading_that_exist():
    pages = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
    for page in pages:
        for target, anchor in re.findall(r"\]\(([^)#]*\.md)?(?:#([^)]*))?\)", page.read_text()):
            linked = page.parent / target if target else page
            assert linked.exists(), f"{page.name} links to {target}"
            assert not anchor or anchor in anchors(linked.read_text()), f"{page.name} links to {target}#{anchor}"

#!/usr/bin/env bash
# Runs every test: the C++ GoogleTest binaries through ctest, then pytest,
# both against the one build tree that scripts/setup.sh makes (it is brought
# up to date first, with the test binaries, so this also works on a clean
# checkout; what is already installed is not installed again).
set -uo pipefail
cd "$(dirname "$0")/.."
PYTHON="${PYTHON:-python3}"

TARNIO_BUILD_TESTS=ON bash scripts/setup.sh || exit 1
# Street payloads (walking and union) of the real extracts for the C++ street integration tests
# (nothing is written without the data or osmium; the test then skips).
"$PYTHON" tests/support/dump_street_payloads.py build/street_payloads --multimodal || exit 1

ctest --test-dir build --output-on-failure -j "$(nproc)"
cpp_status=$?

"$PYTHON" -m pytest -q tests
py_status=$?
# pytest exits 5 when it collected nothing; that is not a failure of ours.
[ "$py_status" -eq 5 ] && py_status=0

[ "$cpp_status" -eq 0 ] && [ "$py_status" -eq 0 ]

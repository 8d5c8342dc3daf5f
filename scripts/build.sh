#!/usr/bin/env bash
# Builds the C++ layers, their tests and the extension in one shared tree
# (build/) and installs the package editable on top of it, so the C++ tests
# and the Python tests run against the same objects.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON="${PYTHON:-python3}"
export PIP_ROOT_USER_ACTION=ignore
"$PYTHON" -m pip install -q --disable-pip-version-check --no-build-isolation \
  -Cbuild-dir=build -Ccmake.define.TARNIO_BUILD_TESTS=ON -e .

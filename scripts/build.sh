#!/usr/bin/env bash
# Builds the C++ layers and the extension into one shared tree (build/) and
# installs the package editable on top of it. With TARNIO_BUILD_TESTS=ON the
# GoogleTest binaries are built in the same tree, so the C++ tests and the
# Python tests run against the same objects; without it, a tree that already
# builds them keeps doing so, and a new tree builds only the extension.
#
# The compiler's progress ("[ 37/450] core/src/...") is shown as it goes;
# the whole output is kept in build/install.log and its end is printed when
# the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON="${PYTHON:-python3}"
export PIP_ROOT_USER_ACTION=ignore

tests="${TARNIO_BUILD_TESTS:-}"
if [ -z "$tests" ]; then
  tests="$(sed -n 's/^TARNIO_BUILD_TESTS:BOOL=//p' build/CMakeCache.txt 2>/dev/null || true)"
  tests="${tests:-OFF}"
fi

mkdir -p build
log=build/install.log
: >"$log"
status=0
"$PYTHON" -m pip install -v --disable-pip-version-check --no-build-isolation \
  -Cbuild-dir=build -Ccmake.define.TARNIO_BUILD_TESTS="$tests" -e . >"$log" 2>&1 &
pip_pid=$!
# Ninja's progress lines, with the object's source path in place of its
# target path; everything else stays in the log.
tail -n +1 -f --pid="$pip_pid" "$log" \
  | sed -nu 's|^ *\(\[ *[0-9]*/[0-9]*\]\) Building CXX object \(.*\)/CMakeFiles/[^/]*\.dir/\(.*\)\.o$|  \1 \2/\3|p;
             s|^ *\(\[ *[0-9]*/[0-9]*\]\) Linking CXX \(.*\)$|  \1 linking \2|p' || true
wait "$pip_pid" || status=$?
if [ "$status" -ne 0 ]; then
  echo "build failed; the end of $log:" >&2
  tail -n 60 "$log" >&2
  exit "$status"
fi

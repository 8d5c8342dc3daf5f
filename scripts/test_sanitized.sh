#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# its own tree (build-asan/) and runs every test on it: the C++ tests
# through ctest, then pytest on the sanitized extension. Any sanitizer
# report fails the run.
#
# The interpreter is not sanitized, so the ASan runtime is preloaded, leak
# checking is off (the interpreter keeps its objects until exit), and the
# tests run in an environment of their own (build-asan/venv/) that imports
# the extension staged in build-asan/package/ instead of the editable
# install. alloc_dealloc_mismatch is off: libstdc++ 12's std::stable_sort
# frees its temporary buffer in a way ASan mistakes for a mismatch.
set -uo pipefail
cd "$(dirname "$0")/.."
PYTHON="${PYTHON:-python3}"
BUILD=build-asan

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNIO_SANITIZE=ON -DTARNIO_BUILD_TESTS=ON \
  -DPython_EXECUTABLE="$("$PYTHON" -c 'import sys; print(sys.executable)')" >/dev/null || exit 1
cmake --build "$BUILD" || exit 1

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:alloc_dealloc_mismatch=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
cpp_status=$?

package="$BUILD/package/tarnio"
rm -rf "$package" && mkdir -p "$package"
cp -r src/tarnio/. "$package/"
cp "$BUILD"/python/_tarnio*.so "$package/"
# A bare environment whose interpreter sees the staged package, NumPy and
# pytest but no editable install of tarnio; subprocesses that tests start
# with sys.executable get the same view.
venv="$BUILD/venv"
[ -x "$venv/bin/python" ] || "$PYTHON" -m venv --without-pip "$venv" || exit 1
venv_site="$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')"
{
  echo "$PWD/$BUILD/package"
  "$PYTHON" -c 'import numpy, os, pytest; print(os.path.dirname(os.path.dirname(numpy.__file__))); print(os.path.dirname(os.path.dirname(pytest.__file__)))'
} > "$venv_site/tarnio_sanitized.pth"
# libstdc++ is preloaded too: the interpreter does not link it, and ASan
# finds the C++ runtime it intercepts (__cxa_throw) only when it is loaded
# at start-up.
preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so.6)"
LD_PRELOAD="$preload" "$venv/bin/python" -m pytest -q -p no:cacheprovider tests "$@"
py_status=$?
[ "$py_status" -eq 5 ] && py_status=0

[ "$cpp_status" -eq 0 ] && [ "$py_status" -eq 0 ]

#!/usr/bin/env bash
# Installs everything tarnio needs on a fresh Debian machine, idempotently:
# system libraries from apt, Python packages from PyPI, then builds the
# extension into build/ and installs the package in editable mode. What is
# already installed is not asked for again, so a second run only brings the
# build up to date.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage says so as it starts: a first build runs for minutes (see the README).
stage() { printf '==> %s\n' "$*"; }

APT_PACKAGES=(build-essential ninja-build ccache libtbb-dev libzip-dev zlib1g-dev libssl-dev libgtest-dev libfmt-dev)
PY_PACKAGES=(numpy pytest osmium "nanobind>=2.1" "scikit-build-core>=0.10" "cmake>=3.24" ninja)

stage "system packages (apt): ${APT_PACKAGES[*]}"
missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
else
  echo "    already installed"
fi

PYTHON="${PYTHON:-python3}"
export PIP_ROOT_USER_ACTION=ignore
stage "Python packages (pip, into $("$PYTHON" -c 'import sys; print(sys.prefix)')): ${PY_PACKAGES[*]}"
# pip runs only when a package is missing or of the wrong version (or when
# the check itself cannot run, say without the packaging module).
if "$PYTHON" - "${PY_PACKAGES[@]}" <<'PY' 2>/dev/null
import sys
from importlib.metadata import PackageNotFoundError, version
from packaging.requirements import Requirement
for text in sys.argv[1:]:
    requirement = Requirement(text)
    try:
        if not requirement.specifier.contains(version(requirement.name), prereleases=True):
            sys.exit(1)
    except PackageNotFoundError:
        sys.exit(1)
PY
then
  echo "    already installed"
else
  "$PYTHON" -m pip install -q --disable-pip-version-check "${PY_PACKAGES[@]}"
fi

stage "build: the C++ core and the extension into build/, installed editable (the first time about 9 minutes on eight cores and far longer on two, on every core unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise; the test binaries only with TARNIO_BUILD_TESTS=ON or in a tree that has them)"
bash scripts/build.sh
stage "ready: the example runs with $PYTHON examples/quickstart.py"

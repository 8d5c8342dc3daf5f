#!/usr/bin/env bash
# Installs everything tarnio needs on a fresh Debian machine, idempotently:
# system libraries from apt, Python packages from PyPI, then builds the
# extension into build/ and installs the package in editable mode.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(build-essential ninja-build ccache libtbb-dev libzip-dev zlib1g-dev libssl-dev libgtest-dev libfmt-dev)
PY_PACKAGES=(numpy pytest osmium "nanobind>=2.1" "scikit-build-core>=0.10" "cmake>=3.24" ninja)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

PYTHON="${PYTHON:-python3}"
export PIP_ROOT_USER_ACTION=ignore
"$PYTHON" -m pip install -q --disable-pip-version-check "${PY_PACKAGES[@]}"

bash scripts/build.sh

#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: when every
# package is already present it touches nothing and needs no network.
set -euo pipefail

packages=(
  cmake ninja-build g++
  qt6-base-dev qt6-svg-dev
  nlohmann-json3-dev libeigen3-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-dev
  fonts-dejavu-core
  ngspice
  pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest python3-matplotlib
  python3-pycodestyle python3-tqdm python3-dask python3-distributed python3-xarray
  python3-venv python3-pip python3-setuptools python3-wheel python3-build
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Missing packages (${missing[*]}) and neither root nor sudo is available." >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

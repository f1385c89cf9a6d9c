#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# Safe to rerun: does nothing when everything is present.
set -euo pipefail

# pkg-config finds libedit (the editing console) and cpp-httplib (the web
# page of mscview); tmux runs the console tests in a real terminal, chromium
# the test of mscview's page.
PKGS=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev
      qt6-base-dev libssl-dev pkg-config libedit-dev tmux libcpp-httplib-dev chromium)
# Extra packages a caller asks for (scripts/test.sh --fuzz: clang).
PKGS+=("$@")

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run this script as root, or install them with apt-get." >&2
    exit 1
  fi
fi

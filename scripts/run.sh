#!/usr/bin/env bash
# Installs what is missing, builds the terminal and starts it. The terminal keeps its files
# (cache, config, settings, access key) beside its executable: build/release/src/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target quilmon
exec build/release/src/quilmon

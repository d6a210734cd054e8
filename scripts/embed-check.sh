#!/usr/bin/env bash
# Shows that another CMake project can build this one as a subdirectory with QUILMON_CORE_ONLY:
# a tiny program in a temporary folder links gob, market and assethub, with only a compiler
# and CMake (no window, network or font libraries looked for).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app"

cat >"$work/app/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(embedder LANGUAGES CXX)
set(QUILMON_CORE_ONLY ON)
add_subdirectory("$root" quilmon)
add_executable(embedder main.cpp)
target_link_libraries(embedder PRIVATE gob market assethub)
CMAKE

cat >"$work/app/main.cpp" <<'CPP'
#include <cstdio>

#include "core/market/candle.h"
#include "datahub/assethub/assethub.h"
#include "modules/gob/gob.h"

int main() {
  assethub::PacketHub sent;
  sent.P = assethub::PacketHubHistory;
  sent.C.push_back(market::Candle{});
  sent.C.back().OpenTs = 60000;
  const auto got = assethub::DecodeGob(gob::Encode(sent));
  if (got.err || got.value.C.size() != 1 || got.value.C[0].OpenTs != 60000) {
    std::puts("embedding check: the hub packet did not survive a round trip");
    return 1;
  }
  std::puts("embedding check: gob, market and assethub linked and working");
  return 0;
}
CPP

echo "== embedding check (core-only subdirectory)"
cmake -S "$work/app" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log" >&2
  exit 1
}
# Nothing beyond the compiler's own threads library may have been looked for.
looked='^(glfw3|Boost|boost|OpenSSL|OPENSSL|CURL|Freetype|FREETYPE|PNG|ZLIB|PKG_CONFIG|EPOXY|X11|GTest|GTEST|benchmark|nlohmann_json)[A-Za-z0-9_]*:'
if grep -Eq "$looked" "$work/build/CMakeCache.txt"; then
  echo "embedding check: a window, network, font or test library was looked for:" >&2
  grep -E "$looked" "$work/build/CMakeCache.txt" >&2
  exit 1
fi
cmake --build "$work/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target embedder >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log" >&2
  exit 1
}
"$work/build/embedder"

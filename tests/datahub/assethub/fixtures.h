/*
 * Loads golden gob streams and their JSON manifest from the gob subdirectory of
 * QUILMON_FIXTURES_DIR. A file that cannot be opened throws std::runtime_error rather than giving
 * empty data.
 */
#pragma once
// Golden gob streams of the hub protocol and their manifest.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace assethub::testing {

inline std::string FixturePath(const std::string& name) {
  return std::string(QUILMON_FIXTURES_DIR) + "/gob/" + name;
}

inline std::vector<uint8_t> ReadFixture(const std::string& file) {
  std::ifstream f(FixturePath(file), std::ios::binary);
  if (!f) throw std::runtime_error("missing fixture " + file);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline const nlohmann::json& Manifest() {
  // Parsed once, on the first call. If opening or parsing throws, the static stays unset and a
  // later call tries again.
  static const nlohmann::json m = [] {
    std::ifstream f(FixturePath("manifest.json"));
    if (!f) throw std::runtime_error("missing manifest.json");
    return nlohmann::json::parse(f);
  }();
  return m;
}

}  // namespace assethub::testing

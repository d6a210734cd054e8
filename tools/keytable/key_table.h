#pragma once
// The key reference of the README: every hot key and mouse action, from the command table.
#include <optional>
#include <string>

namespace keytable {

// The README lines between the marks below, each ending in a newline.
inline constexpr const char* kBegin =
    "<!-- keys: written by tools/keytable from the command table -->";
inline constexpr const char* kEnd = "<!-- end of keys -->";

// The Markdown tables of the keys and the mouse.
std::string Reference();

// What lies between the marks of a README text; none when a mark is missing.
std::optional<std::string> Block(const std::string& readme);

// The README text with the reference between its marks; none when a mark is missing.
std::optional<std::string> WithReference(const std::string& readme);

}  // namespace keytable

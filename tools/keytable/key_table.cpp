#include "tools/keytable/key_table.h"

#include <string_view>

#include "client/terminal/command_table.h"

namespace keytable {

namespace {

// "CTRL_F1" reads Ctrl+F1, "ESC" Esc.
std::string KeyName(const std::string& key) {
  std::string_view k = key;
  std::string out;
  if (k.starts_with("CTRL_")) {
    out = "Ctrl+";
    k.remove_prefix(5);
  }
  const bool word = k.size() > 1 && k.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == k.npos;
  for (size_t i = 0; i < k.size(); ++i) {
    out += word && i > 0 ? static_cast<char>(k[i] - 'A' + 'a') : k[i];
  }
  return "`" + out + "`";
}

std::string Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The menu's name for a row: its menu text before the key hint, or the help block.
std::string MenuName(const client::CommandRow& r) {
  if (r.menu == nullptr) return r.help != nullptr ? "HELP" : "";
  std::string_view m = r.menu;
  const size_t bar = m.find('|');
  if (bar != std::string_view::npos) m = m.substr(0, bar);
  return Trim(m);
}

std::string Where(const client::CommandRow& r) {
  return r.scope == client::KeyScope::Everywhere ? "anywhere" : "chart, axes, status bar";
}

bool AllDigits(const client::CommandRow& r) {
  for (const std::string& k : r.keys) {
    if (k.size() != 1 || k[0] < '0' || k[0] > '9') return false;
  }
  return !r.keys.empty();
}

}  // namespace

std::string Reference() {
  std::string out;
  out += "| Key | Over | What it does | Menu | Status bar |\n";
  out += "|---|---|---|---|---|\n";
  for (const client::CommandRow& r : client::CommandTable()) {
    if (r.keys.empty()) continue;
    if (AllDigits(r)) {
      // One line per digit, with the time frame it selects.
      for (const std::string& k : r.keys) {
        for (const client::TimeframeChoice& t : client::TimeframeChoices()) {
          if (t.key != k[0]) continue;
          out += "| " + KeyName(k) + " | " + Where(r) + " | time frame " + Trim(t.text) +
                 " | TIMEFRAME | |\n";
        }
      }
      continue;
    }
    std::string keys;
    for (const std::string& k : r.keys) keys += (keys.empty() ? "" : " or ") + KeyName(k);
    out += "| " + keys + " | " + Where(r) + " | " + r.about + " | " + MenuName(r) + " | " +
           (r.status != nullptr ? r.status : "") + " |\n";
  }
  out += "\n" + client::TimeframeKeysNote() + "\n\n";
  out += "| Mouse | Over | What it does |\n";
  out += "|---|---|---|\n";
  for (const client::MouseAction& m : client::MouseActions()) {
    out += std::string("| ") + m.gesture + " | " + m.where + " | " + m.about + " |\n";
  }
  return out;
}

namespace {

struct Span {
  size_t from;  // just after the begin mark's line
  size_t to;    // at the end mark
};

std::optional<Span> Find(const std::string& readme) {
  const size_t begin = readme.find(kBegin);
  if (begin == std::string::npos) return std::nullopt;
  const size_t from = readme.find('\n', begin);
  if (from == std::string::npos) return std::nullopt;
  const size_t to = readme.find(kEnd, from);
  if (to == std::string::npos) return std::nullopt;
  return Span{from + 1, to};
}

}  // namespace

std::optional<std::string> Block(const std::string& readme) {
  const auto s = Find(readme);
  if (!s) return std::nullopt;
  return readme.substr(s->from, s->to - s->from);
}

std::optional<std::string> WithReference(const std::string& readme) {
  const auto s = Find(readme);
  if (!s) return std::nullopt;
  return readme.substr(0, s->from) + Reference() + readme.substr(s->to);
}

}  // namespace keytable

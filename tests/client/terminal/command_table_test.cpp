// The command table: every hot key and every numbered command has its row, the menu's and the
// help block's key hints name the row's own keys, and a switch read through its row turns on
// by its key as by a click on its identifier.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/passet/passet.h"
#include "client/terminal/command_table.h"
#include "client_fixture.h"

namespace clienttest {
namespace {

using client::Command;
using client::CommandRow;
using client::CommandTable;
using client::KeyRow;

constexpr int kNone = -1;  // a key that runs no numbered command

// The hot keys and what each runs, as the keyboard reference gives them.
struct KeyCase {
  const char* key;
  int command;
  bool everywhere;
};
constexpr KeyCase kKeys[] = {
    {"SPACE", kNone, false}, {"A", 1, false},          {"T", 0, false},
    {"H", 2, false},         {"S", 3, false},          {"L", 19, false},
    {"Q", 4, false},         {"V", 5, false},          {"F", 11, false},
    {"CTRL_F", 15, false},   {"P", 24, false},         {"I", 35, false},
    {"CTRL_R", 7, false},    {"CTRL_E", 8, false},     {"F1", 42, false},
    {"CTRL_F1", 43, false},  {"F2", 45, false},        {"CTRL_F2", 46, false},
    {"F3", 48, false},       {"CTRL_F3", 50, false},   {"F4", 52, false},
    {"F5", kNone, false},    {"F6", kNone, false},     {"LEFT", kNone, false},
    {"RIGHT", kNone, false}, {"1", kNone, false},      {"2", kNone, false},
    {"3", kNone, false},     {"4", kNone, false},      {"5", kNone, false},
    {"6", kNone, false},     {"7", kNone, false},      {"8", kNone, false},
    {"9", kNone, false},     {"0", kNone, false},      {"=", kNone, false},
    {"+", kNone, false},     {"-", kNone, false},      {"_", kNone, false},
    {"R", kNone, false},     {"D", kNone, false},      {"C", kNone, false},
    {"CTRL_D", 6, false},    {"Z", kNone, false},      {"X", kNone, false},
    {"CTRL_Z", 23, false},   {"CTRL_X", kNone, false}, {"E", kNone, false},
    {"M", kNone, true},      {"TAB", kNone, true},     {"ESC", kNone, true},
};

TEST(CommandTableTest, EveryHotKeyHasItsRowAndNoOther) {
  std::set<std::string> listed;
  for (const KeyCase& k : kKeys) {
    SCOPED_TRACE(k.key);
    listed.insert(k.key);
    const CommandRow* row = KeyRow(k.key, true);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->run, nullptr);
    if (k.command == kNone) {
      EXPECT_FALSE(row->command.has_value());
    } else {
      ASSERT_TRUE(row->command.has_value());
      EXPECT_EQ(static_cast<int>(*row->command), k.command);
    }
    // Over the menu and the loading view only the menu keys act.
    EXPECT_EQ(KeyRow(k.key, false) != nullptr, k.everywhere);
  }
  // No row has a key beyond these, and no key is in two rows.
  std::map<std::string, int> rowsOfKey;
  for (const CommandRow& r : CommandTable()) {
    for (const std::string& key : r.keys) ++rowsOfKey[key];
  }
  for (const auto& [key, n] : rowsOfKey) {
    EXPECT_TRUE(listed.count(key)) << key << " is in the table but no hot key";
    EXPECT_EQ(n, 1) << key;
  }
  EXPECT_EQ(rowsOfKey.size(), listed.size());
  EXPECT_EQ(KeyRow("CTRL_T", true), nullptr);
  EXPECT_EQ(KeyRow("t", true), nullptr) << "keys are matched upper case";
}

TEST(CommandTableTest, EveryNumberHasOneRowThatRuns) {
  for (uint32_t n = 0; n <= 61; ++n) {
    SCOPED_TRACE(n);
    const CommandRow* row = client::CommandRowOf(n);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->run, nullptr);
    int rows = 0;
    for (const CommandRow& r : CommandTable())
      rows += r.command && static_cast<uint32_t>(*r.command) == n;
    EXPECT_EQ(rows, 1);
  }
  EXPECT_EQ(client::CommandRowOf(62), nullptr);
  EXPECT_EQ(client::CommandRowOf(4'294'967'295u), nullptr);
}

// "^D" in a menu text is the key CTRL_D.
std::string KeyOfHint(std::string hint) {
  while (!hint.empty() && hint.front() == ' ') hint.erase(0, 1);
  while (!hint.empty() && hint.back() == ' ') hint.pop_back();
  if (!hint.empty() && hint.front() == '^') return "CTRL_" + hint.substr(1);
  return hint;
}

bool HasKey(const CommandRow& r, const std::string& key) {
  for (const std::string& k : r.keys) {
    if (k == key) return true;
  }
  return false;
}

TEST(CommandTableTest, MenuAndHelpHintsNameTheRowsKeys) {
  int toggles = 0;
  for (const CommandRow& r : CommandTable()) {
    if (r.column == client::MenuColumn::None) continue;
    ++toggles;
    SCOPED_TRACE(r.menu);
    ASSERT_NE(r.menu, nullptr);
    ASSERT_NE(r.on, nullptr) << "a toggle shows whether it is on";
    const std::string text = r.menu;
    const size_t bar = text.find('|');
    if (bar == std::string::npos) continue;  // "SmartZone Z,X,^Z" names three rows' keys
    EXPECT_TRUE(HasKey(r, KeyOfHint(text.substr(bar + 1))));
  }
  EXPECT_EQ(toggles, 19);

  // Every key a help line names runs a row; the line's own row has the first of them.
  int lines = 0;
  for (const CommandRow& r : CommandTable()) {
    if (r.help == nullptr) continue;
    ++lines;
    const std::string text = r.help;
    SCOPED_TRACE(text);
    EXPECT_EQ(text.size(), 33u);
    std::string keys = text.substr(text.find('|') + 1);
    std::vector<std::string> named;
    for (size_t at = 0; at != std::string::npos;) {
      const size_t comma = keys.find(',', at);
      named.push_back(KeyOfHint(keys.substr(at, comma == std::string::npos ? comma : comma - at)));
      at = comma == std::string::npos ? comma : comma + 1;
    }
    ASSERT_FALSE(named.empty());
    EXPECT_TRUE(HasKey(r, named.front()));
    for (const std::string& k : named) EXPECT_NE(KeyRow(k, true), nullptr) << k;
  }
  EXPECT_EQ(lines, 8);

  // The digit keys are the ones the time frames name after "|", each once.
  std::set<std::string> digits;
  for (const client::TimeframeChoice& t : client::TimeframeChoices()) {
    const std::string text = client::TimeframeMenuText(t);
    EXPECT_EQ(text.size(), 10u) << text;
    if (t.key == ' ') continue;
    EXPECT_TRUE(digits.insert(std::string(1, t.key)).second) << t.key;
    EXPECT_EQ(KeyRow(std::string(1, t.key), true), KeyRow("1", true));
  }
  EXPECT_EQ(digits.size(), 10u);
}

class CommandTableClient : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    prefs_.Load(market::NewStock("BINANCE_SP_BTC_USDT"));
    Make("");
  }
  bool On(const CommandRow& r) {
    return r.on(client::SwitchesOf(*c_->p, &prefs_, c_->tools, c_->indicators));
  }
  void Key(const std::string& key) { c_->UpdateEvent(KeyDownEvent(key, client::kChartViewName)); }
  void Click(Command c) {
    c_->UpdateEvent(ClickEvent(client::CommandID(c), client::kStatusViewName));
  }
};

// From off, one press of a switch's key turns it on, and so does one click on its identifier
// (a cycle goes off, on, on with series); the state is read through the row.
TEST_F(CommandTableClient, SwitchesTurnOnByTheirKeyAndByTheirClick) {
  int checked = 0;
  for (const CommandRow& r : CommandTable()) {
    if (r.on == nullptr || r.keys.empty() || !r.command) continue;
    ++checked;
    SCOPED_TRACE(r.keys.front());
    for (bool byKey : {true, false}) {
      for (int i = 0; i < 3 && On(r); ++i) Key(r.keys.front());
      ASSERT_FALSE(On(r));
      if (byKey) {
        Key(r.keys.front());
      } else {
        Click(*r.command);
      }
      EXPECT_TRUE(On(r)) << (byKey ? "by its key" : "by a click");
    }
  }
  EXPECT_EQ(checked, 22);
}

}  // namespace
}  // namespace clienttest

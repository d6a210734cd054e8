/*
 * Tests market::Stock, a value of four string fields. NewStock splits text at underscores, String
 * joins the fields back with underscores, and the other methods give type names, a description,
 * field-by-field equality, emptiness and a check for use in file paths. The cases show that
 * parsing and printing are not exact inverses: extra parts are dropped, missing parts become
 * empty, and two different stocks can print the same text.
 */
#include "core/market/stock.h"

#include <gtest/gtest.h>

#include <string>

namespace market {
namespace {

TEST(Stock, NewStockSplitsAtEveryUnderscore) {
  struct Case {
    std::string text;
    Stock want;
    std::string text_form;
  };
  // Only the first four parts are kept, and anything after the fourth separator is dropped.
  // Missing parts are empty, an embedded NUL stays inside its field, and in every row String
  // writes exactly three underscores.
  const Case cases[] = {
      {"INDEXCME_SP_BTC_USD", {"INDEXCME", "SP", "BTC", "USD"}, "INDEXCME_SP_BTC_USD"},
      {"INDEXCME_SP_BTC", {"INDEXCME", "SP", "BTC", ""}, "INDEXCME_SP_BTC_"},
      {"", {"", "", "", ""}, "___"},
      {"MOEX", {"MOEX", "", "", ""}, "MOEX___"},
      {"A_B_C_D_E_F", {"A", "B", "C", "D"}, "A_B_C_D"},
      {"__X_", {"", "", "X", ""}, "__X_"},
      {"A__C_D", {"A", "", "C", "D"}, "A__C_D"},
      {"A_B_C_D_", {"A", "B", "C", "D"}, "A_B_C_D"},
      {std::string("A\0B_SP", 6),
       {std::string("A\0B", 3), "SP", "", ""},
       std::string("A\0B_SP__", 8)},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    const Stock s = NewStock(tc.text);
    EXPECT_EQ(s.E, tc.want.E);
    EXPECT_EQ(s.T, tc.want.T);
    EXPECT_EQ(s.B, tc.want.B);
    EXPECT_EQ(s.Q, tc.want.Q);
    EXPECT_EQ(s.String(), tc.text_form);
  }
}

TEST(Stock, TypeNamesAndDescription) {
  struct Case {
    std::string type;
    std::string tstring;
    std::string description;
  };
  // Only the four exact uppercase codes have names. Lowercase, empty or longer text gives an empty
  // name, which leaves a double space in the description. The description is the first field, the
  // type name, then the last two fields joined by a slash.
  const Case cases[] = {
      {"SP", "SPOT", "INDEXCME SPOT BTC/USD"},
      {"FU", "FUTURE", "INDEXCME FUTURE BTC/USD"},
      {"IF", "INV.FUT", "INDEXCME INV.FUT BTC/USD"},
      {"SH", "SHARES", "INDEXCME SHARES BTC/USD"},
      {"sp", "", "INDEXCME  BTC/USD"},
      {"", "", "INDEXCME  BTC/USD"},
      {"SPOT", "", "INDEXCME  BTC/USD"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.type);
    const Stock s{"INDEXCME", tc.type, "BTC", "USD"};
    EXPECT_EQ(s.TString(), tc.tstring);
    EXPECT_EQ(s.DescriptionName(), tc.description);
  }
  const Stock s{"MOEX", "SH", "SBER", "RUB"};
  EXPECT_EQ(s.EString(), "MOEX");
  EXPECT_EQ(s.BString(), "SBER");
  EXPECT_EQ(s.QString(), "RUB");
}

// Comparison is exact and case-sensitive for each field, which is stricter than comparing String()
// as the last pair shows.
TEST(Stock, EqualComparesAllFourFields) {
  const Stock base{"INDEXCME", "SP", "BTC", "USD"};
  EXPECT_TRUE(base.Equal(Stock{"INDEXCME", "SP", "BTC", "USD"}));
  EXPECT_FALSE(base.Equal(Stock{"indexcme", "SP", "BTC", "USD"}));
  EXPECT_FALSE(base.Equal(Stock{"INDEXCME", "FU", "BTC", "USD"}));
  EXPECT_FALSE(base.Equal(Stock{"INDEXCME", "SP", "ETH", "USD"}));
  EXPECT_FALSE(base.Equal(Stock{"INDEXCME", "SP", "BTC", "USDT"}));
  // Same text form, different fields.
  const Stock a{"A_B", "C", "D", "E"};
  const Stock b{"A", "B_C", "D", "E"};
  EXPECT_EQ(a.String(), b.String());
  EXPECT_FALSE(a.Equal(b));
}

// A stock is empty only when all four fields are empty. "___" parses to four empty fields, while
// one nonempty field, even the last, makes it non-empty.
TEST(Stock, IsEmpty) {
  EXPECT_TRUE(Stock{}.IsEmpty());
  EXPECT_TRUE(NewStock("").IsEmpty());
  EXPECT_TRUE(NewStock("___").IsEmpty());
  EXPECT_FALSE(NewStock("INDEXCME").IsEmpty());
  EXPECT_FALSE((Stock{"", "", "", "USD"}).IsEmpty());
}

TEST(Stock, SafeForPaths) {
  struct Case {
    const char* name;
    Stock s;
    bool safe;
  };
  // A stock is unfit for paths if any field holds a slash or backslash, is exactly "." or "..", or
  // contains a control character such as NUL, tab, newline, escape or DEL. Dots inside longer
  // text, spaces, punctuation, non-ASCII letters and an all-empty stock all pass.
  const Case cases[] = {
      {"normal", {"INDEXCME", "SP", "BTC", "USD"}, true},
      {"empty", {"", "", "", ""}, true},
      {"dots inside", {"A.B", "SP", "..X", "Y.."}, true},
      {"utf8", {"МОСБИРЖА", "SH", "СБЕР", "RUB"}, true},
      {"blank and punctuation", {"NEW YORK", "SP", "BTC-PERP", "USD:1"}, true},
      {"slash", {"INDEXCME", "SP", "BTC/USD", "USD"}, false},
      {"leading slash", {"/etc", "SP", "BTC", "USD"}, false},
      {"backslash", {"INDEXCME", "SP", "BTC", "U\\SD"}, false},
      {"dot", {"INDEXCME", "SP", ".", "USD"}, false},
      {"dot dot", {"..", "SP", "BTC", "USD"}, false},
      {"dot dot last", {"INDEXCME", "SP", "BTC", ".."}, false},
      {"nul", {"INDEX", std::string("S\0P", 3), "BTC", "USD"}, false},
      {"newline", {"INDEXCME", "SP", "BTC\n", "USD"}, false},
      {"tab", {"INDEXCME", "\t", "BTC", "USD"}, false},
      {"escape", {"INDEX\x1b[31m", "SP", "BTC", "USD"}, false},
      {"delete", {"INDEXCME", "SP", "BTC\x7f", "USD"}, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(tc.s.SafeForPaths(), tc.safe);
  }
}

}  // namespace
}  // namespace market

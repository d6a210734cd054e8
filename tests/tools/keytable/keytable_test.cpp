// The README's key reference is the one the command table writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/keytable/key_table.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KeyTableTest, ReadmeShowsTheCommandTablesKeys) {
  const std::string readme = ReadFile(std::string(QUILMON_SOURCE_DIR) + "/README.md");
  const auto block = keytable::Block(readme);
  ASSERT_TRUE(block.has_value()) << "README.md lacks the marks " << keytable::kBegin << " and "
                                 << keytable::kEnd;
  EXPECT_EQ(*block, keytable::Reference())
      << "README.md's key table differs from the command table; rewrite it with\n"
         "  <build>/tools/keytable/keytable --write README.md";
}

TEST(KeyTableTest, WritingPutsTheReferenceBetweenTheMarksOnly) {
  const std::string before =
      std::string("intro\n") + keytable::kBegin + "\nold rows\n" + keytable::kEnd + "\nafter\n";
  const auto written = keytable::WithReference(before);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, std::string("intro\n") + keytable::kBegin + "\n" + keytable::Reference() +
                          keytable::kEnd + "\nafter\n");
  EXPECT_EQ(keytable::Block(*written), keytable::Reference());
  EXPECT_FALSE(keytable::WithReference("no marks\n").has_value());
  EXPECT_FALSE(keytable::Block(std::string(keytable::kBegin) + "\nrows\n").has_value());
}

}  // namespace

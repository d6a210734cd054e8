// Prints the README's key reference, or writes it into a README between its marks.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/keytable/key_table.h"

// With no arguments, prints the reference tables to standard output; with "--write" and a path,
// reads that file in binary mode, puts the reference between its marks, and overwrites the file.
// Exits with 2 on wrong arguments, and with 1 when the file cannot be read or lacks a mark.
int main(int argc, char** argv) {
  if (argc == 1) {
    std::cout << keytable::Reference();
    return 0;
  }
  if (argc != 3 || std::string(argv[1]) != "--write") {
    std::cerr << "usage: keytable [--write README.md]\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 1;
  }
  const auto out = keytable::WithReference(text.str());
  if (!out) {
    std::cerr << argv[2] << " lacks the marks " << keytable::kBegin << " and " << keytable::kEnd
              << "\n";
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary | std::ios::trunc) << *out;
  return 0;
}

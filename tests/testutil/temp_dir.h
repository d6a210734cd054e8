#pragma once
// A fresh folder under the system's temporary folder, removed with its contents when the
// object goes away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testutil {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quilmon-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a temporary folder from " << tmpl;
      return;
    }
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // A name inside the folder.
  std::string Join(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return Join(name); }

 private:
  std::string path_;
};

}  // namespace testutil

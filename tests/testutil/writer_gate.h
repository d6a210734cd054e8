#pragma once
// Keeps the background file writer busy until Open, so that a test can see what a call left
// waiting for it. The writer holds one write of `path` and stops in its report.
#include <future>
#include <memory>
#include <string>

#include "modules/files/writer.h"

namespace testutil {

class WriterGate {
 public:
  explicit WriterGate(const std::string& path) {
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> inside = reached->get_future();
    std::shared_future<void> open = open_.get_future().share();
    files::WriteLater(path, std::string_view("gate"), [reached, open](const ext::Error&) {
      reached->set_value();
      open.wait();
    });
    inside.wait();
  }
  ~WriterGate() {
    Open();
    files::FlushWrites();
  }
  WriterGate(const WriterGate&) = delete;
  WriterGate& operator=(const WriterGate&) = delete;

  void Open() {
    if (opened_) return;
    opened_ = true;
    open_.set_value();
  }

 private:
  std::promise<void> open_;
  bool opened_ = false;
};

}  // namespace testutil

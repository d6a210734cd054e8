#pragma once
// Error values in the style the whole program uses: an operation that can fail returns an
// Error next to its result; an empty Error means success. The message carries the cause,
// wrapped ("outer: inner") where a caller adds context. Neither an Error nor a Result may be
// dropped unread; where a failure is meant to be ignored, the caller says so with a void cast.
#include <string>
#include <utility>

namespace ext {

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string message) : msg_(std::move(message)), set_(true) {}

  // True when this is an error (not success).
  explicit operator bool() const { return set_; }
  bool ok() const { return !set_; }
  const std::string& message() const { return msg_; }

  // "context: message", keeping the cause readable in one line.
  Error wrap(const std::string& context) const {
    return set_ ? Error(context + ": " + msg_) : Error();
  }

 private:
  std::string msg_;
  bool set_ = false;
};

inline Error NewError(std::string message) { return Error(std::move(message)); }

// A value and an error, for operations whose result is meaningful only without error
// (or, where the operation says so, is the partial result before the error).
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error err;
};

}  // namespace ext

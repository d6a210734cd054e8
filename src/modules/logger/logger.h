#pragma once
// Nine process-wide levelled loggers writing one line per call to standard output:
//   "<dd/mm/yyyy hh:mm:ss> <tag>[<file>:<line>: ]<operands joined by one blank>\n"
// Operands may be texts, characters, booleans, integers, enums, floating-point numbers and
// ext::Error values (their message). Each line reaches the output in a single write, so
// lines from different threads never mix. Panic aborts and Fatal exits with status 1 after
// writing.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "modules/ext/error.h"

namespace logger {

enum class Level : uint8_t { kDebug, kLogs, kInfo, kConn, kDcnt, kWarn, kError, kPanic, kFatal };

// The exact tag of a level, e.g. "🔵[LOGS]  ".
std::string_view Tag(Level level);

// Sends the lines to fd instead of standard output; returns the previous fd. For tests.
int SetOutputForTesting(int fd);

namespace detail {

void AppendText(std::string& out, std::string_view v);
void AppendCString(std::string& out, const char* v);
void AppendBool(std::string& out, bool v);
void AppendSigned(std::string& out, long long v);
void AppendUnsigned(std::string& out, unsigned long long v);
void AppendFloat(std::string& out, float v);
void AppendDouble(std::string& out, double v);
void AppendError(std::string& out, const ext::Error& e);

// Where a logger was called. Filled by __builtin_FILE/__builtin_LINE default arguments, which
// give the caller's position like std::source_location and also work with clang 14, whose
// libstdc++ <source_location> is unusable.
struct Position {
  const char* file;
  unsigned line;
};

template <class>
inline constexpr bool kUnsupported = false;

template <class T>
void Append(std::string& out, const T& v) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    AppendBool(out, v);
  } else if constexpr (std::is_same_v<D, char>) {
    out.push_back(v);
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    AppendSigned(out, static_cast<long long>(v));
  } else if constexpr (std::is_integral_v<D>) {
    AppendUnsigned(out, static_cast<unsigned long long>(v));
  } else if constexpr (std::is_enum_v<D>) {
    Append(out, static_cast<std::underlying_type_t<D>>(v));
  } else if constexpr (std::is_same_v<D, float>) {
    AppendFloat(out, v);
  } else if constexpr (std::is_floating_point_v<D>) {
    AppendDouble(out, static_cast<double>(v));
  } else if constexpr (std::is_base_of_v<ext::Error, D>) {
    AppendError(out, v);
  } else if constexpr (std::is_same_v<std::decay_t<D>, const char*> ||
                       std::is_same_v<std::decay_t<D>, char*>) {
    AppendCString(out, v);
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    AppendText(out, std::string_view(v));
  } else {
    static_assert(kUnsupported<D>, "logger: this operand kind has no text form");
  }
}

// The operands joined by one blank, then a newline.
template <class... A>
std::string Join(const A&... operands) {
  std::string out;
  bool first = true;
  ((first ? void() : out.push_back(' '), first = false, Append(out, operands)), ...);
  out.push_back('\n');
  return out;
}

// The first operand of a position-writing logger, already in text form, together with the
// caller's position (taken where the conversion happens: the call site).
class FirstOperand {
 public:
  template <class T>
  FirstOperand(const T& v,  // NOLINT: implicit by design
               const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
      : where_{file, line} {
    Append(text_, v);
  }
  const std::string& text() const { return text_; }
  const Position& where() const { return where_; }

 private:
  std::string text_;
  Position where_;
};

template <class... R>
std::string JoinAfter(const FirstOperand& first, const R&... rest) {
  std::string out = first.text();
  ((out.push_back(' '), Append(out, rest)), ...);
  out.push_back('\n');
  return out;
}

// Writes time text, tag, position (when where is set) and message in one write.
void Write(Level level, const Position* where, const std::string& message);
[[noreturn]] void WriteAndPanic(const Position& where, const std::string& message);
[[noreturn]] void WriteAndExit(const Position& where, const std::string& message);

}  // namespace detail

// ---- loggers without the caller's position ----

template <class... A>
void Logs(const A&... operands) {
  detail::Write(Level::kLogs, nullptr, detail::Join(operands...));
}
template <class... A>
void Info(const A&... operands) {
  detail::Write(Level::kInfo, nullptr, detail::Join(operands...));
}
template <class... A>
void Conn(const A&... operands) {
  detail::Write(Level::kConn, nullptr, detail::Join(operands...));
}
template <class... A>
void Dcnt(const A&... operands) {
  detail::Write(Level::kDcnt, nullptr, detail::Join(operands...));
}
template <class... A>
void Warn(const A&... operands) {
  detail::Write(Level::kWarn, nullptr, detail::Join(operands...));
}
template <class... A>
void Error(const A&... operands) {
  detail::Write(Level::kError, nullptr, detail::Join(operands...));
}

// ---- loggers with the caller's position ("file.cpp:42: ") ----

// (An aggregate parameter, so that no operand list can select these no-operand forms.)
inline void Debug(detail::Position where = {__builtin_FILE(), __builtin_LINE()}) {
  detail::Write(Level::kDebug, &where, "\n");
}
template <class... R>
void Debug(detail::FirstOperand first, const R&... rest) {
  detail::Write(Level::kDebug, &first.where(), detail::JoinAfter(first, rest...));
}

// Writes the line, then stops the program abnormally (abort) with the message as reason.
[[noreturn]] inline void Panic(detail::Position where = {__builtin_FILE(), __builtin_LINE()}) {
  detail::WriteAndPanic(where, "\n");
}
template <class... R>
[[noreturn]] void Panic(detail::FirstOperand first, const R&... rest) {
  detail::WriteAndPanic(first.where(), detail::JoinAfter(first, rest...));
}

// Writes the line, then ends the process at once with exit status 1.
[[noreturn]] inline void Fatal(detail::Position where = {__builtin_FILE(), __builtin_LINE()}) {
  detail::WriteAndExit(where, "\n");
}
template <class... R>
[[noreturn]] void Fatal(detail::FirstOperand first, const R&... rest) {
  detail::WriteAndExit(first.where(), detail::JoinAfter(first, rest...));
}

}  // namespace logger

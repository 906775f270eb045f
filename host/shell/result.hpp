#pragma once
// Errors as values at the command boundary: a command answers its result or
// a user-readable message with a stable code the page can act on.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace shell {

// What kind of failure it was. The page branches on the code, never on the
// words of the message, so messages may change freely; the codes may not.
enum class ErrorCode {
  Failed,          // "failed": anything without a kind of its own
  Exists,          // "exists": the name is taken
  NotFound,        // "not_found": what the call names is not there
  Cancelled,       // "cancelled": ended on request (or the window closing)
  TooLarge,        // "too_large": over a size limit
  NotSupported,    // "not_supported": not possible in this installation or mode
  InvalidRequest,  // "bad_request": unknown command, wrong arguments, malformed call
};

// The code as it crosses the bridge.
std::string_view code_name(ErrorCode code);

struct Error {
  std::string message;
  ErrorCode code = ErrorCode::Failed;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }
inline Error fail(ErrorCode code, std::string message) { return Error{std::move(message), code}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::move(value)) {}
  Result(Error error) : data_(std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(data_).message; }
  ErrorCode code() const { return std::get<1>(data_).code; }
  Error take_error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  ErrorCode code() const { return error_.code; }
  Error take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

// Replaces each "{}" in order with the given values.
std::string format_message(std::string_view tmpl, std::initializer_list<std::string_view> values);

}  // namespace shell

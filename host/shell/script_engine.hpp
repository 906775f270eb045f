#pragma once
// A JavaScript engine without a window, for the bundled rendering core on the
// command line. Strings in, strings out: everything that crosses is JSON text.
// Used from one thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "result.hpp"

namespace shell::script {

class Engine {
 public:
  virtual ~Engine() = default;
  // A global function of one string argument answering a string.
  using Native = std::function<std::string(std::string_view)>;
  virtual void define(const std::string& name, Native fn) = 0;
  // Runs a classic script; a thrown exception is the error.
  virtual Result<void> evaluate(std::string_view source, const std::string& url) = 0;
  // Calls the global function `name` with one string; its answer as text.
  virtual Result<std::string> call(const std::string& name, std::string_view argument) = 0;
};

// The platform's engine (JavaScriptCore on Linux).
std::unique_ptr<Engine> make_engine();

}  // namespace shell::script

#pragma once
// The platform credential store (Secret Service on Linux). One item per
// setting key under one service name.
#include <memory>
#include <optional>
#include <string>

#include "result.hpp"

namespace shell {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::optional<std::string>> lookup(const std::string& account) = 0;
  virtual Result<void> store(const std::string& account, const std::string& secret) = 0;
  // A missing item is no error.
  virtual Result<void> clear(const std::string& account) = 0;
  // Opens the connection to the store ahead of the first call (the first
  // call otherwise pays for it). May block: the timed store runs it on its
  // own thread, so the application's caller never waits.
  virtual void warm_up() {}
};

// Implemented by the platform backend.
std::unique_ptr<SecretStore> make_secret_store(const std::string& service);

}  // namespace shell

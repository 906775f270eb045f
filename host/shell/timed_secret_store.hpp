#pragma once
// A credential store whose calls never block the caller beyond a time limit.
// The store itself runs on its own thread: a Secret Service that does not
// answer (no session bus, a hung keyring) costs a caller at most the limit,
// and while one call is still stuck every later call fails at once.
#include <chrono>
#include <memory>

#include "secret_store.hpp"

namespace shell {

inline constexpr const char* kSecretTimeout = "凭据服务没有及时响应";

class TimedSecretStore final : public SecretStore {
 public:
  TimedSecretStore(std::unique_ptr<SecretStore> inner, std::chrono::milliseconds limit);
  ~TimedSecretStore() override;
  TimedSecretStore(const TimedSecretStore&) = delete;
  TimedSecretStore& operator=(const TimedSecretStore&) = delete;

  Result<std::optional<std::string>> lookup(const std::string& account) override;
  Result<void> store(const std::string& account, const std::string& secret) override;
  Result<void> clear(const std::string& account) override;
  // Queued on the store's thread; later calls wait behind it within their limit.
  void warm_up() override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::chrono::milliseconds limit_;
};

// The time limit for credential-store calls: PELL_SECRET_TIMEOUT_MS when set
// (1 to 600000), else ten seconds.
std::chrono::milliseconds secret_time_limit();

}  // namespace shell

// Secret Service (gnome-keyring, KWallet) through libsecret.
#include <libsecret/secret.h>

#include "../secret_store.hpp"
#include "../timed_secret_store.hpp"

namespace shell {
namespace {

// Built once and shared by every call. Items carry service and account attributes, and
// SECRET_SCHEMA_DONT_MATCH_NAME matches them by those attributes alone, not by schema name. The
// entry with a null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {PELL_APP_ID ".Setting",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Frees the GError it is given and returns its message, or a fixed text when there is no error or
// message.
std::string take_message(GError* error) {
  std::string message = error && error->message ? error->message : "未知错误";
  if (error) g_error_free(error);
  return message;
}

// Each secret is keyed by the pair of service_ and account, so one store instance serves every
// account under a single service.
class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::string service) : service_(std::move(service)) {}

  Result<std::optional<std::string>> lookup(const std::string& account) override {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                                               account.c_str(), nullptr);
    // A service failure is an error, while a missing item is reported as nullopt.
    if (error) return fail(take_message(error));
    if (!value) return std::optional<std::string>();
    std::string out = value;
    // Copies the password out before freeing libsecret's buffer with its own free function.
    secret_password_free(value);
    return std::optional<std::string>(std::move(out));
  }

  Result<void> store(const std::string& account, const std::string& secret) override {
    // The store takes C strings: a NUL byte would cut the secret short while
    // reporting success.
    if (secret.find('\0') != std::string::npos) return fail("凭据里不能有 NUL 字符");
    GError* error = nullptr;
    // Label shown in keyring tools: service "app" with account "bob" gives "app bob".
    std::string label = service_ + " " + account;
    gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                                   "service", service_.c_str(), "account", account.c_str(), nullptr);
    // Both the return value and the GError are checked, and a failure without an error gets the
    // fixed fallback message.
    if (!ok || error) return fail(take_message(error));
    return {};
  }

  // Clearing an account that has no stored item sets no error, so it succeeds like a real removal.
  Result<void> clear(const std::string& account) override {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account", account.c_str(),
                               nullptr);
    if (error) return fail(take_message(error));
    return {};
  }

  // libsecret keeps the service it opens (with its session) for every later call.
  void warm_up() override {
    // Failure is ignored here; a later lookup, store or clear reports any problem itself.
    if (SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr))
      g_object_unref(service);
  }

 private:
  std::string service_;
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_store(const std::string& service) {
  // Callers get the libsecret store wrapped in TimedSecretStore, with the limit from
  // secret_time_limit.
  return std::make_unique<TimedSecretStore>(std::make_unique<LibsecretStore>(service), secret_time_limit());
}

}  // namespace shell

// The JSON-lines bridge against hostile or odd input and a credential store
// that never answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "shell/json.hpp"
#include "support/bridge_child.hpp"
#include "support/temp_dir.hpp"

using shell::Json;
using test_support::BridgeChild;
using test_support::TempDir;

namespace {

// Points the child's XDG config home at the test's fresh temporary directory, so config_load
// starts from an empty map; every test starts from this list and may append to it.
std::vector<std::pair<std::string, std::string>> env_for(const TempDir& home) {
  return {{"XDG_CONFIG_HOME", home.str()}, {"PELL_TEST_HOOKS", ""}};
}

}  // namespace

// A null args value is taken like an empty object: config_load still succeeds and, with a fresh
// home, returns an empty map.
TEST(HeadlessSafety, NullArgumentsMeanNoArguments) {
  TempDir home;
  BridgeChild child(env_for(home));
  child.send(R"({"id":1,"cmd":"config_load","args":null})");
  auto answer = child.read_line();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(), R"({"id":1,"ok":true,"value":{}})");
}

// The 100000 nested brackets go far past the 512-level limit, so the first answer is a bad_request
// with a null id. The second line is still served, and closing stdin lets the child exit with
// status 0.
TEST(HeadlessSafety, AnOverDeepLineIsAnsweredAndTheNextLineServed) {
  TempDir home;
  BridgeChild child(env_for(home));
  std::string deep = R"({"id":1,"cmd":"prefs_write","args":{"dir":"/x","prefs":)";
  deep += std::string(100000, '[') + std::string(100000, ']') + "}}";
  child.send(deep);
  child.send(R"({"id":2,"cmd":"config_load","args":{}})");
  child.close_input();
  auto first = child.read_line();
  auto second = child.read_line();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->dump(),
            R"({"id":null,"ok":false,"error":"请求的 JSON 嵌套太深，超过 512 层","code":"bad_request"})");
  EXPECT_EQ(second->dump(), R"({"id":2,"ok":true,"value":{}})");
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The listener is bound and listening but never accepts or replies, so any secret-service call
// over this bus can only end when the 300 ms limit set below runs out.
TEST(HeadlessSafety, ASecretServiceThatNeverAnswersCostsOnlyTheTimeLimit) {
  TempDir home, bus;
  // A session bus address whose socket takes connections but never answers.
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string socket_path = (bus / "bus").string();
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 16), 0);

  auto env = env_for(home);
  env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket_path});
  env.push_back({"PELL_SECRET_TIMEOUT_MS", "300"});
  BridgeChild child(env);
  // The wechat key goes through the credential store and fails once the limit passes. The plain
  // ui.appearance key is written without it, and the later load lists only that key.
  child.send(R"({"id":1,"cmd":"config_write","args":{"key":"wechat","value":"{\"appid\":\"wx\"}"}})");
  child.send(R"({"id":2,"cmd":"config_write","args":{"key":"ui.appearance","value":"dark"}})");
  child.send(R"({"id":3,"cmd":"config_load","args":{}})");
  child.close_input();
  auto first = child.read_line();
  auto second = child.read_line();
  auto third = child.read_line();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->dump(), R"({"id":1,"ok":false,"error":"存不了设置：凭据服务没有及时响应","code":"failed"})");
  EXPECT_EQ(second->dump(), R"({"id":2,"ok":true,"value":null})");
  EXPECT_EQ(third->dump(), R"({"id":3,"ok":true,"value":{"ui.appearance":"dark"}})");
  // Exit status 0 shows the hung bus did not keep the child alive after its input closed.
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(listener);
}

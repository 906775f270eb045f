// Drives the real executable's JSON-lines bridge.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "support/temp_dir.hpp"

using shell::Json;

namespace {

// exit_code stays -1 unless the process ended normally. Each output line is parsed into lines.
struct BridgeRun {
  std::vector<Json> lines;
  int exit_code = -1;
};

// Feeds `input` to `pelleditor --bridge` with a fresh configuration home.
BridgeRun run_bridge(const std::string& input, const std::string& config_home, bool hooks = false) {
  test_support::TempDir io;
  auto in_path = io / "in.jsonl";
  auto out_path = io / "out.jsonl";
  test_support::write_text(in_path, input);
  // PELL_TEST_HOOKS is set either to 1 or to an empty value. An empty value leaves the test hooks
  // off, as TestHooksAreAbsentUnlessAskedFor shows.
  std::string cmd = "XDG_CONFIG_HOME='" + config_home + "' " + (hooks ? "PELL_TEST_HOOKS=1 " : "PELL_TEST_HOOKS= ") +
                    "'" + PELL_EXECUTABLE + "' --bridge < '" + in_path.string() + "' > '" + out_path.string() + "'";
  BridgeRun run;
  int status = std::system(cmd.c_str());
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream out(test_support::read_text(out_path));
  std::string line;
  while (std::getline(out, line)) run.lines.push_back(Json::parse(line));
  return run;
}

// Each id comes back exactly as sent, whether a number or a string. A request without args is
// accepted, and a write answers with null.
TEST(HeadlessBridge, AnswersOneJsonLinePerRequest) {
  test_support::TempDir home;
  BridgeRun run = run_bridge(
      "{\"id\":1,\"cmd\":\"config_load\",\"args\":{}}\n"
      "{\"id\":2,\"cmd\":\"config_write\",\"args\":{\"key\":\"ui.appearance\",\"value\":\"dark\"}}\n"
      "{\"id\":\"three\",\"cmd\":\"config_load\"}\n",
      home.str());
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[0].dump(), R"({"id":1,"ok":true,"value":{}})");
  EXPECT_EQ(run.lines[1].dump(), R"({"id":2,"ok":true,"value":null})");
  EXPECT_EQ(run.lines[2].dump(), R"({"id":"three","ok":true,"value":{"ui.appearance":"dark"}})");
}

// Every failure is still a reply with ok false, and the process exits 0. A line that is not JSON
// gets a null id. A dialog command is refused with not_supported, while a bad argument or unknown
// command gets bad_request.
TEST(HeadlessBridge, ErrorsAreAnswersWithTheMessage) {
  test_support::TempDir home;
  BridgeRun run = run_bridge(
      "{\"id\":1,\"cmd\":\"config_write\",\"args\":{\"key\":\"a\"}}\n"
      "{\"id\":2,\"cmd\":\"no_such\",\"args\":{}}\n"
      "not json\n"
      "{\"id\":4,\"cmd\":\"plugin:dialog|open\",\"args\":{}}\n",
      home.str());
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 4u);
  for (const auto& line : run.lines) EXPECT_EQ(line["ok"], false) << line.dump();
  EXPECT_NE(run.lines[0]["error"].get<std::string>().find("value"), std::string::npos);
  EXPECT_NE(run.lines[1]["error"].get<std::string>().find("no_such"), std::string::npos);
  EXPECT_TRUE(run.lines[2]["id"].is_null());
  EXPECT_EQ(run.lines[2]["error"], "请求必须是带 cmd 的 JSON 对象");
  EXPECT_EQ(run.lines[3]["id"], 4);
  EXPECT_EQ(run.lines[3]["error"], "这个功能需要图形界面，命令行模式下用不了");
  std::vector<std::string> codes;
  for (const auto& line : run.lines) codes.push_back(line["code"].get<std::string>());
  EXPECT_EQ(codes, (std::vector<std::string>{"bad_request", "bad_request", "bad_request", "not_supported"}));
}

// The event line comes before the answer to the request that emitted it.
TEST(HeadlessBridge, EventsArePrintedAsLines) {
  test_support::TempDir home;
  BridgeRun run = run_bridge("{\"id\":1,\"cmd\":\"test_emit\",\"args\":{\"event\":\"x:y\",\"payload\":[\"a\",\"\"]}}\n",
                             home.str(), true);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  // The event is emitted on a worker before the answer is posted back.
  EXPECT_EQ(run.lines[0].dump(), R"({"event":"x:y","payload":["a",""]})");
  EXPECT_EQ(run.lines[1].dump(), R"({"id":1,"ok":true,"value":null})");
}

// Without hooks, test_emit is not a known command and the request fails.
TEST(HeadlessBridge, TestHooksAreAbsentUnlessAskedFor) {
  test_support::TempDir home;
  BridgeRun run = run_bridge("{\"id\":1,\"cmd\":\"test_emit\",\"args\":{\"event\":\"x\",\"payload\":1}}\n", home.str());
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0]["ok"], false);
}

}  // namespace

TEST(HeadlessBridge, EndpointsHaveDefaultsAndEnvironmentOverrides) {
  test_support::TempDir home;
  BridgeRun plain = run_bridge("{\"id\":1,\"cmd\":\"app_endpoints\",\"args\":{}}\n", home.str());
  ASSERT_EQ(plain.lines.size(), 1u);
  EXPECT_EQ(plain.lines[0]["value"]["wechatApiBase"], "https://api.weixin.qq.com");
  EXPECT_EQ(plain.lines[0]["value"]["wechatArticleHost"], "mp.weixin.qq.com");

  ::setenv("PELL_READER_URL", "http://127.0.0.1:9/reader/", 1);
  BridgeRun overridden = run_bridge("{\"id\":1,\"cmd\":\"app_endpoints\",\"args\":{}}\n", home.str());
  ::unsetenv("PELL_READER_URL");
  ASSERT_EQ(overridden.lines.size(), 1u);
  EXPECT_EQ(overridden.lines[0]["value"]["readerUrl"], "http://127.0.0.1:9/reader/");
  EXPECT_EQ(overridden.lines[0]["value"]["wechatApiBase"], "https://api.weixin.qq.com");
}

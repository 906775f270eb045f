/*
 * Drives the command bridge: dispatch looks a name up in a CommandTable, checks every declared
 * argument key against its Kind before any handler runs, runs Thread::Main handlers inside
 * dispatch and Thread::Async ones on the WorkerPool, and hands each Reply back through the Pump.
 * The fixture builds a fresh Bridge per call over shared state and pumps until an answer arrives.
 * Later tests check that the JSON writer, the raw builder, chunked envelope streaming and base64
 * all produce exactly the text the JSON library would.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/base64.hpp"
#include "shell/bridge.hpp"
#include "support/bridge_harness.hpp"

using namespace shell;

namespace {

// Discards every event; these tests only look at replies.
class Events final : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {}
};

// context holds references to states, events and platform, so those members are declared, and
// therefore built, before it.
struct Fixture : ::testing::Test {
  StateRegistry states;
  Events events;
  HeadlessPlatform platform;
  Context context{states, events, platform};
  WorkerPool pool{2};
  test_support::Pump pump;
  CommandTable table;
  int handler_runs = 0;

  // Each call builds its own Bridge over the shared table, so commands added in a test are
  // visible, and the callback only records the reply.
  Reply call(const std::string& name, const Json& args) {
    Bridge bridge(table, context, pool, pump);
    std::optional<Reply> got;
    bridge.dispatch(name, args, [&](Reply r) { got = std::move(r); });
    // Main replies arrive inside dispatch, so the loop does not run; Async replies need pump runs,
    // and a run that returns false after five seconds ends the wait.
    while (!got && pump.run_one(std::chrono::seconds(5))) {
    }
    EXPECT_TRUE(got.has_value());
    // value_or keeps the helper returning even when no reply came, after the expectation above has
    // already failed the test.
    return got.value_or(Reply::failure("no answer"));
  }
};

TEST_F(Fixture, UnknownNameIsRejectedAndLookupIsCaseSensitive) {
  table.add({"vault_load", Thread::Main, {{"dir", Kind::String}}, [&](const Args&, Context&) -> Result<Json> {
               ++handler_runs;
               return Json(nullptr);
             }});
  // A case change and a trailing space must both miss, so lookup does no folding or trimming.
  for (const char* name : {"nope", "Vault_load", "vault_load "}) {
    Reply r = call(name, Json::object({{"dir", "/x"}}));
    EXPECT_FALSE(r.ok) << name;
    // The refusal names the exact requested name.
    EXPECT_NE(r.error.find(name), std::string::npos) << r.error;
  }
  EXPECT_EQ(handler_runs, 0);
}

TEST_F(Fixture, BadArgumentsAreRejectedBeforeTheHandlerRunsNamingCommandAndKey) {
  table.add({"draft_write",
             Thread::Main,
             {{"dir", Kind::String}, {"id", Kind::String}, {"content", Kind::String}, {"baseUpdatedAt", Kind::Number}},
             [&](const Args&, Context&) -> Result<Json> {
               ++handler_runs;
               return Json(nullptr);
             }});
  struct Case {
    Json args;
    std::string key;
  };
  // In order: a missing key, a number for a string, a string for a number, null for a string, and
  // the right value under a snake_case key, which counts as the camelCase key being missing.
  std::vector<Case> cases = {
      {Json::object({{"id", "a.md"}, {"content", ""}, {"baseUpdatedAt", 1}}), "dir"},
      {Json::object({{"dir", 5}, {"id", "a.md"}, {"content", ""}, {"baseUpdatedAt", 1}}), "dir"},
      {Json::object({{"dir", "/w"}, {"id", "a.md"}, {"content", ""}, {"baseUpdatedAt", "1"}}), "baseUpdatedAt"},
      {Json::object({{"dir", "/w"}, {"id", nullptr}, {"content", ""}, {"baseUpdatedAt", 1}}), "id"},
      // snake_case is not the wire form
      {Json::object({{"dir", "/w"}, {"id", "a"}, {"content", ""}, {"base_updated_at", 1}}), "baseUpdatedAt"},
  };
  for (const auto& c : cases) {
    Reply r = call("draft_write", c.args);
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.error.find("draft_write"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.key), std::string::npos) << r.error;
  }
  EXPECT_EQ(handler_runs, 0);
  // 1.5 passes as Number, so that kind accepts non-integers; handler_runs going from 0 to 1 proves
  // only this valid call reached the handler.
  EXPECT_TRUE(
      call("draft_write", Json::object({{"dir", "/w"}, {"id", "a"}, {"content", ""}, {"baseUpdatedAt", 1.5}})).ok);
  EXPECT_EQ(handler_runs, 1);
}

TEST_F(Fixture, NullableAndAnyKindsAcceptNullButStillRequireTheKey) {
  table.add({"agent_run",
             Thread::Main,
             {{"resume", Kind::NullableString}, {"opts", Kind::Object}, {"prefs", Kind::Any}},
             [](const Args& a, Context&) -> Result<Json> { return Json(a.opt_str("resume").value_or("none")); }});
  Reply ok = call("agent_run", Json::object({{"resume", nullptr},
                                             {"opts", Json::object({{"model", nullptr}, {"effort", nullptr}})},
                                             {"prefs", nullptr}}));
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value, "none");
  // Null is accepted as a value, but an absent prefs key is still refused and named.
  Reply missing = call("agent_run", Json::object({{"resume", nullptr}, {"opts", Json::object()}}));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("prefs"), std::string::npos);
}

TEST_F(Fixture, BytesTravelAsBase64TextNeverAsArraysOfNumbers) {
  table.add({"file_save", Thread::Main, {{"data", Kind::Base64}}, [&](const Args& a, Context&) -> Result<Json> {
               ++handler_runs;
               return Json(a.bytes("data").size());
             }});
  // Refused in order: an array of byte numbers, unpadded text, an embedded space, a URL-safe
  // alphabet character, and a non-string.
  for (const Json& bad : {Json::array({104, 105}), Json("aGk"), Json("aG k="), Json("aGk-"), Json(5)}) {
    Reply r = call("file_save", Json::object({{"data", bad}}));
    EXPECT_FALSE(r.ok) << bad.dump();
    EXPECT_NE(r.error.find("Base64"), std::string::npos) << r.error;
  }
  EXPECT_EQ(handler_runs, 0);
  std::string bytes(3000, '\0');
  // Because 31 is odd, i * 31 cycles the low byte through all 256 values, so every byte value goes
  // through the encoding.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  Reply ok = call("file_save", Json::object({{"data", shell::base64_encode(bytes)}}));
  ASSERT_TRUE(ok.ok) << ok.error;
  // The handler returns the decoded length, so 3000 proves the full byte count came through.
  EXPECT_EQ(ok.value, 3000);
}

TEST_F(Fixture, ErrorsTravelAsTheMessageWithAStableCode) {
  table.add({"entry_delete", Thread::Main, {}, [](const Args&, Context&) -> Result<Json> {
               // fail with a message alone gives the generic code, seen as "failed" in the
               // envelope below.
               return fail("不能删除工作区本身");
             }});
  table.add({"image_write", Thread::Async, {}, [](const Args&, Context&) -> Result<Json> {
               return fail(ErrorCode::Exists, "已经有同名图片「a.png」了");
             }});
  Reply r = call("entry_delete", Json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "不能删除工作区本身");
  // A failure envelope carries ok, error and code in that order; a success carries ok and value.
  EXPECT_EQ(r.envelope().dump(), R"({"ok":false,"error":"不能删除工作区本身","code":"failed"})");
  EXPECT_EQ(Reply::success(nullptr).envelope().dump(), R"({"ok":true,"value":null})");
  // The code survives the worker pool, and the bridge's own refusals have theirs.
  EXPECT_EQ(call("image_write", Json::object()).envelope().dump(),
            R"({"ok":false,"error":"已经有同名图片「a.png」了","code":"exists"})");
  // Both an unknown name and an argument array in place of an object are refused by the bridge
  // itself with InvalidRequest.
  EXPECT_EQ(call("no_such", Json::object()).code, ErrorCode::InvalidRequest);
  EXPECT_EQ(call("entry_delete", Json::array()).code, ErrorCode::InvalidRequest);
}

// The slow handler blocks on the gate until the test releases it, so its worker stays busy while
// the main thread is tested.
TEST_F(Fixture, AsyncCommandsAnswerWhileTheMainThreadKeepsServing) {
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  bool released = false;
  table.add({"slow", Thread::Async, {}, [&](const Args&, Context&) -> Result<Json> {
               std::unique_lock lock(gate_mutex);
               gate_cv.wait(lock, [&] { return released; });
               return Json("slow done");
             }});
  table.add({"quick", Thread::Main, {}, [](const Args&, Context&) -> Result<Json> { return Json("quick"); }});
  Bridge bridge(table, context, pool, pump);
  std::optional<Reply> slow, quick;
  auto main_thread = std::this_thread::get_id();
  std::thread::id slow_answered_on;
  bridge.dispatch("slow", Json::object(), [&](Reply r) {
    slow_answered_on = std::this_thread::get_id();
    slow = std::move(r);
  });
  // An Async dispatch returns before the handler finishes, with no reply yet.
  EXPECT_FALSE(slow.has_value());
  // The main thread serves another command while the async one is blocked.
  bridge.dispatch("quick", Json::object(), [&](Reply r) { quick = std::move(r); });
  // The Main command has answered by the time dispatch returns, with no pump run, even though the
  // slow one is still blocked.
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ(quick->value, "quick");
  EXPECT_FALSE(slow.has_value());
  {
    std::lock_guard lock(gate_mutex);
    released = true;
  }
  gate_cv.notify_all();
  // Releasing the gate lets the worker finish; one pump run then delivers the slow reply through
  // its callback.
  ASSERT_TRUE(pump.run_one(std::chrono::seconds(5)));
  ASSERT_TRUE(slow.has_value());
  EXPECT_EQ(slow->value, "slow done");
  EXPECT_EQ(slow_answered_on, main_thread);  // answers are delivered on the main thread
}

TEST_F(Fixture, HandlerExceptionsBecomeOneMessage) {
  // The thrown exception's text must reach the reply's error rather than escaping dispatch.
  table.add({"boom", Thread::Main, {}, [](const Args&, Context&) -> Result<Json> { throw std::runtime_error("bad"); }});
  Reply r = call("boom", Json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("bad"), std::string::npos);
}

TEST(StateRegistryDeathTest, SecondRegistrationOfOneTypeStopsTheProcess) {
  struct Thing {};
  StateRegistry registry;
  registry.manage(std::make_unique<Thing>());
  // A second manage of the same type aborts the process, and its message must contain "already
  // registered".
  EXPECT_DEATH(registry.manage(std::make_unique<Thing>()), "already registered");
}

}  // namespace

#include "shell/json_writer.hpp"

namespace {

TEST(JsonWriter, WritesExactlyWhatTheLibraryWrites) {
  // Covers every short escape, low control characters, DEL, multibyte and four-byte characters, an
  // embedded NUL, empty containers, and nested objects including an empty key.
  std::vector<Json> cases = {
      Json(nullptr),
      Json(true),
      Json(0),
      Json(-12),
      Json(1.5),
      Json(1e300),
      Json(0.1),
      Json(1.0),
      Json("plain"),
      Json("quote\" back\\ slash / nl\n cr\r tab\t bs\b ff\f ctl\x01\x1f del\x7f"),
      Json("中文 · “引号” 😀"),
      Json(std::string("nul\0x", 5)),
      Json::array(),
      Json::object(),
      Json::parse(R"({"b":[1,{"x":null,"y":[true,false]}],"a":"v","":""})"),
  };
  // to_json_text must match dump byte for byte, not just parse to the same value.
  for (const auto& v : cases) EXPECT_EQ(to_json_text(v), v.dump()) << v.dump();
}

TEST(JsonWriter, ReplacesInvalidUtf8SoTheAnswerStaysValid) {
  struct Case {
    std::string in;
    std::string parsed;
  };
  const std::string r = "\xEF\xBF\xBD";
  // In these cases each bad byte is replaced on its own: the three surrogate bytes give three
  // replacements, the two overlong bytes give two, and a valid three-byte character passes through
  // unchanged.
  std::vector<Case> cases = {{std::string("a\xff"
                                          "b"),
                              "a" + r + "b"},
                             {std::string("\xc3"), r},
                             {std::string("x\xed\xa0\x80"), "x" + r + r + r},  // surrogate
                             {std::string("\xc0\xaf"), r + r},                 // overlong
                             {std::string("ok \xe4\xb8\xad"), "ok \xe4\xb8\xad"}};
  for (const auto& c : cases) {
    std::string text = to_json_text(Json(c.in));
    EXPECT_EQ(Json::parse(text).get<std::string>(), c.parsed) << c.in;
  }
}

TEST(JsonWriter, StreamedChunksJoinToTheSameText) {
  Json value = Json::parse(
      R"({"images":{"a.png":"data:image/png;base64,AAAA"},"drafts":[{"id":"x.md","content":"第一行\n\"引号\""}],"n":[1,2.5,null,true]})");
  // Chunk sizes run from one byte, which splits every token and multibyte character, up to 1 MiB,
  // which holds the whole text in one chunk.
  for (std::size_t chunk : {1u, 3u, 7u, 64u, 1u << 20}) {
    std::string joined;
    {
      // joined is read only after the block has ended the sink's lifetime.
      ChunkSink sink([&](std::string_view part) { joined.append(part); }, chunk);
      stream_envelope_members(Reply::success(value), sink);
    }
    // stream_envelope_members writes the members without the enclosing braces, so adding them must
    // give envelope_text's output.
    EXPECT_EQ("{" + joined + "}", envelope_text(Reply::success(value))) << chunk;
    EXPECT_EQ(Json::parse("{" + joined + "}")["value"], value);
  }
}

// Text escaped ahead of time must be byte for byte what the writer writes for
// the same strings, wherever an escape falls against the fast paths' blocks.
TEST(JsonWriter, RawBuilderWritesWhatTheWriterWrites) {
  // The repeated quotes, the escapes placed after 15 and 17 plain bytes, and the long runs put
  // escapes at different offsets within the writer's blocks and past its local buffer.
  std::vector<std::string> texts = {
      "",
      "plain",
      "quote\" back\\ slash / nl\n cr\r tab\t bs\b ff\f ctl\x01\x1f del\x7f",
      "中文 · “引号” 😀\n第二行",
      std::string("nul\0x", 5),
      std::string(16, '"'),
      std::string(15, 'a') + "\n" + std::string(17, 'b') + "\\",
      std::string(10000, '\x01'),                              // many six-byte escapes
      std::string(9000, 'x') + "\t" + std::string(9000, 'y'),  // past the local buffer
  };
  std::string mixed;
  // Every third step writes the ASCII escapes and the others multibyte text plus a quote, so the
  // two kinds of content keep alternating.
  for (int i = 0; i < 3000; ++i) mixed += i % 3 ? "公众号\"" : "a\\\n";
  texts.push_back(mixed);
  for (const auto& text : texts) {
    RawJsonBuilder out;
    out.valid_utf8_string(text);
    Json raw = out.take();
    // take must return a raw JSON value, whose text is then compared with the ordinary writer's
    // output.
    ASSERT_TRUE(is_raw_json(raw));
    EXPECT_EQ(std::string(raw_json_text(raw)), to_json_text(Json(text))) << text.substr(0, 40);
  }
}

TEST(JsonWriter, RawValuesAreWrittenVerbatimInsideTrees) {
  RawJsonBuilder out;
  out.raw("{\"k\":[");
  out.string("a\"b");
  out.raw(',');
  out.value(Json{{"n", 1.5}, {"s", "x"}});
  out.raw(',');
  out.base64_string("data:image/png;base64,", std::string("\0\1\2\3", 4));
  out.raw("]}");
  // The raw value sits inside an ordinary array and must be written as is, between the array's own
  // syntax.
  Json value = Json::array({out.take(), 2});
  const std::string want = R"([{"k":["a\"b",{"n":1.5,"s":"x"},"data:image/png;base64,AAECAw=="]},2])";
  EXPECT_EQ(to_json_text(value), want);
  EXPECT_EQ(envelope_text(Reply::success(value)), R"({"ok":true,"value":)" + want + "}");
  for (std::size_t chunk : {1u, 5u, 1u << 20}) {
    std::string joined;
    {
      ChunkSink sink([&](std::string_view part) { joined.append(part); }, chunk);
      stream_envelope_members(Reply::success(value), sink);
    }
    EXPECT_EQ("{" + joined + "}", envelope_text(Reply::success(value))) << chunk;
  }
}

TEST(JsonWriter, Base64OfAnySizeRoundTrips) {
  std::string bytes;
  // The sizes sit on either side of 3072 and 6144, both multiples of three, and include 0 to 3
  // bytes for padding.
  for (std::size_t n : {0u, 1u, 2u, 3u, 3071u, 3072u, 3073u, 6145u, 10000u}) {
    bytes.resize(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7919 + n) & 0xFF);
    std::string text = shell::base64_encode(bytes);
    // base64_size predicts the exact encoded length.
    EXPECT_EQ(text.size(), shell::base64_size(n));
    auto back = shell::base64_decode(text);
    ASSERT_TRUE(back.ok()) << n;
    EXPECT_EQ(*back, bytes) << n;
    RawJsonBuilder out;
    out.base64_string("p:", bytes);
    Json raw = out.take();
    // base64_string writes the prefix and the encoding inside one pair of quotes.
    EXPECT_EQ(std::string(raw_json_text(raw)), "\"p:" + text + "\"") << n;
  }
}

TEST(JsonWriter, EnvelopeMatchesTheReplyShape) {
  EXPECT_EQ(envelope_text(Reply::success(Json{{"a", 1}})), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(envelope_text(Reply::failure("读不了")), R"({"ok":false,"error":"读不了","code":"failed"})");
  // Every error code must give the same envelope through the fast writer as through the library
  // dump.
  for (auto code : {ErrorCode::Failed, ErrorCode::Exists, ErrorCode::NotFound, ErrorCode::Cancelled,
                    ErrorCode::TooLarge, ErrorCode::NotSupported, ErrorCode::InvalidRequest}) {
    Reply r = Reply::failure("x", code);
    EXPECT_EQ(envelope_text(r), r.envelope().dump());
  }
}

}  // namespace

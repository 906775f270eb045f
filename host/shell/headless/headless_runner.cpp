// JSON-lines bridge without a window: the same command table, one request per
// line on stdin, one answer or event per line on stdout.
#include <atomic>
#include <functional>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "../app.hpp"
#include "../json_writer.hpp"
#include "../task_loop.hpp"

namespace shell {
namespace {

// Serializes output under one mutex, so answers from worker callbacks and events never interleave.
// Each line is flushed at once, so the reader on the other end sees it immediately.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write(const Json& line) { write_text(to_json_text(line)); }
  void write_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    out_ << text << '\n';
    out_.flush();
  }
  // Streams an answer line without building it whole: answers can be large.
  void write_answer(const Json& id, const Reply& reply) {
    // The lock is held for the whole streamed answer, so an event line from another thread cannot
    // land inside it.
    std::lock_guard lock(mutex_);
    {
      ChunkSink sink(
          [this](std::string_view chunk) { out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size())); });
      sink.append("{\"id\":", 6);
      stream_json(id, sink);
      sink.push_back(',');
      stream_envelope_members(reply, sink);
      sink.append("}\n", 2);
    }
    out_.flush();
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

// Each event becomes one line of the form {"event":…,"payload":…}.
class LineEvents final : public EventSink {
 public:
  explicit LineEvents(LineWriter& writer) : writer_(writer) {}
  void emit(const std::string& event, const Json& payload) override {
    Json line = Json::object();
    line["event"] = event;
    line["payload"] = payload;
    writer_.write(line);
  }

 private:
  LineWriter& writer_;
};

}  // namespace

// Startup hooks run before the pool and bridge exist. If they fail, one startup:error line is
// written and the function returns 1.
int run_headless(AppSetup& setup, std::istream& in, std::ostream& out) {
  LineWriter writer(out);
  LineEvents events(writer);
  HeadlessPlatform platform;
  TaskLoop loop;
  Context context{setup.states, events, platform};
  if (setup.on_startup) {
    auto started = setup.on_startup(context);
    if (!started) {
      writer.write(Json{{"event", "startup:error"}, {"payload", started.error()}});
      return 1;
    }
  }
  WorkerPool pool(4);
  Bridge bridge(setup.commands, context, pool, loop);

  bool input_done = false;
  long pending = 0;

  std::thread reader([&] {
    std::string line;
    while (std::getline(in, line)) {
      // Blank or whitespace-only lines, including a lone "\r" from CRLF input, get no answer at
      // all.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      loop.post([&, line] {
        auto message = parse_call(line);
        Json id = nullptr;
        // The id is echoed back as given. A line that fails to parse or has no id is answered with
        // id null.
        if (message && message->is_object() && message->contains("id")) id = (*message)["id"];
        // Counted before dispatch, so a parse failure's answer also brings pending back down.
        ++pending;
        auto answer = [&, id](Reply reply) {
          // {"id":…,"ok":…,…} without copying a possibly large value.
          writer.write_answer(id, reply);
          --pending;
        };
        if (!message) return answer(Reply::failure(std::move(message).take_error()));
        bridge.dispatch_call(*message, answer);
      });
    }
    // Posted after every line's task, so the loop sees input_done only once each line has been
    // dispatched.
    loop.post([&] { input_done = true; });
  });

  // With three lines followed by EOF, the loop keeps running after input_done until pending falls
  // from 3 to 0.
  loop.run([&] { return input_done && pending == 0; });
  reader.join();
  // The bridge is shut down before on_shutdown, so no command is still running while the states
  // are torn down.
  bridge.shutdown();
  if (setup.on_shutdown) setup.on_shutdown(setup.states);
  return 0;
}

}  // namespace shell

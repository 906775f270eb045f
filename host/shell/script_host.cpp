/*
 * Connects a windowless script engine to the command table. The constructor exposes __pellHost and
 * on_message handles each request the script sends. Everything addressed to the script goes back
 * through the TaskLoop and deliver into __pellDeliver. jobs_ keeps each listener from start until
 * its result or error event, and pending_calls_ counts bridge dispatches not yet answered, for
 * idle().
 */
#include "script_host.hpp"

#include <sodium.h>

#include <chrono>
#include <iostream>

#include "base64.hpp"
#include "json_writer.hpp"

namespace shell::script {

// context_ binds events_ and platform_, which are declared before it and so already exist; bridge_
// likewise comes after loop_ and pool_, and the pool has four workers.
Host::Host(AppSetup& setup, std::unique_ptr<Engine> engine)
    : setup_(setup),
      engine_(std::move(engine)),
      context_{setup.states, events_, platform_},
      pool_(std::make_unique<WorkerPool>(4)),
      bridge_(std::make_unique<Bridge>(setup.commands, context_, *pool_, loop_)) {
  // Each script call returns synchronously with on_message's text, which is "null" except for
  // sha256.
  engine_->define("__pellHost", [this](std::string_view text) { return on_message(text); });
}

Host::~Host() {
  // The bridge is shut down before on_shutdown sees the states.
  bridge_->shutdown();
  if (setup_.on_shutdown) setup_.on_shutdown(setup_.states);
}

Result<void> Host::load(std::string_view source, const std::string& url) { return engine_->evaluate(source, url); }

int Host::start(const std::string& task, const Json& args, JobListener listener) {
  // Numbers start at 1 and only grow. The listener is stored before the run message is posted, so
  // the job's first event finds it.
  int job = next_job_++;
  jobs_.emplace(job, std::move(listener));
  Json message = {{"kind", "run"}, {"job", job}, {"task", task}, {"args", args}};
  loop_.post([this, text = to_json_text(message)] { deliver(text); });
  return job;
}

void Host::cancel(int job) {
  // Jobs already ended or never started are ignored.
  if (!jobs_.contains(job)) return;
  Json message = {{"kind", "cancel"}, {"job", job}};
  loop_.post([this, text = to_json_text(message)] { deliver(text); });
}

void Host::call(const std::string& cmd, const Json& args, ReplyFn reply) {
  // Counted at once rather than when the loop runs the dispatch, so idle() turns false from the
  // moment of the call.
  ++pending_calls_;
  loop_.post([this, call = Json{{"cmd", cmd}, {"args", args}}, reply = std::move(reply)]() mutable {
    bridge_->dispatch_call(call, [this, reply = std::move(reply)](Reply answer) {
      --pending_calls_;
      reply(std::move(answer));
    });
  });
}

void Host::deliver(const std::string& text) {
  // A failed delivery is only logged to standard error; nothing reports it back to the sender.
  if (auto called = engine_->call("__pellDeliver", text); !called) std::cerr << called.error() << "\n";
}

std::string Host::on_message(std::string_view text) {
  auto parsed = parse_call(text);
  // Malformed or non-object messages answer "null", the same as most handled ops.
  if (!parsed || !parsed->is_object()) return "null";
  const Json& message = *parsed;
  const std::string op = message.value("op", "");
  if (op == "invoke") {
    // Dispatched from the loop, never inside the script's own call: a
    // main-thread command answers at once.
    Json call = {{"cmd", message.value("cmd", "")}, {"args", message.value("args", Json(nullptr))}};
    Json id = message.value("id", Json(nullptr));
    ++pending_calls_;
    loop_.post([this, call = std::move(call), id] {
      bridge_->dispatch_call(call, [this, id](Reply reply) {
        // Example: id 7 starts the answer as {"kind":"answer","id":7, and the reply's envelope
        // members complete it.
        std::string answer = "{\"kind\":\"answer\",\"id\":" + to_json_text(id) + ",";
        {
          // The inner block ends the sink's lifetime before the closing brace is appended.
          ChunkSink sink([&answer](std::string_view chunk) { answer.append(chunk); });
          stream_envelope_members(reply, sink);
        }
        answer.push_back('}');
        --pending_calls_;
        deliver(answer);
      });
    });
  } else if (op == "timer") {
    double ms = message.value("ms", 0.0);
    // Missing, zero or negative delays become 0, and fractions are truncated: 12.9 ms waits 12 ms.
    auto delay = std::chrono::milliseconds(ms > 0 ? static_cast<long long>(ms) : 0);
    Json note = {{"kind", "timer"}, {"id", message.value("id", Json(nullptr))}};
    loop_.post_after(delay, [this, text = to_json_text(note)] { deliver(text); });
  } else if (op == "log") {
    std::cerr << message.value("text", "") << std::endl;
  } else if (op == "sha256") {
    auto bytes = base64_decode(message.value("data", ""));
    // Bad Base64 answers null instead of a digest.
    if (!bytes) return "null";
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    return to_json_text(Json(base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest))));
  } else if (op == "event") {
    int job = message.value("job", 0);
    auto it = jobs_.find(job);
    if (it == jobs_.end()) return "null";
    std::string name = message.value("name", "");
    // The listener may start or end jobs: it runs from the loop.
    JobListener listener = it->second;
    // Only "result" and "error" end a job. They remove it before the listener runs, so running()
    // already excludes it; other events keep it registered.
    if (name == "result" || name == "error") jobs_.erase(it);
    loop_.post(
        [listener = std::move(listener), name, data = message.value("data", Json(nullptr))] { listener(name, data); });
  }
  return "null";
}

}  // namespace shell::script

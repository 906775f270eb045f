/*
 * Wraps a SecretStore so that each call runs on one worker thread while the caller waits no longer
 * than a time limit. Callers queue a job in Shared, the worker's loop runs the jobs one at a time,
 * and run_limited waits on a per-call Slot for the result. When a wait times out while the worker
 * is busy or still has queued work, Shared is marked stuck, and later calls fail at once until the
 * worker finishes a job. The destructor stops the loop, and it detaches the thread rather than
 * joining it when work is still pending.
 */
#include "timed_secret_store.hpp"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace shell {

// Shared by the owning object, the worker thread and every queued job through shared_ptr, so it
// lives as long as the last of them.
struct TimedSecretStore::Shared {
  std::unique_ptr<SecretStore> inner;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool busy = false;   // a call runs on the store's thread
  bool stuck = false;  // a caller gave up waiting for the running call
  bool stopping = false;
  std::thread thread;

  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        // Stopping takes precedence over queued jobs, which are dropped without running; their
        // callers only get the timeout.
        if (stopping) return;
        job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
      }
      job();
      {
        std::lock_guard lock(mutex);
        busy = false;
        // Finishing any job clears stuck, so calls are accepted again even if the finished job is
        // not the one that timed out.
        stuck = false;
      }
      wake.notify_all();
    }
  }
};

namespace {

// Runs `call` on the store's thread and waits for it at most `limit`.
template <class T>
Result<T> run_limited(const std::shared_ptr<TimedSecretStore::Shared>& shared, std::chrono::milliseconds limit,
                      std::function<Result<T>(SecretStore&)> call) {
  // Held by both the caller and the job, so a job that finishes after its caller gave up still has
  // somewhere to put its result.
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<T>> result;
  };
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(shared->mutex);
    // An earlier call is still stuck: the service is not answering.
    if (shared->stuck) return fail(kSecretTimeout);
    SecretStore* inner = shared->inner.get();
    shared->jobs.push_back([slot, inner, call = std::move(call)] {
      Result<T> result = call(*inner);
      std::lock_guard lock(slot->mutex);
      slot->result.emplace(std::move(result));
      slot->done.notify_all();
    });
  }
  shared->wake.notify_all();
  {
    std::unique_lock lock(slot->mutex);
    if (slot->done.wait_for(lock, limit, [&] { return slot->result.has_value(); })) return std::move(*slot->result);
  }
  std::lock_guard lock(shared->mutex);
  // Stuck is set only if the worker still has work; if the job ended just after the wait expired,
  // later calls are not blocked.
  if (shared->busy || !shared->jobs.empty()) shared->stuck = true;
  return fail(kSecretTimeout);
}

}  // namespace

TimedSecretStore::TimedSecretStore(std::unique_ptr<SecretStore> inner, std::chrono::milliseconds limit)
    : shared_(std::make_shared<Shared>()), limit_(limit) {
  shared_->inner = std::move(inner);
  // The thread keeps the shared state alive: it may outlive this object when a
  // call never returns.
  shared_->thread = std::thread([shared = shared_] { shared->loop(); });
}

TimedSecretStore::~TimedSecretStore() {
  bool stuck;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    // Pending work means the worker may be inside a call that never returns, and joining it would
    // hang.
    stuck = shared_->busy || !shared_->jobs.empty();
  }
  shared_->wake.notify_all();
  // A call that never returns must not hold the process at exit.
  if (stuck)
    shared_->thread.detach();
  else
    shared_->thread.join();
}

Result<std::optional<std::string>> TimedSecretStore::lookup(const std::string& account) {
  return run_limited<std::optional<std::string>>(shared_, limit_,
                                                 [account](SecretStore& s) { return s.lookup(account); });
}

Result<void> TimedSecretStore::store(const std::string& account, const std::string& secret) {
  return run_limited<void>(shared_, limit_, [account, secret](SecretStore& s) { return s.store(account, secret); });
}

Result<void> TimedSecretStore::clear(const std::string& account) {
  return run_limited<void>(shared_, limit_, [account](SecretStore& s) { return s.clear(account); });
}

// Does not wait and does not check stuck, so it queues even while earlier calls are timing out.
void TimedSecretStore::warm_up() {
  {
    std::lock_guard lock(shared_->mutex);
    SecretStore* inner = shared_->inner.get();
    shared_->jobs.push_back([inner] { inner->warm_up(); });
  }
  shared_->wake.notify_all();
}

// The value must be entirely base-10 digits in 1..600000: "2500" gives 2.5 s, while "2500ms", "0"
// or an empty value fall back to ten seconds.
std::chrono::milliseconds secret_time_limit() {
  if (const char* text = std::getenv("PELL_SECRET_TIMEOUT_MS")) {
    char* end = nullptr;
    long ms = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && ms >= 1 && ms <= 600000) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(10);
}

}  // namespace shell

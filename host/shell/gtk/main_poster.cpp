#include "main_poster.hpp"

#include <glib.h>

#include <cassert>

namespace shell::gtk {
namespace {

struct Queued {
  std::function<void()> task;
  std::shared_ptr<std::atomic<bool>> open;
  std::thread::id main_thread;
};

gboolean run_queued(gpointer data) {
  auto* queued = static_cast<Queued*>(data);
  assert(std::this_thread::get_id() == queued->main_thread && "a main-thread task ran on another thread");
  if (queued->open->load()) queued->task();
  return G_SOURCE_REMOVE;
}

void free_queued(gpointer data) { std::unique_ptr<Queued>(static_cast<Queued*>(data)); }

}  // namespace

IdlePoster::IdlePoster() : main_thread_(std::this_thread::get_id()) {}

void IdlePoster::post(std::function<void()> task) {
  if (!open_->load()) return;
  auto queued = std::make_unique<Queued>(Queued{std::move(task), open_, main_thread_});
  // g_idle_add_full always queues on the default context; invoking would run
  // the task at once on this thread when no thread owns the context.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, queued.release(), free_queued);
}

void IdlePoster::close() { open_->store(false); }

}  // namespace shell::gtk

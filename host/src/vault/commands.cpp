// The workspace commands: argument keys and threads as the page calls them.
#include "drafts.hpp"
#include "entries.hpp"
#include "image_scheme.hpp"
#include "images.hpp"
#include "prefs.hpp"
#include "tree.hpp"
#include "vault.hpp"
#include "watch_state.hpp"
#include "watcher.hpp"

namespace tarn_editor_lib::vault {

using shell::Args;
using shell::Context;
using shell::Json;
using shell::Kind;
using shell::Result;
using shell::Thread;

namespace {

Result<Json> answer(Result<void> done) {
  if (!done) return std::move(done).take_error();
  return Json(nullptr);
}

template <class T>
Result<Json> answer(Result<T> done) {
  if (!done) return std::move(done).take_error();
  return Json(std::move(done).value());
}

const shell::Param kDir{"dir", Kind::String};

}  // namespace

void register_commands(shell::CommandTable& table) {
  table.add({"vault_recall", Thread::Main, {}, [](const Args&, Context&) -> Result<Json> {
               auto dir = vault_recall();
               return dir ? Json(*dir) : Json(nullptr);
             }});
  table.add({"vault_remember", Thread::Main, {kDir}, [](const Args& a, Context&) {
               return answer(vault_remember(a.str("dir")));
             }});
  table.add({"prefs_write", Thread::Main, {kDir, {"prefs", Kind::Any}}, [](const Args& a, Context&) {
               return answer(prefs_write(a.str("dir"), a.json("prefs")));
             }});
  table.add({"vault_load", Thread::Main, {kDir}, [](const Args& a, Context&) { return vault_load_raw(a.str("dir")); }});
  // Off the main thread: a large workspace never holds the window. The images
  // of the workspace opened last are the ones the image scheme serves.
  table.add({"vault_open", Thread::Async, {kDir}, [](const Args& a, Context& ctx) -> Result<Json> {
               auto answer = vault_open_raw(a.str("dir"));
               if (answer) ctx.state<OpenWorkspace>().set(a.str("dir"));
               return answer;
             }});
  // Listed again after every change on disk: on the worker pool, so a workspace
  // of thousands of drafts does not hold the window each time.
  table.add({"vault_tree", Thread::Async, {kDir}, [](const Args& a, Context&) { return vault_tree(a.str("dir")); }});
  // Watching every folder of a workspace of thousands of drafts takes a while:
  // on the worker pool, so the window draws the workspace meanwhile.
  table.add({"vault_watch", Thread::Async, {kDir}, [](const Args& a, Context& ctx) {
               return answer(vault_watch(a.str("dir"), ctx.state<WatchState>(), ctx.events));
             }});
  table.add({"draft_read", Thread::Main, {kDir, {"id", Kind::String}}, [](const Args& a, Context&) {
               return draft_read(a.str("dir"), a.str("id"));
             }});
  table.add({"draft_write",
             Thread::Main,
             {kDir, {"id", Kind::String}, {"content", Kind::String}, {"baseUpdatedAt", Kind::Number}},
             [](const Args& a, Context&) {
               return draft_write(a.str("dir"), a.str("id"), a.str("content"), a.num("baseUpdatedAt"));
             }});
  table.add({"draft_create",
             Thread::Main,
             {kDir, {"parent", Kind::String}, {"name", Kind::String}, {"content", Kind::String}},
             [](const Args& a, Context&) {
               return draft_create(a.str("dir"), a.str("parent"), a.str("name"), a.str("content"));
             }});
  table.add({"dir_create",
             Thread::Main,
             {kDir, {"parent", Kind::String}, {"name", Kind::String}},
             [](const Args& a, Context&) { return answer(dir_create(a.str("dir"), a.str("parent"), a.str("name"))); }});
  table.add({"entry_rename",
             Thread::Main,
             {kDir, {"path", Kind::String}, {"name", Kind::String}},
             [](const Args& a, Context&) { return answer(entry_rename(a.str("dir"), a.str("path"), a.str("name"))); }});
  table.add(
      {"entry_move",
       Thread::Main,
       {kDir, {"path", Kind::String}, {"toParent", Kind::String}},
       [](const Args& a, Context&) { return answer(entry_move(a.str("dir"), a.str("path"), a.str("toParent"))); }});
  table.add({"entry_delete", Thread::Main, {kDir, {"path", Kind::String}}, [](const Args& a, Context&) {
               return answer(entry_delete(a.str("dir"), a.str("path")));
             }});
  table.add({"entry_reveal", Thread::Async, {kDir, {"path", Kind::String}}, [](const Args& a, Context& ctx) {
               return answer(entry_reveal(a.str("dir"), a.str("path"), ctx.platform));
             }});
  // Copy, push and the long image read their images here: off the main thread.
  table.add({"image_read", Thread::Async, {kDir, {"path", Kind::String}}, [](const Args& a, Context&) {
               return answer(image_read(a.str("dir"), a.str("path")));
             }});
  table.add({"image_write",
             Thread::Main,
             {kDir, {"name", Kind::String}, {"dataUrl", Kind::String}, {"overwrite", Kind::Bool, true}},
             [](const Args& a, Context&) {
               return answer(image_write(a.str("dir"), a.str("name"), a.str("dataUrl"), a.boolean("overwrite")));
             }});
  table.add({"image_delete", Thread::Main, {kDir, {"path", Kind::String}}, [](const Args& a, Context&) {
               return answer(image_delete(a.str("dir"), a.str("path")));
             }});
}

}  // namespace tarn_editor_lib::vault

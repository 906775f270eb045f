// The script engine on JavaScriptCore's GLib API: the engine the web view is
// built on, without a view and without GTK.
#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <string>

#include "../script_engine.hpp"

namespace shell::script {
namespace {

// Ref<T> releases one GObject reference on scope exit; the context and every JSCValue here arrive
// as new references.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(char* text) const { g_free(text); }
};

// JavaScriptCore calls this for every function registered by define, with data pointing to that
// function's heap-held Native. A null argument becomes an empty view, and the answer goes back as
// a copy allocated with g_strndup.
char* call_native(const char* argument, gpointer data) {
  auto& fn = *static_cast<Engine::Native*>(data);
  std::string answer = fn(argument ? std::string_view(argument) : std::string_view());
  return g_strndup(answer.data(), answer.size());
}

// Runs when JavaScriptCore drops the function object and deletes the Native that define released
// to it.
void delete_native(gpointer data) { delete static_cast<Engine::Native*>(data); }

class JscEngine final : public Engine {
 public:
  // One context per engine, so globals and functions defined earlier persist across later evaluate
  // and call calls.
  JscEngine() : context_(jsc_context_new()) {}

  void define(const std::string& name, Native fn) override {
    // The callback owns a copy of the function; JavaScriptCore frees it with
    // the function object.
    auto* held = std::make_unique<Native>(std::move(fn)).release();
    // The JS function takes one string argument and returns a string.
    Ref<JSCValue> value(jsc_value_new_function(context_.get(), name.c_str(), G_CALLBACK(call_native), held,
                                               delete_native, G_TYPE_STRING, 1, G_TYPE_STRING));
    jsc_context_set_value(context_.get(), name.c_str(), value.get());
  }

  Result<void> evaluate(std::string_view source, const std::string& url) override {
    Ref<JSCValue> result(jsc_context_evaluate_with_source_uri(context_.get(), source.data(),
                                                              static_cast<gssize>(source.size()), url.c_str(), 1));
    // Exceptions are found by asking the context after evaluation, not from the returned value.
    if (auto error = take_exception()) return fail(*error);
    return {};
  }

  Result<std::string> call(const std::string& name, std::string_view argument) override {
    Ref<JSCValue> fn(jsc_context_get_value(context_.get(), name.c_str()));
    // Fails both when the name is absent and when it holds a non-function value.
    if (!jsc_value_is_function(fn.get())) return fail("脚本里没有 " + name);
    std::string text(argument);
    Ref<JSCValue> result(jsc_value_function_call(fn.get(), G_TYPE_STRING, text.c_str(), G_TYPE_NONE));
    if (auto error = take_exception()) return fail(*error);
    // An undefined or null result becomes an empty string, and any other value goes through JS
    // string conversion, so 42 gives "42".
    if (!result || jsc_value_is_undefined(result.get()) || jsc_value_is_null(result.get())) return std::string();
    std::unique_ptr<char, GFree> out(jsc_value_to_string(result.get()));
    return std::string(out ? out.get() : "");
  }

 private:
  std::optional<std::string> take_exception() {
    JSCException* exception = jsc_context_get_exception(context_.get());
    if (!exception) return std::nullopt;
    std::unique_ptr<char, GFree> report(jsc_exception_report(exception));
    std::string text = report ? report.get() : "脚本出错";
    // Clearing the exception keeps a later evaluate or call from reporting this stale one.
    jsc_context_clear_exception(context_.get());
    return text;
  }

  Ref<JSCContext> context_;
};

}  // namespace

std::unique_ptr<Engine> make_engine() { return std::make_unique<JscEngine>(); }

}  // namespace shell::script

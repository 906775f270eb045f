/*
 * Stores each state object behind a type-erased shared_ptr keyed by its type_index, with a mutex
 * around every map access so registration and lookups may come from different threads. Registering
 * a type twice aborts, and get aborts on a type never registered, while try_get answers nullptr.
 */
#pragma once
// Process-lifetime state objects, one per type, reached by commands through the
// application context.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace shell {

class StateRegistry {
 public:
  template <class T>
  void manage(std::unique_ptr<T> state) {
    std::lock_guard lock(mutex_);
    auto key = std::type_index(typeid(T));
    if (states_.count(key)) {
      // Registering one type twice is a programming error.
      std::fprintf(stderr, "state for type %s was already registered\n", typeid(T).name());
      std::abort();
    }
    // A shared_ptr<void> built from unique_ptr<T> keeps T's deleter, so the object is destroyed as
    // a T when the registry goes.
    states_.emplace(key, Holder{std::shared_ptr<void>(std::move(state))});
  }

  template <class T>
  T* try_get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    // The lock covers only the lookup; callers use the returned object without it, so concurrent
    // use needs locking inside the state itself.
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.ptr.get());
  }

  template <class T>
  T& get() const {
    T* state = try_get<T>();
    if (!state) {
      std::fprintf(stderr, "state for type %s is not registered\n", typeid(T).name());
      std::abort();
    }
    return *state;
  }

 private:
  struct Holder {
    std::shared_ptr<void> ptr;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, Holder> states_;
};

}  // namespace shell

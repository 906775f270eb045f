#include "uploads.hpp"

#include <algorithm>

namespace shell {

void Uploads::put(const std::string& ticket, std::string bytes) {
  std::lock_guard lock(mutex_);
  order_.push_back(ticket);
  bodies_[ticket] = std::move(bytes);
  while (order_.size() > kMaxKept) {
    bodies_.erase(order_.front());
    order_.pop_front();
  }
}

std::optional<std::string> Uploads::take(const std::string& ticket) {
  std::lock_guard lock(mutex_);
  auto it = bodies_.find(ticket);
  if (it == bodies_.end()) return std::nullopt;
  std::string bytes = std::move(it->second);
  bodies_.erase(it);
  order_.erase(std::find(order_.begin(), order_.end(), ticket));
  return bytes;
}

}  // namespace shell

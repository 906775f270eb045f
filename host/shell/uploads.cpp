/*
 * Parses an upload's query into a ticket target, and keeps upload bodies under tickets in a small
 * mutex-guarded store. order_ lists tickets oldest first and bodies_ holds their bytes; put,
 * append and take change both together so that age-based dropping and taking stay in step.
 */
#include "uploads.hpp"

#include <algorithm>

namespace shell {

std::optional<std::string> upload_target(std::string_view query, std::string_view token) {
  constexpr std::string_view kToken = "?token=";
  constexpr std::string_view kTicket = "&ticket=";
  // With token "abc", "?token=abc" gives "", "?token=abc&ticket=7f" gives "7f", and "?token=abcd"
  // fails because the "d" left after the token is not "&ticket=".
  if (token.empty() || !query.starts_with(kToken)) return std::nullopt;
  query.remove_prefix(kToken.size());
  if (!query.starts_with(token)) return std::nullopt;
  query.remove_prefix(token.size());
  if (query.empty()) return std::string();
  if (!query.starts_with(kTicket)) return std::nullopt;
  query.remove_prefix(kTicket.size());
  // The ticket must be non-empty and made only of ASCII letters and digits, so a further parameter
  // or any punctuation rejects the query.
  bool plain = !query.empty() && std::all_of(query.begin(), query.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  if (!plain) return std::nullopt;
  return std::string(query);
}

void Uploads::put(const std::string& ticket, std::string bytes) {
  std::lock_guard lock(mutex_);
  order_.push_back(ticket);
  bodies_[ticket] = std::move(bytes);
  // With kMaxKept at 4, a fifth ticket put drops the body of the oldest one.
  while (order_.size() > kMaxKept) {
    bodies_.erase(order_.front());
    order_.pop_front();
  }
}

bool Uploads::append(const std::string& ticket, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  auto it = bodies_.find(ticket);
  if (it == bodies_.end()) return false;
  it->second.append(bytes);
  order_.erase(std::find(order_.begin(), order_.end(), ticket));
  order_.push_back(ticket);
  return true;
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

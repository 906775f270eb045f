/*
 * Cuts a finished answer into pieces that start on UTF-8 character boundaries, keeps them under a
 * random ticket id, and hands each piece out once. put works out the piece bounds with
 * answer_cuts, stores them under the mutex, and drops the oldest tickets beyond kMaxKept. take
 * marks one piece as taken and returns views into the shared body. It erases the ticket once every
 * piece has been taken. Both methods lock the same mutex, so they can be called from different
 * threads.
 */
#include "answer_tickets.hpp"

#include <algorithm>
#include <random>

namespace shell {

std::string random_token() {
  std::random_device rd;
  std::string out;
  const char* hex = "0123456789abcdef";
  // Each call picks one of 16 digits, so 32 digits carry 128 random bits.
  for (int i = 0; i < 32; ++i) out.push_back(hex[rd() % 16]);
  return out;
}

std::vector<std::string_view> AnswerBody::spans(std::size_t from, std::size_t to) const {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  auto add = [&](std::string_view part) {
    // Each part covers [at, at + size) of the whole body and is clipped to [from, to); with a
    // 10-byte head and 100-byte raw, [5, 20) gives head[5, 10) and raw[0, 10).
    std::size_t begin = std::max(from, at), end = std::min(to, at + part.size());
    if (begin < end) out.push_back(part.substr(begin - at, end - begin));
    at += part.size();
  };
  add(head);
  add(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  add(tail);
  return out;
}

std::vector<std::size_t> answer_cuts(const AnswerBody& body, std::size_t piece_bytes) {
  auto byte_at = [&](std::size_t i) -> unsigned char {
    if (i < body.head.size()) return static_cast<unsigned char>(body.head[i]);
    i -= body.head.size();
    if (i < body.raw.size()) return body.raw[i];
    return static_cast<unsigned char>(body.tail[i - body.raw.size()]);
  };
  std::vector<std::size_t> cuts;
  const std::size_t size = body.size();
  std::size_t last = 0;
  // A continuation byte (10xxxxxx) belongs to the character before it.
  auto inside = [&](std::size_t i) { return i < size && (byte_at(i) & 0xC0) == 0x80; };
  // A piece_bytes of zero makes no cuts, so the whole body is one piece.
  for (std::size_t cut = piece_bytes; piece_bytes > 0 && cut < size; cut = last + piece_bytes) {
    std::size_t at = cut;
    while (at > last && inside(at)) --at;
    // A piece smaller than one character takes that character whole.
    if (at == last) {
      at = cut;
      while (inside(at)) ++at;
    }
    // Moving forward can reach the end, and a cut there would leave an empty last piece.
    if (at >= size) break;
    cuts.push_back(at);
    last = at;
  }
  return cuts;
}

AnswerTickets::Ticket AnswerTickets::put(std::shared_ptr<const AnswerBody> body, std::size_t piece_bytes) {
  Kept kept;
  kept.bounds.push_back(0);
  for (std::size_t cut : answer_cuts(*body, piece_bytes)) kept.bounds.push_back(cut);
  kept.bounds.push_back(body->size());
  // The bounds hold the cuts plus both ends, so there is one piece more than there are cuts; an
  // empty body gives bounds {0, 0} and one empty piece.
  const std::size_t pieces = kept.bounds.size() - 1;
  kept.taken.assign(pieces, false);
  kept.left = pieces;
  kept.body = std::move(body);
  std::string id = random_token();
  std::lock_guard lock(mutex_);
  order_.push_back(id);
  kept_.emplace(id, std::move(kept));
  // Evicting drops a ticket even if some of its pieces are unfetched; take then returns nullopt
  // for them.
  while (order_.size() > kMaxKept) {
    kept_.erase(order_.front());
    order_.pop_front();
  }
  return {id, pieces};
}

std::optional<AnswerPiece> AnswerTickets::take(const std::string& id, std::size_t index) {
  std::lock_guard lock(mutex_);
  auto it = kept_.find(id);
  if (it == kept_.end() || index >= it->second.taken.size() || it->second.taken[index]) return std::nullopt;
  Kept& kept = it->second;
  kept.taken[index] = true;
  // The piece holds its own shared_ptr to the body, so its views stay valid after the erase below.
  AnswerPiece piece{kept.body, kept.body->spans(kept.bounds[index], kept.bounds[index + 1])};
  if (--kept.left == 0) {
    kept_.erase(it);
    std::erase(order_, id);
  }
  return piece;
}

}  // namespace shell

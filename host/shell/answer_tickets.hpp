#pragma once
// Large answers the page fetches as response bodies instead of script values.
// An answer is cut into pieces of a couple of megabytes that the page fetches
// one request each: WebKit copies a response into buffers it grows on the
// main thread, so one 17 MB body held the window for 60-100 ms.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace shell {

// 32 random hex digits: tickets and the page's bridge token.
std::string random_token();

// The envelope around the value. A value written as JSON text ahead of time
// is kept as it is, never copied on the main thread.
struct AnswerBody {
  std::string head;
  std::vector<std::uint8_t> raw;
  std::string tail;
  std::size_t size() const { return head.size() + raw.size() + tail.size(); }
  // The bytes in [from, to) as up to three views into the parts.
  std::vector<std::string_view> spans(std::size_t from, std::size_t to) const;
};

// Where the pieces of `body` start after the first: about every
// `piece_bytes`, moved back to the start of a UTF-8 character so each piece
// decodes as text on its own.
std::vector<std::size_t> answer_cuts(const AnswerBody& body, std::size_t piece_bytes);

// One piece handed out: the views stay valid while `body` is held.
struct AnswerPiece {
  std::shared_ptr<const AnswerBody> body;
  std::vector<std::string_view> spans;
};

class AnswerTickets {
 public:
  static constexpr std::size_t kPieceBytes = 2 * 1024 * 1024;
  // Answers the page has not fetched are dropped beyond this many.
  static constexpr std::size_t kMaxKept = 8;

  struct Ticket {
    std::string id;
    std::size_t pieces;
  };
  Ticket put(std::shared_ptr<const AnswerBody> body, std::size_t piece_bytes = kPieceBytes);
  // Each piece is handed out once; the answer goes when all have been.
  std::optional<AnswerPiece> take(const std::string& id, std::size_t index);

 private:
  struct Kept {
    std::shared_ptr<const AnswerBody> body;
    std::vector<std::size_t> bounds;  // piece i is [bounds[i], bounds[i + 1])
    std::vector<bool> taken;
    std::size_t left;
  };
  std::mutex mutex_;
  std::deque<std::string> order_;
  std::unordered_map<std::string, Kept> kept_;
};

}  // namespace shell

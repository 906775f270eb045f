#include "shell/answer_tickets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::AnswerBody;
using shell::AnswerTickets;

std::shared_ptr<AnswerBody> body_of(std::string head, std::string raw, std::string tail) {
  auto body = std::make_shared<AnswerBody>();
  body->head = std::move(head);
  body->raw.assign(raw.begin(), raw.end());
  body->tail = std::move(tail);
  return body;
}

std::string joined(const shell::AnswerPiece& piece) {
  std::string out;
  for (auto span : piece.spans) out.append(span);
  return out;
}

bool valid_utf8_start(std::string_view text) { return text.empty() || (text.front() & 0xC0) != 0x80; }

TEST(AnswerTickets, PiecesAreWholeCharactersAndJoinToTheAnswer) {
  // Chinese is three bytes a character: cuts every 4 or 7 bytes fall inside
  // characters and in every part (head, raw text, tail).
  const std::string head = "{\"ok\":true,\"value\":";
  const std::string raw = "\"第一段。第二段，ab第三段\"";
  const std::string tail = "}";
  for (std::size_t piece_bytes : {1, 2, 4, 7, 64, 4096}) {
    AnswerTickets tickets;
    auto ticket = tickets.put(body_of(head, raw, tail), piece_bytes);
    std::string whole;
    for (std::size_t i = 0; i < ticket.pieces; ++i) {
      auto piece = tickets.take(ticket.id, i);
      ASSERT_TRUE(piece) << piece_bytes << " piece " << i;
      std::string text = joined(*piece);
      EXPECT_FALSE(text.empty());
      EXPECT_TRUE(valid_utf8_start(text)) << piece_bytes << " piece " << i;
      // No piece runs past its size by more than a character's tail.
      EXPECT_LE(text.size(), std::max<std::size_t>(piece_bytes, 3)) << piece_bytes;
      whole += text;
    }
    EXPECT_EQ(whole, head + raw + tail) << piece_bytes;
    if (piece_bytes == 4096) {
      EXPECT_EQ(ticket.pieces, 1u);
    }
  }
}

TEST(AnswerTickets, EachPieceIsHandedOutOnceAndTheAnswerGoesAfterTheLast) {
  AnswerTickets tickets;
  auto ticket = tickets.put(body_of(std::string(10, 'a'), "", ""), 4);
  ASSERT_EQ(ticket.pieces, 3u);
  EXPECT_FALSE(tickets.take(ticket.id, 3));
  EXPECT_FALSE(tickets.take("unknown", 0));
  auto last = tickets.take(ticket.id, 2);
  ASSERT_TRUE(last);
  EXPECT_FALSE(tickets.take(ticket.id, 2));
  ASSERT_TRUE(tickets.take(ticket.id, 0));
  // The last piece out lets the answer go; a held piece keeps its bytes.
  auto middle = tickets.take(ticket.id, 1);
  ASSERT_TRUE(middle);
  EXPECT_FALSE(tickets.take(ticket.id, 1));
  EXPECT_EQ(joined(*middle), "aaaa");
  EXPECT_EQ(joined(*last), "aa");

  // Only the newest few answers wait.
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < AnswerTickets::kMaxKept + 2; ++i) ids.push_back(tickets.put(body_of("x", "", ""), 4).id);
  EXPECT_FALSE(tickets.take(ids[0], 0));
  EXPECT_FALSE(tickets.take(ids[1], 0));
  EXPECT_TRUE(tickets.take(ids.back(), 0));
}

}  // namespace

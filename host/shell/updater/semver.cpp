/*
 * Parses semantic version strings and puts them in order. parse_version strips one leading 'v' or
 * 'V', checks and then discards build metadata after '+', splits pre-release identifiers after the
 * first '-', and requires exactly three numeric core parts. compare orders by the core numbers,
 * then by the pre-release lists.
 */
#include "semver.hpp"

#include <algorithm>
#include <cctype>

namespace shell::updater {
namespace {

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ident_chars(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// 19 digits at most, so stoull cannot overflow (any 19-digit number is below 2^64, about 1.8e19);
// "0" passes, "01" does not.
std::optional<std::uint64_t> number(const std::string& s) {
  if (!all_digits(s) || s.size() > 19) return std::nullopt;
  if (s.size() > 1 && s[0] == '0') return std::nullopt;  // no leading zeros
  return std::stoull(s);
}

// Empty fields are kept ("1..2" gives {"1","","2"}), so the checks that follow reject the empty
// part.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

std::optional<Version> parse_version(const std::string& text) {
  std::string s = text;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
  // '+' is handled before '-', so a hyphen inside build metadata, as in "1.0.0+build-7", is not
  // read as a pre-release.
  if (auto plus = s.find('+'); plus != std::string::npos) {
    for (const auto& part : split(s.substr(plus + 1), '.'))
      if (!ident_chars(part)) return std::nullopt;
    s.erase(plus);
  }
  std::vector<std::string> pre;
  if (auto dash = s.find('-'); dash != std::string::npos) {
    pre = split(s.substr(dash + 1), '.');
    for (const auto& part : pre) {
      if (!ident_chars(part)) return std::nullopt;
      if (all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    }
    s.erase(dash);
  }
  auto core = split(s, '.');
  if (core.size() != 3) return std::nullopt;
  auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
  if (!a || !b || !c) return std::nullopt;
  return Version{*a, *b, *c, std::move(pre)};
}

int compare(const Version& a, const Version& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int r = cmp(a.major, b.major)) return r;
  if (int r = cmp(a.minor, b.minor)) return r;
  if (int r = cmp(a.patch, b.patch)) return r;
  // An empty list means a release, which sorts after any pre-release with the same core:
  // 1.0.0-rc.1 < 1.0.0.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    // Numeric identifiers are compared by length, then as text, and are never converted, so long
    // ones cannot overflow; with parse_version's leading-zero rule this matches numeric order
    // ("10" > "9").
    bool nx = all_digits(x), ny = all_digits(y);
    if (nx && ny) {
      // Equal-length digit strings compare as text; a longer one is larger.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int r = x.compare(y)) return r < 0 ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;
    } else if (int r = x.compare(y)) {
      return r < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list is larger: alpha < alpha.1.
  return cmp(a.pre.size(), b.pre.size());
}

}  // namespace shell::updater

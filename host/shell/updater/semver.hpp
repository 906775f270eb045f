#pragma once
// Semantic versions as release feeds write them ("1.2.3", "v1.2.3-beta.2+build").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  // Build metadata is parsed and ignored for ordering.
};

// nullopt when the text is not a semantic version (a leading "v" is allowed).
std::optional<Version> parse_version(const std::string& text);

// <0, 0, >0. A pre-release sorts before its release; identifiers compare
// numerically when both are numbers, numbers sort before words, and a shorter
// list sorts first when it is a prefix of the other.
int compare(const Version& a, const Version& b);

}  // namespace shell::updater

#include <errno.h>
#include <unistd.h>

#include <linux/close_range.h>

#include "../fs_util.hpp"
#include "../process.hpp"

namespace shell::process {

Result<void> replace_process(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> copy = args.empty() ? std::vector<std::string>{program} : args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Close-on-exec rather than closed: they stay usable if exec fails.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(program.c_str(), argv.data());
  return fail(fs::errno_text(errno));
}

}  // namespace shell::process

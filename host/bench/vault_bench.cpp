// Times vault_load through the command table on a generated workspace, next to
// the floor for the same bytes (read every file and Base64-encode it), and
// reports the peak memory against the size of the answer. The two runs
// alternate, so load on a shared machine falls on both alike; the last line,
// "RESULT {json}", is for scripts that collect the figures.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shell/base64.hpp"
#include "shell/bridge.hpp"
#include "shell/json_writer.hpp"
#include "shell/platform.hpp"
#include "shell/state_registry.hpp"
#include "shell/worker_pool.hpp"
#include "vault/text_io.hpp"
#include "vault/tree.hpp"
#include "vault/vault.hpp"
#include "vault/watch_state.hpp"

namespace fs = std::filesystem;
using namespace tarn_editor_lib;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDrafts = 2000;
constexpr size_t kDraftBytes = 8 * 1024;
constexpr int kImages = 300;
constexpr size_t kImageBytes = 300 * 1024;
constexpr int kRuns = 11;

class NoEvents final : public shell::EventSink {
 public:
  void emit(const std::string&, const shell::Json&) override {}
};

class Inline final : public shell::MainPoster {
 public:
  void post(std::function<void()> task) override { task(); }
};

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t len = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, len, field) == 0) return std::stol(line.substr(len + 1));
  return -1;
}

// Starts a fresh peak-RSS window (Linux: "5" resets VmHWM to the current RSS).
void reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

std::string draft_text(std::mt19937& rng, int n) {
  static const char* const kPieces[] = {"公众号排版", "Markdown ", "**加粗**",   "\"引号\" ",       "`code` ",
                                        "\n\n",       "> 引用\n",  "- 列表项\n", "路径 C:\\\\dir ", "emoji 🙂 "};
  std::string out = "# 第 " + std::to_string(n) + " 篇\n\n";
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  while (out.size() < kDraftBytes) out += kPieces[pick(rng)];
  return out;
}

void generate(const fs::path& root) {
  std::mt19937 rng(42);
  for (int i = 0; i < kDrafts; ++i) {
    fs::path dir = root;
    if (i % 4 != 0) dir = dir / ("专栏" + std::to_string(i % 20)) / ("期" + std::to_string(i % 7));
    fs::create_directories(dir);
    std::ofstream(dir / ("文章 " + std::to_string(i) + ".md"), std::ios::binary) << draft_text(rng, i);
  }
  fs::create_directories(root / "images");
  std::string bytes(kImageBytes, '\0');
  for (int i = 0; i < kImages; ++i) {
    for (auto& b : bytes) b = static_cast<char>(rng());
    std::ofstream(root / "images" / ("img-" + std::to_string(i) + ".png"), std::ios::binary) << bytes;
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  // Every run writes about as much memory as the answer; keep it in the heap
  // between runs (no mmap for large blocks, no trimming), so neither side
  // pays fresh page faults that the other does not, whatever the allocator's
  // history. What is measured is the work, not the allocator's regime.
  // VAULT_BENCH_COLD=1 keeps the allocator's defaults instead (a first load
  // in a fresh process touches fresh memory).
  const bool cold = std::getenv("VAULT_BENCH_COLD") != nullptr;
  if (!cold && (!::mallopt(M_MMAP_MAX, 0) || !::mallopt(M_TRIM_THRESHOLD, 1 << 30)))
    std::fprintf(stderr, "mallopt refused: runs may pay page faults unevenly\n");
  fs::path root = fs::temp_directory_path() / ("vault-bench-" + std::to_string(::getpid()));
  fs::path config = root.string() + "-config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::printf("generating %d drafts (~%zu KB) and %d images (~%zu KB) in %s\n", kDrafts, kDraftBytes / 1024, kImages,
              kImageBytes / 1024, root.c_str());
  generate(root);

  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(e.path());
  size_t input_bytes = 0;
  for (const auto& f : files) input_bytes += fs::file_size(f);

  shell::StateRegistry states;
  states.manage(std::make_unique<vault::WatchState>());
  NoEvents events;
  shell::HeadlessPlatform platform;
  shell::Context context{states, events, platform};
  shell::CommandTable table;
  vault::register_commands(table);
  shell::WorkerPool pool(1);
  Inline main_thread;
  shell::Bridge bridge(table, context, pool, main_thread);
  const shell::Json args = {{"dir", root.string()}};

  size_t answer_bytes = 0;
  std::FILE* devnull = std::fopen("/dev/null", "wb");
  double handler_ms = 0, dump_ms = 0;
  auto run_load = [&] {
    auto start = Clock::now();
    bridge.dispatch("vault_load", args, [&](shell::Reply reply) {
      if (!reply.ok) {
        std::fprintf(stderr, "vault_load failed: %s\n", reply.error.c_str());
        std::exit(1);
      }
      handler_ms = ms_since(start);
      auto dump_start = Clock::now();
      // What the headless bridge writes: the answer line streamed in chunks to
      // its output (here /dev/null).
      {
        answer_bytes = 0;
        shell::ChunkSink sink([&](std::string_view chunk) {
          answer_bytes += chunk.size();
          std::fwrite(chunk.data(), 1, chunk.size(), devnull);
        });
        constexpr std::string_view head = "{\"id\":1,";
        sink.append(head.data(), head.size());
        shell::stream_envelope_members(reply, sink);
        sink.append("}\n", 2);
      }
      dump_ms = ms_since(dump_start);
    });
  };
  size_t floor_bytes = 0;
  auto run_floor = [&] {
    std::vector<std::string> encoded;
    encoded.reserve(files.size());
    std::string buffer;
    floor_bytes = 0;
    for (const auto& f : files) {
      if (!vault::read_bytes_into(f, buffer)) std::exit(1);
      encoded.push_back(shell::data_uri("image/png", buffer));
      floor_bytes += encoded.back().size();
    }
  };

  // Warm the page cache and the allocator.
  for (int i = 0; i < 2; ++i) {
    run_floor();
    run_load();
  }

  std::vector<double> load_ms, floor_ms, handler_list, dump_list;
  long load_peak_kb = 0, floor_peak_kb = 0;
  long base_kb = status_kb("VmRSS");
  for (int i = 0; i < kRuns; ++i) {
    reset_peak();
    auto t0 = Clock::now();
    run_floor();
    floor_ms.push_back(ms_since(t0));
    floor_peak_kb = std::max(floor_peak_kb, status_kb("VmHWM"));

    reset_peak();
    t0 = Clock::now();
    run_load();
    load_ms.push_back(ms_since(t0));
    handler_list.push_back(handler_ms);
    dump_list.push_back(dump_ms);
    load_peak_kb = std::max(load_peak_kb, status_kb("VmHWM"));
  }

  // The window's path: the answer as one string (envelope_text), which the
  // window hands to JavaScriptCore. Timed apart from the runs above.
  std::vector<double> window_ms;
  for (int i = 0; i < 3; ++i) {
    bridge.dispatch("vault_load", args, [&](shell::Reply reply) {
      auto start = Clock::now();
      std::string text = shell::envelope_text(reply);
      window_ms.push_back(ms_since(start));
      if (text.size() < answer_bytes / 2) std::exit(1);
    });
  }
  // The same answer as a tree of strings, as commands without a raw answer
  // give it: what the window's string cost before.
  std::vector<double> tree_window_ms;
  {
    auto tree = vault::vault_load(root.string());
    if (!tree) std::exit(1);
    shell::Reply reply = shell::Reply::success(std::move(*tree));
    for (int i = 0; i < 3; ++i) {
      auto start = Clock::now();
      std::string text = shell::envelope_text(reply);
      tree_window_ms.push_back(ms_since(start));
    }
  }
  double load = median(load_ms), floor = median(floor_ms);
  double answer_mb = answer_bytes / 1048576.0;
  std::printf("files: %zu, %.1f MB on disk\n", files.size(), input_bytes / 1048576.0);
  std::printf("vault_load + dump  median %8.1f ms  (answer %.1f MB)\n", load, answer_mb);
  std::printf("  of which the handler     %8.1f ms, dump of the answer %.1f ms\n", median(handler_list),
              median(dump_list));
  std::printf("floor: read+base64 median %8.1f ms  (output %.1f MB)\n", floor, floor_bytes / 1048576.0);
  std::printf("ratio                     %8.2f x  (goal <= 2)\n", load / floor);
  std::printf("ratio without the dump    %8.2f x\n", median(handler_list) / floor);
  std::printf("envelope_text of answer   %8.1f ms  (the window path's string; %.1f ms from a Json tree)\n",
              median(window_ms), median(tree_window_ms));
  if (cold) std::printf("memory: allocator defaults (VAULT_BENCH_COLD)\n");
  std::printf("RSS before runs           %8.1f MB\n", base_kb / 1024.0);
  std::printf("peak RSS vault_load+dump  %8.1f MB  = %.2f x answer (goal <= 3)\n", load_peak_kb / 1024.0,
              load_peak_kb / 1024.0 / answer_mb);
  std::printf("peak RSS floor            %8.1f MB\n", floor_peak_kb / 1024.0);
  // One machine-readable line for scripts/bench.sh.
  std::printf("RESULT {\"loadMs\":%.1f,\"floorMs\":%.1f,\"ratio\":%.3f,\"peakRssMb\":%.1f,\"answerMb\":%.1f}\n", load,
              floor, load / floor, load_peak_kb / 1024.0, answer_mb);

  std::error_code ec;
  fs::remove_all(root, ec);
  fs::remove_all(config, ec);
  return 0;
}

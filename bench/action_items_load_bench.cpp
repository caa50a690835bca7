// Memory of loading and saving a large action_items.json. Completed items
// are kept, so the list only grows; the list must load and save 50,000
// items of 200 characters, with the heap while loading under 10 times the
// file. Counted, not timed: every allocation goes through the counting
// operator new of counting_allocator.hpp; the figure that matters is the
// peak of live heap bytes per byte of file. "ReadFile" (the bytes alone) is
// the reference the load is set against; 2,300 items is about where saving
// once stopped.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/unicode.hpp"
#include "counting_allocator.hpp"
#include "os/app_dirs.hpp"
#include "platform/shell.hpp"
#include "reminders/action_items_file.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace talvex;

// `count` items of 200 characters: plain ASCII, or Vietnamese (most
// characters two or three bytes long).
std::vector<ActionItem> long_items(std::size_t count, bool vietnamese) {
  std::string description;
  const std::string word = vietnamese ? "Gửi báo cáo tuần " : "Send the weekly report ";
  while (unicode::code_point_count(description) < 200) description += word;
  while (unicode::code_point_count(description) > 200) description.pop_back();
  std::vector<ActionItem> items(count);
  for (std::size_t i = 0; i < count; ++i) {
    ActionItem& item = items[i];
    item.id = i + 1;
    item.description = description;
    item.source = vietnamese ? "zalo:Nhóm dự án" : "slack:#release";
    item.assigner = vietnamese ? "Nguyễn Văn A" : "Ana Lima";
    item.deadline = "Friday 17:00";
    item.detected_at = 1'710'072'000 + static_cast<std::int64_t>(i);
    item.status = i % 3 == 0 ? ActionItemStatus::Done : ActionItemStatus::Pending;
  }
  return items;
}

struct Fixture {
  testing::TempDir root;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path())};
  std::vector<ActionItem> items;
  std::size_t file_bytes = 0;

  Fixture(std::size_t count, bool vietnamese) : items(long_items(count, vietnamese)) {
    if (save_action_items(app, items)) {
      file_bytes = static_cast<std::size_t>(std::filesystem::file_size(*action_items_path(app)));
    }
  }
};

// Runs `work` once per iteration and reports the heap it needed beyond what
// was live before.
template <class F>
void measure(benchmark::State& state, F&& work) {
  Fixture fixture(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  if (fixture.file_bytes == 0) {
    state.SkipWithError("the list did not save");
    return;
  }
  bench::count_heap(state, fixture.file_bytes, "the list did not round-trip",
                    [&] { return work(fixture); });
  state.counters["items"] = static_cast<double>(fixture.items.size());
}

void BM_ReadFile(benchmark::State& state) {
  measure(state, [](Fixture& f) {
    return files::read_file(*action_items_path(f.app), ACTION_ITEMS_FILE_MAX_BYTES).ok();
  });
}

void BM_Load(benchmark::State& state) {
  measure(state, [](Fixture& f) { return load_action_items(f.app).size() == f.items.size(); });
}

void BM_Save(benchmark::State& state) {
  measure(state, [](Fixture& f) { return save_action_items(f.app, f.items).ok(); });
}

// Arguments: the number of items, then 0 for ASCII or 1 for Vietnamese.
void list_sizes(benchmark::internal::Benchmark* b) {
  b->Args({2'300, 0})->Args({50'000, 0})->Args({50'000, 1});
  b->Iterations(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ReadFile)->Apply(list_sizes);
BENCHMARK(BM_Load)->Apply(list_sizes);
BENCHMARK(BM_Save)->Apply(list_sizes);

}  // namespace

BENCHMARK_MAIN();

// Reliability of saving action_items.json: a thousand rounds of a writer
// killed at a random moment of a save. Every round must leave the old list
// or the new one, whole, and nothing beside the file but its temporary and
// lock files. Prints the tally; exits 1 on the first round that does not.

#include <cstdio>
#include <string>
#include <vector>

#include "os/app_dirs.hpp"
#include "platform/shell.hpp"
#include "reminders/action_items_file.hpp"
#include "support/killed_saves.hpp"
#include "support/temp_dir.hpp"

int main(int argc, char** argv) {
  using namespace talvex;
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 1000;

  testing::TempDir root;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path())};
  auto make = [](std::uint64_t id, std::string description) {
    ActionItem item;
    item.id = id;
    item.description = std::move(description);
    item.source = "slack:#general";
    return item;
  };
  const std::vector<ActionItem> old_items = {make(1, "old")};
  const std::vector<ActionItem> new_items = {make(1, "new"), make(2, std::string(20'000, 'n'))};
  if (!save_action_items(app, old_items)) return 1;

  const std::filesystem::path file = *action_items_path(app);
  testing::KilledSaveSetup setup{
      .file = file,
      .old_form = action_items_to_file_form(old_items),
      .new_form = action_items_to_file_form(new_items),
      .allowed = {"action_items.json", "action_items.json.tmp", "action_items.json.lock"},
      .save = [&](bool fresh) { return save_action_items(app, fresh ? new_items : old_items).ok(); },
  };
  const testing::KilledSaves seen = testing::kill_during_saves(setup, rounds);
  std::printf("killed saves: %d rounds left the old list, %d the new one\n", seen.old_seen,
              seen.new_seen);
  if (!seen.problem.empty()) {
    std::printf("FAILED: %s\n", seen.problem.c_str());
    return 1;
  }
  return 0;
}

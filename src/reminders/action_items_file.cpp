#include "reminders/action_items_file.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/json_file_store.hpp"
#include "base/log.hpp"

namespace talvex {

std::mutex ACTION_ITEMS_SAVE_LOCK;

namespace {

namespace fs = std::filesystem;

std::vector<ActionItem> no_items() { return {}; }

const StoredFileKind<std::vector<ActionItem>> ACTION_ITEMS_FILE{
    .log_target = ACTION_ITEMS_LOG_TARGET,
    .corrupted_warning = "action items corrupted ({}); resetting to empty list",
    .noun = "action items",
    .defaults = &no_items,
    .parse = &parse_action_items,
    .to_file_form = &action_items_to_file_form,
    .temporary_name = ACTION_ITEMS_TEMPORARY_NAME,
};

using ActionItemsVisit = StoredFileVisit<std::vector<ActionItem>>;

// The list is taken only once both locks are held: a save that starts later
// then always writes a list at least as new.
template <class List>
Status save_locked(const platform::AppHandle& app, List&& list) {
  Result<fs::path> path = action_items_path(app);
  if (!path) return fail(std::move(path).error());
  ActionItemsVisit visit(ACTION_ITEMS_FILE, *path, ACTION_ITEMS_SAVE_LOCK,
                         ActionItemsVisit::Intent::Write);
  return visit.write(list());
}

Status emit_changed(const platform::AppHandle& app) {
  return app.shell().emit_all(ACTION_ITEMS_CHANGED_EVENT, "null");
}

}  // namespace

Result<fs::path> action_items_path(const platform::AppHandle& app) {
  Result<fs::path> dir = app.dirs().config_dir();
  if (!dir) return fail(fmt::format("no config dir: {}", dir.error()));
  return *dir / ACTION_ITEMS_FILE_NAME;
}

std::vector<ActionItem> load_action_items(const platform::AppHandle& app) {
  Result<fs::path> path = action_items_path(app);
  if (!path) return {};
  // Loading creates nothing: a missing folder stays missing.
  ActionItemsVisit visit(ACTION_ITEMS_FILE, *path, ACTION_ITEMS_SAVE_LOCK,
                         ActionItemsVisit::Intent::Read);
  return std::move(visit.read().record);
}

Status save_action_items(const platform::AppHandle& app, const std::vector<ActionItem>& items) {
  return save_locked(app, [&]() -> const std::vector<ActionItem>& { return items; });
}

Status save_action_item_store(const platform::AppHandle& app, const ActionItemStore& store) {
  return save_locked(app, [&] { return snapshot_action_items(store); });
}

void persist_action_items(const platform::AppHandle& app, const ActionItemStore& store) {
  if (Status saved = save_action_item_store(app, store); !saved) {
    log::error(REMINDER_LOOP_LOG_TARGET, "[reminder] persist failed: {}", saved.error());
  }
  (void)emit_changed(app);
}

Status save_items_and_emit_changed(const platform::AppHandle& app, const ActionItemStore& store) {
  if (Status saved = save_action_item_store(app, store); !saved) return saved;
  return emit_changed(app);
}

}  // namespace talvex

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
    .max_bytes = ACTION_ITEMS_FILE_MAX_BYTES,
    .temporary = files::Temporary::Fixed,
};

using ActionItemsVisit = StoredFileVisit<std::vector<ActionItem>>;

// The list is taken only once both locks are held: a save that starts later
// then always writes a list at least as new.
template <class List, class Outcome>
Status save_locked(const platform::AppHandle& app, List&& list, Outcome&& outcome) {
  Result<fs::path> path = action_items_path(app);
  if (!path) {
    Status unknown = fail(std::move(path).error());
    std::lock_guard lock(ACTION_ITEMS_SAVE_LOCK);
    outcome(unknown);
    return unknown;
  }
  ActionItemsVisit visit(ACTION_ITEMS_FILE, *path, ACTION_ITEMS_SAVE_LOCK,
                         ActionItemsVisit::Intent::Write);
  Status written = visit.write(list());
  outcome(written);
  return written;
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

void remove_action_items_leftovers(const platform::AppHandle& app) {
  Result<fs::path> path = action_items_path(app);
  if (!path) return;
  ActionItemsVisit visit(ACTION_ITEMS_FILE, *path, ACTION_ITEMS_SAVE_LOCK,
                         ActionItemsVisit::Intent::Read);
  visit.remove_leftovers();
}

Status save_action_items(const platform::AppHandle& app, const std::vector<ActionItem>& items) {
  return save_locked(app, [&]() -> const std::vector<ActionItem>& { return items; },
                     [](const Status&) {});
}

// Noted under the save lock, so that the outcome kept is the last save's.
Status save_action_item_store(const platform::AppHandle& app, ActionItemStore& store) {
  return save_locked(app, [&] { return snapshot_action_items(store); },
                     [&](const Status& written) {
                       note_action_items_save(store, written ? std::nullopt
                                                             : std::optional(written.error()));
                     });
}

void persist_action_items(const platform::AppHandle& app, ActionItemStore& store) {
  if (Status saved = save_action_item_store(app, store); !saved) {
    log::error(REMINDER_LOOP_LOG_TARGET, "[reminder] persist failed: {}", saved.error());
  }
  (void)emit_changed(app);
}

Status save_items_and_emit_changed(const platform::AppHandle& app, ActionItemStore& store) {
  if (Status saved = save_action_item_store(app, store); !saved) {
    log::error(ACTION_ITEMS_LOG_TARGET, "saving the action items failed: {}", saved.error());
    return saved;
  }
  return emit_changed(app);
}

}  // namespace talvex

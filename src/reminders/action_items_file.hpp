#pragma once
// action_items.json: where the store is kept, and the two routines that save
// it and tell the web interface. The shell loads the file once at start;
// after that every change is saved by the code that made it. The file
// follows the stored-file rule (base/json_file_store.hpp): a damaged file
// loads as an empty list and is kept as action_items.json.bak before the
// first save replaces it.
//
// Lock order: ACTION_ITEMS_SAVE_LOCK, then the advisory lock on
// action_items.json.lock, then (for the snapshot, and to note how the save
// ended) the store's own. The log and the event come after all of them are
// released.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "os/result.hpp"
#include "platform/shell.hpp"
#include "reminders/action_items.hpp"

namespace talvex {

inline constexpr std::string_view ACTION_ITEMS_LOG_TARGET = "talvex_lib::action_items";
inline constexpr std::string_view REMINDER_LOOP_LOG_TARGET = "talvex_lib::reminder_loop";
inline constexpr std::string_view ACTION_ITEMS_FILE_NAME = "action_items.json";
// Completed items are kept, so the list only grows: room for 50,000 items
// of 200 characters with their fields (about 24 MB), also when every
// character takes four bytes (about 54 MB).
inline constexpr std::size_t ACTION_ITEMS_FILE_MAX_BYTES = std::size_t{64} << 20;
inline constexpr std::string_view ACTION_ITEMS_CHANGED_EVENT = "action-items-changed";

// Serialises every save of the store, from before its snapshot until the
// rename, so that a later save never writes an older list.
extern std::mutex ACTION_ITEMS_SAVE_LOCK;

// Worked out anew at every call; "no config dir: {}" when the application's
// folder is unknown.
Result<std::filesystem::path> action_items_path(const platform::AppHandle& app);

// Never fails: an unknown folder or a missing file gives an empty list
// silently; a damaged file (content that does not parse, bytes that are not
// UTF-8, a file that cannot be read) gives an empty list and the Warn record
// "action items corrupted ({}); resetting to empty list".
std::vector<ActionItem> load_action_items(const platform::AppHandle& app);

// At start-up, under the save lock and the file's lock: removes what killed
// saves left ("action_items.json.tmp", the backup's temporaries of
// processes no longer running).
void remove_action_items_leftovers(const platform::AppHandle& app);

// Writes the list: "no config dir: {}", "create config dir: {}",
// "write action items: {}", "commit action items: {}". Takes
// ACTION_ITEMS_SAVE_LOCK itself, so it must not be called holding it; a
// save of the store goes through save_action_item_store, which takes the
// snapshot under that lock.
Status save_action_items(const platform::AppHandle& app, const std::vector<ActionItem>& items);

// Saves a snapshot of the store under the save lock, and notes in the store
// how the save ended (note_action_items_save), for the reminders window.
Status save_action_item_store(const platform::AppHandle& app, ActionItemStore& store);

// Saves a snapshot (a failure is logged as "[reminder] persist failed: {}")
// and emits "action-items-changed" in either case.
void persist_action_items(const platform::AppHandle& app, ActionItemStore& store);

// Saves a snapshot and emits "action-items-changed"; the save's error text
// (logged as "saving the action items failed: {}", and then no event), or
// the emit's.
Status save_items_and_emit_changed(const platform::AppHandle& app, ActionItemStore& store);

}  // namespace talvex

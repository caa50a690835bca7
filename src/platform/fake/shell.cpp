// Compiled on its own (ALONE in src/CMakeLists.txt): its file-local
// `OP_NAMES` is scene.cpp's too (the desktop's operation names).
#include "platform/fake/shell.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace talvex::platform {
namespace {

constexpr std::array OP_NAMES{
    "set_command_handler", "set_close_handler",    "set_page_event_handler", "run",
    "post_to_main",        "run_on_main_and_wait", "exit",                   "restart",
    "has_window",          "is_visible",           "is_focused",             "show",
    "hide",                "focus",                "hidden_during_press",    "set_position",
    "start_dragging",      "cursor_position",      "monitors",               "emit_all",
    "emit_to",             "channel",              "app_origin",             "default_window_icon",
    "check_accelerator",   "create_tray",          "set_menu_item_text",     "set_tray_tooltip",
    "set_shortcut_handler", "register_shortcut",   "unregister_shortcut",    "is_autostart_enabled",
    "enable_autostart",    "disable_autostart",    "show_notification",      "open_url",
    "asset",
};
static_assert(OP_NAMES.size() == static_cast<std::size_t>(ShellOp::asset) + 1);

std::string window_not_found(std::string_view label) {
  return fmt::format("window not found: {}", label);
}

MenuItem* find_item(TrayDefinition& tray, std::string_view id) {
  for (MenuEntry& entry : tray.menu) {
    if (auto* item = std::get_if<MenuItem>(&entry); item && item->id == id) return item;
  }
  return nullptr;
}

}  // namespace

std::string_view shell_op_name(ShellOp op) { return OP_NAMES[static_cast<std::size_t>(op)]; }

std::string shortcut_text(const Shortcut& shortcut) {
  std::string text;
  constexpr std::pair<Modifier, std::string_view> ORDER[] = {
      {Modifier::control, "Control"},
      {Modifier::alt, "Alt"},
      {Modifier::shift, "Shift"},
      {Modifier::super, "Super"},
  };
  for (const auto& [modifier, name] : ORDER) {
    if (shortcut.has(modifier)) text += fmt::format("{}+", name);
  }
  return text + shortcut.key;
}

FakeShell::FakeShell(FakeShellOptions options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {
  for (const std::string& label : options_.windows) windows_.emplace(label, FakeWindow{});
}

FakeShell::~FakeShell() = default;

std::optional<std::string> FakeShell::record(ShellOp op, std::string_view first,
                                             std::string_view rest) {
  std::string line(shell_op_name(op));
  for (std::string_view part : {first, rest}) {
    if (!part.empty()) line += fmt::format(" {}", part);
  }
  calls_.push_back(std::move(line));
  std::optional<std::string> failure;
  for (Cue& cue : cues_) {
    if (cue.op != op || (cue.match && *cue.match != first)) continue;
    if (cue.skip > 0) {
      --cue.skip;
    } else if (cue.times > 0) {
      if (cue.times != ALWAYS) --cue.times;
      if (!failure) failure = cue.text;
    }
  }
  return failure;
}

FakeWindow* FakeShell::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

void FakeShell::deliver(std::string_view label, Delivery delivery) {
  FakeWindow* window = find(label);
  if (window == nullptr) return;
  auto& queue = window->page_ready ? delivered_[std::string(label)] : held_[std::string(label)];
  queue.push_back(std::move(delivery));
}

bool FakeShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// ---- Lifecycle ----

void FakeShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(mu_);
  record(ShellOp::set_command_handler);
  command_handler_ = std::move(handler);
}

void FakeShell::set_close_handler(std::function<void(const std::string& label)> handler) {
  std::lock_guard lock(mu_);
  record(ShellOp::set_close_handler);
  close_handler_ = std::move(handler);
}

void FakeShell::set_page_event_handler(std::function<void(const PageEvent& event)> handler) {
  std::lock_guard lock(mu_);
  record(ShellOp::set_page_event_handler);
  page_event_handler_ = std::move(handler);
}

void FakeShell::set_listen_handler(
    std::function<void(const std::string& label, const std::string& event)> handler) {
  std::lock_guard lock(mu_);
  listen_handler_ = std::move(handler);
}

void FakeShell::set_second_copy_notice(std::function<std::string()> notice) {
  std::lock_guard lock(mu_);
  second_copy_notice_ = std::move(notice);
}

void FakeShell::set_end_request_handler(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  end_request_handler_ = std::move(handler);
}

bool FakeShell::request_end() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    handler = end_request_handler_;
  }
  if (handler) handler();
  return static_cast<bool>(handler);
}

std::optional<std::string> FakeShell::second_copy_notice() {
  std::function<std::string()> notice;
  {
    std::lock_guard lock(mu_);
    notice = second_copy_notice_;
  }
  if (!notice) return std::nullopt;
  return notice();
}

int FakeShell::run(std::function<Status()> setup) {
  {
    std::lock_guard lock(mu_);
    record(ShellOp::run);
    main_thread_ = std::this_thread::get_id();
    for (auto& [label, window] : windows_) window.visible = window.focused = false;
  }
  Status ready = setup();
  if (!ready) {
    std::lock_guard lock(mu_);
    fatal_error_ = ready.error();
    return 1;
  }
  run_posted();
  std::lock_guard lock(mu_);
  return exit_status_.value_or(0);
}

Status FakeShell::post_to_main(std::function<void()> work) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::post_to_main)) return fail(*failure);
  posted_.push_back({std::move(work), nullptr});
  cv_.notify_all();
  return {};
}

Status FakeShell::run_on_main_and_wait(std::function<void()> work) {
  std::unique_lock lock(mu_);
  if (auto failure = record(ShellOp::run_on_main_and_wait)) return fail(*failure);
  if (on_main_thread()) {
    lock.unlock();
    work();
    return {};
  }
  bool done = false;
  posted_.push_back({std::move(work), &done});
  cv_.notify_all();
  cv_.wait(lock, [&] { return done; });
  return {};
}

void FakeShell::exit(int status) {
  std::lock_guard lock(mu_);
  record(ShellOp::exit, std::to_string(status));
  exit_status_ = status;
}

void FakeShell::restart() {
  std::lock_guard lock(mu_);
  record(ShellOp::restart);
  ++restarts_;
}

std::size_t FakeShell::run_posted() {
  std::size_t ran = 0;
  while (true) {
    Posted next;
    {
      std::lock_guard lock(mu_);
      if (posted_.empty()) return ran;
      next = std::move(posted_.front());
      posted_.pop_front();
    }
    next.work();
    ++ran;
    if (next.done != nullptr) {
      std::lock_guard lock(mu_);
      *next.done = true;
      cv_.notify_all();
    }
  }
}

std::size_t FakeShell::wait_and_run_posted() {
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !posted_.empty(); });
  }
  return run_posted();
}

std::size_t FakeShell::posted_pending() const {
  std::lock_guard lock(mu_);
  return posted_.size();
}

std::optional<int> FakeShell::exit_status() const {
  std::lock_guard lock(mu_);
  return exit_status_;
}

std::size_t FakeShell::restarts() const {
  std::lock_guard lock(mu_);
  return restarts_;
}

std::optional<std::string> FakeShell::fatal_error() const {
  std::lock_guard lock(mu_);
  return fatal_error_;
}

// ---- Windows ----

bool FakeShell::has_window(std::string_view label) {
  std::lock_guard lock(mu_);
  record(ShellOp::has_window, label);
  return find(label) != nullptr;
}

Result<bool> FakeShell::is_visible(std::string_view label) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::is_visible, label)) return fail(*failure);
  FakeWindow* window = find(label);
  if (window == nullptr) return fail(window_not_found(label));
  return window->visible;
}

Result<bool> FakeShell::is_focused(std::string_view label) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::is_focused, label)) return fail(*failure);
  FakeWindow* window = find(label);
  if (window == nullptr) return fail(window_not_found(label));
  return window->focused;
}

Status FakeShell::show(std::string_view label) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::show, label)) return fail(*failure);
  FakeWindow* window = find(label);
  if (window == nullptr) return fail(window_not_found(label));
  window->visible = true;
  return {};
}

Status FakeShell::hide(std::string_view label) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::hide, label)) return fail(*failure);
  FakeWindow* window = find(label);
  if (window == nullptr) return fail(window_not_found(label));
  if (window->visible) window->last_hide = WindowHide{press_clock_, window->focused};
  window->visible = window->focused = false;
  return {};
}

bool FakeShell::hidden_during_press(std::string_view label) {
  std::lock_guard lock(mu_);
  record(ShellOp::hidden_during_press, label);
  const FakeWindow* window = find(label);
  return window != nullptr && press_at_ &&
         platform::hidden_during_press(window->last_hide, *press_at_, press_clock_);
}

Status FakeShell::focus(std::string_view label) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::focus, label)) return fail(*failure);
  FakeWindow* window = find(label);
  if (window == nullptr) return fail(window_not_found(label));
  for (auto& [other, state] : windows_) state.focused = false;
  window->focused = true;
  return {};
}

Status FakeShell::set_position(std::string_view label, PhysicalPosition position) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::set_position, label,
                            fmt::format("{} {}", position.x, position.y))) {
    return fail(*failure);
  }
  FakeWindow* window = find(label);
  if (window == nullptr) return fail(window_not_found(label));
  window->position = position;
  return {};
}

Status FakeShell::start_dragging(std::string_view label) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::start_dragging, label)) return fail(*failure);
  if (find(label) == nullptr) return fail(window_not_found(label));
  return {};
}

bool FakeShell::request_close(std::string_view label) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mu_);
    FakeWindow* window = find(label);
    if (window == nullptr) return false;
    window->visible = window->focused = false;
    handler = close_handler_;
  }
  if (handler) handler(std::string(label));
  return true;
}

void FakeShell::focus_elsewhere() {
  std::lock_guard lock(mu_);
  for (auto& [label, window] : windows_) window.focused = false;
}

std::optional<FakeWindow> FakeShell::window(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

// ---- Screen ----

Result<CursorPosition> FakeShell::cursor_position() {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::cursor_position)) return fail(*failure);
  return options_.cursor;
}

Result<std::vector<Monitor>> FakeShell::monitors() {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::monitors)) return fail(*failure);
  return options_.monitors;
}

void FakeShell::set_cursor(CursorPosition cursor) {
  std::lock_guard lock(mu_);
  options_.cursor = cursor;
}

void FakeShell::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mu_);
  options_.monitors = std::move(monitors);
}

// ---- Events and channels ----

Status FakeShell::emit_all(std::string_view event, std::string payload) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::emit_all, event, payload)) return fail(*failure);
  for (const auto& [label, window] : windows_) {
    deliver(label, {std::string(event), payload});
  }
  return {};
}

Status FakeShell::emit_to(std::string_view label, std::string_view event, std::string payload) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::emit_to, label, fmt::format("{} {}", event, payload))) {
    return fail(*failure);
  }
  if (find(label) == nullptr) return fail(window_not_found(label));
  deliver(label, {std::string(event), std::move(payload)});
  return {};
}

StreamSink<std::string> FakeShell::channel(std::string_view label, std::uint64_t id) {
  std::lock_guard lock(mu_);
  record(ShellOp::channel, label, std::to_string(id));
  return [this, key = std::pair(std::string(label), id)](const std::string& message) {
    std::lock_guard lock(mu_);
    channels_[key].push_back(message);
  };
}

std::string FakeShell::app_origin() {
  std::lock_guard lock(mu_);
  record(ShellOp::app_origin);
  return options_.origin;
}

void FakeShell::set_page_ready(std::string_view label, bool ready) {
  std::lock_guard lock(mu_);
  FakeWindow* window = find(label);
  if (window == nullptr) return;
  window->page_ready = ready;
  if (!ready) return;
  auto held = held_.find(label);
  if (held == held_.end()) return;
  auto& delivered = delivered_[std::string(label)];
  for (Delivery& delivery : held->second) delivered.push_back(std::move(delivery));
  held_.erase(held);
}

void FakeShell::page_listens(std::string_view label, std::string_view event) {
  std::function<void(const std::string&, const std::string&)> handler;
  {
    std::lock_guard lock(mu_);
    handler = listen_handler_;
  }
  if (handler) handler(std::string(label), std::string(event));
}

std::vector<Delivery> FakeShell::deliveries(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = delivered_.find(label);
  return it == delivered_.end() ? std::vector<Delivery>{} : it->second;
}

std::vector<std::string> FakeShell::channel_messages(std::string_view label,
                                                     std::uint64_t id) const {
  std::lock_guard lock(mu_);
  auto it = channels_.find(std::pair(std::string(label), id));
  return it == channels_.end() ? std::vector<std::string>{} : it->second;
}

void FakeShell::page_emit(std::string_view from_label, std::string_view event, std::string payload,
                          std::optional<std::string> to_label) {
  std::function<void(const PageEvent&)> handler;
  {
    std::lock_guard lock(mu_);
    if (to_label) {
      deliver(*to_label, {std::string(event), payload});
    } else {
      for (const auto& [label, window] : windows_) deliver(label, {std::string(event), payload});
    }
    handler = page_event_handler_;
  }
  if (handler) {
    handler(PageEvent{std::string(from_label), std::string(event), std::move(payload),
                      std::move(to_label)});
  }
}

// ---- Commands ----

std::size_t FakeShell::invoke(std::string_view label, std::string_view name, std::string args,
                              std::optional<std::string> origin) {
  CommandHandler handler;
  std::size_t index = 0;
  std::string from;
  {
    std::lock_guard lock(mu_);
    index = next_call_++;
    handler = command_handler_;
    from = origin.value_or(options_.origin);
  }
  Responder responder([this, index](bool ok, std::string json) {
    std::lock_guard lock(mu_);
    answers_[index] = Answer{ok, std::move(json)};
    cv_.notify_all();
  });
  CommandCall call{std::string(name), std::move(args), std::string(label), std::move(from),
                   responder};
  if (!handler || !handler(std::move(call))) responder.reject(command_not_found(name));
  return index;
}

std::optional<Answer> FakeShell::answer(std::size_t call) const {
  std::lock_guard lock(mu_);
  auto it = answers_.find(call);
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

Answer FakeShell::wait_answer(std::size_t call) const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return answers_.contains(call); });
  return answers_.at(call);
}

// ---- Tray ----

std::optional<Image> FakeShell::default_window_icon() {
  std::lock_guard lock(mu_);
  record(ShellOp::default_window_icon);
  return options_.window_icon;
}

Status FakeShell::check_accelerator(std::string_view accelerator) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::check_accelerator, accelerator)) return fail(*failure);
  auto refused = refused_accelerators_.find(accelerator);
  if (refused != refused_accelerators_.end()) return fail(refused->second);
  return {};
}

Status FakeShell::create_tray(TrayDefinition definition) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::create_tray, definition.tooltip)) return fail(*failure);
  if (tray_) return fail("tray icon already created");
  for (const MenuEntry& entry : definition.menu) {
    const auto* item = std::get_if<MenuItem>(&entry);
    if (item == nullptr || !item->accelerator) continue;
    auto refused = refused_accelerators_.find(*item->accelerator);
    if (refused != refused_accelerators_.end()) return fail(refused->second);
  }
  tray_ = std::move(definition);
  return {};
}

Status FakeShell::set_menu_item_text(std::string_view id, std::string_view text) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::set_menu_item_text, id, text)) return fail(*failure);
  MenuItem* item = tray_ ? find_item(*tray_, id) : nullptr;
  if (item == nullptr) return fail(fmt::format("menu item not found: {}", id));
  item->text = std::string(text);
  return {};
}

Status FakeShell::set_tray_tooltip(std::string_view text) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::set_tray_tooltip, text)) return fail(*failure);
  if (!tray_) return fail("no tray icon");
  tray_->tooltip = std::string(text);
  return {};
}

std::optional<TrayDefinition> FakeShell::tray() const {
  std::lock_guard lock(mu_);
  return tray_;
}

bool FakeShell::click_tray_item(std::string_view id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mu_);
    MenuItem* item = tray_ ? find_item(*tray_, id) : nullptr;
    if (item == nullptr || !item->enabled) return false;
    handler = tray_->on_menu_item;
  }
  if (handler) handler(std::string(id));
  return static_cast<bool>(handler);
}

bool FakeShell::lose_tray_host() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    if (tray_) handler = tray_->on_unavailable;
  }
  if (handler) handler();
  return static_cast<bool>(handler);
}

void FakeShell::refuse_accelerator(std::string accelerator, std::string reason) {
  std::lock_guard lock(mu_);
  refused_accelerators_[std::move(accelerator)] = std::move(reason);
}

// ---- Global shortcuts ----

void FakeShell::set_shortcut_handler(
    std::function<void(const Shortcut& shortcut, ShortcutState state)> handler) {
  std::lock_guard lock(mu_);
  record(ShellOp::set_shortcut_handler);
  shortcut_handler_ = std::move(handler);
}

Status FakeShell::register_shortcut(const Shortcut& shortcut) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::register_shortcut, shortcut_text(shortcut))) {
    return fail(*failure);
  }
  auto held = [&](const std::vector<Shortcut>& list) {
    return std::find(list.begin(), list.end(), shortcut) != list.end();
  };
  if (held(taken_) || held(registered_)) return fail(std::string(SHORTCUT_IN_USE));
  registered_.push_back(shortcut);
  return {};
}

Status FakeShell::unregister_shortcut(const Shortcut& shortcut) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::unregister_shortcut, shortcut_text(shortcut))) {
    return fail(*failure);
  }
  auto it = std::find(registered_.begin(), registered_.end(), shortcut);
  if (it == registered_.end()) {
    return fail(fmt::format("shortcut not registered: {}", shortcut_text(shortcut)));
  }
  registered_.erase(it);
  return {};
}

void FakeShell::take_shortcut(const Shortcut& shortcut) {
  std::lock_guard lock(mu_);
  taken_.push_back(shortcut);
}

std::vector<Shortcut> FakeShell::registered_shortcuts() const {
  std::lock_guard lock(mu_);
  return registered_;
}

bool FakeShell::press_shortcut(const Shortcut& shortcut, const std::function<void()>& first) {
  return deliver_shortcut(shortcut, ShortcutState::pressed, first);
}

bool FakeShell::release_shortcut(const Shortcut& shortcut) {
  return deliver_shortcut(shortcut, ShortcutState::released, {});
}

bool FakeShell::deliver_shortcut(const Shortcut& shortcut, ShortcutState state, const std::function<void()>& first) {
  std::function<void(const Shortcut&, ShortcutState)> handler;
  {
    std::lock_guard lock(mu_);
    if (std::find(registered_.begin(), registered_.end(), shortcut) == registered_.end()) {
      return false;
    }
    handler = shortcut_handler_;
    if (state == ShortcutState::pressed) press_at_ = ++press_clock_;
  }
  if (first) first();
  if (handler) handler(shortcut, state);
  std::lock_guard lock(mu_);
  if (state == ShortcutState::pressed) {
    // A hide is one press's at most.
    for (auto& [label, window] : windows_) window.last_hide.reset();
  }
  press_at_.reset();
  return static_cast<bool>(handler);
}

// ---- Start at login ----

Result<bool> FakeShell::is_autostart_enabled() {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::is_autostart_enabled)) return fail(*failure);
  return autostart_;
}

Status FakeShell::enable_autostart() {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::enable_autostart)) return fail(*failure);
  autostart_ = true;
  return {};
}

Status FakeShell::disable_autostart() {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::disable_autostart)) return fail(*failure);
  autostart_ = false;
  return {};
}

bool FakeShell::autostart() const {
  std::lock_guard lock(mu_);
  return autostart_;
}

void FakeShell::set_autostart(bool enabled) {
  std::lock_guard lock(mu_);
  autostart_ = enabled;
}

// ---- Notifications, the opener, the assets ----

Status FakeShell::show_notification(Notification notification) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::show_notification, notification.title,
                            fmt::format("| {} | {}", notification.body,
                                        notification.action_label))) {
    return fail(*failure);
  }
  notifications_.push_back(std::move(notification));
  return {};
}

std::vector<Notification> FakeShell::notifications() const {
  std::lock_guard lock(mu_);
  return notifications_;
}

bool FakeShell::activate_notification(std::size_t index, const std::string& argument) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mu_);
    if (index >= notifications_.size()) return false;
    handler = notifications_[index].on_activated;
  }
  if (handler) handler(argument);
  return true;
}

Status FakeShell::open_url(std::string_view url) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::open_url, url)) return fail(*failure);
  if (Status allowed = check_opener_url(url); !allowed) return allowed;
  opened_.emplace_back(url);
  return {};
}

std::vector<std::string> FakeShell::opened_urls() const {
  std::lock_guard lock(mu_);
  return opened_;
}

Result<Asset> FakeShell::asset(std::string_view path) {
  std::lock_guard lock(mu_);
  if (auto failure = record(ShellOp::asset, path)) return fail(*failure);
  auto it = assets_.find(path);
  if (it == assets_.end()) return fail(fmt::format("asset not found: {}", path));
  return it->second;
}

void FakeShell::add_asset(std::string path, Asset asset) {
  std::lock_guard lock(mu_);
  assets_[std::move(path)] = std::move(asset);
}

// ---- Record and cues ----

std::vector<std::string> FakeShell::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<std::string> FakeShell::calls_of(ShellOp op) const {
  std::lock_guard lock(mu_);
  std::string_view name = shell_op_name(op);
  std::vector<std::string> args;
  for (const std::string& line : calls_) {
    if (line == name) {
      args.emplace_back();
    } else if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ' ') {
      args.push_back(line.substr(name.size() + 1));
    }
  }
  return args;
}

void FakeShell::clear_calls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

void FakeShell::inject_failure(ShellOp op, std::string text, std::optional<std::string> match,
                               std::size_t skip, std::size_t times) {
  std::lock_guard lock(mu_);
  cues_.push_back({op, std::move(text), std::move(match), skip, times});
}

void FakeShell::clear_failures() {
  std::lock_guard lock(mu_);
  cues_.clear();
}

}  // namespace talvex::platform

#include "channels/foreground_win.hpp"

#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "channels/registry.hpp"

namespace talvex {

namespace {

// The foreground window, when it belongs to the named process.
std::optional<platform::WindowHandle> foreground_of(platform::Desktop& desktop,
                                                    std::string_view process_name) {
  std::optional<platform::WindowHandle> window = desktop.foreground_window();
  if (!window) return std::nullopt;
  Result<std::uint32_t> pid = desktop.window_process_id(*window);
  if (!pid || *pid == 0) return std::nullopt;
  std::optional<std::string> path = process_image_path(desktop, *pid);
  if (!path || !image_stem_matches(*path, process_name)) return std::nullopt;
  return window;
}

}  // namespace

bool image_stem_matches(std::string_view image_path, std::string_view process_name) {
  std::string_view file = image_path;
  if (std::size_t sep = file.find_last_of("\\/"); sep != std::string_view::npos) {
    file.remove_prefix(sep + 1);
  }
  if (std::size_t dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
  return ascii::iequals(file, process_name);
}

std::optional<std::string> process_image_path(platform::Desktop& desktop, std::uint32_t pid) {
  // The process handle closes when `process` goes, on every path.
  Result<platform::Process> process = desktop.open_process(pid);
  if (!process) return std::nullopt;
  Result<std::u16string> path = desktop.process_image_path(*process, IMAGE_PATH_UNITS);
  if (!path) return std::nullopt;
  return unicode::from_utf16(*path);
}

std::optional<std::string> foreground_window_title(platform::Desktop& desktop,
                                                   std::string_view process_name) {
  std::optional<platform::WindowHandle> window = foreground_of(desktop, process_name);
  if (!window) return std::nullopt;
  Result<std::u16string> title = desktop.window_text(*window, WINDOW_TITLE_UNITS);
  if (!title || title->empty()) return std::nullopt;
  std::string trimmed = unicode::trim_white_space(unicode::from_utf16(*title));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<WindowCenter> foreground_window_center(platform::Desktop& desktop,
                                                     std::string_view process_name) {
  std::optional<platform::WindowHandle> window = foreground_of(desktop, process_name);
  if (!window) return std::nullopt;
  Result<platform::Rect> rect = desktop.window_rect(*window);
  if (!rect) return std::nullopt;
  // Floats before halving, so that the sums cannot overflow.
  return WindowCenter{(static_cast<double>(rect->left) + static_cast<double>(rect->right)) / 2.0,
                      (static_cast<double>(rect->top) + static_cast<double>(rect->bottom)) / 2.0};
}

std::optional<WindowCenter> app_foreground_center(platform::Desktop& desktop,
                                                  const AppProfile& profile) {
  for (std::string_view name : profile.process_names) {
    if (auto center = foreground_window_center(desktop, name)) return center;
  }
  return std::nullopt;
}

std::optional<std::string> app_foreground_title(platform::Desktop& desktop,
                                                const AppProfile& profile) {
  for (std::string_view name : profile.process_names) {
    if (auto title = foreground_window_title(desktop, name)) return title;
  }
  return std::nullopt;
}

std::optional<ConversationKey> detect_foreground_conversation(platform::Desktop& desktop) {
  for (const AppProfile* profile : app_profiles()) {
    if (!app_foreground_center(desktop, *profile)) continue;
    std::optional<std::string> title = app_foreground_title(desktop, *profile);
    if (!title) return std::nullopt;
    std::string label = unicode::trim_white_space(*title);
    if (label.empty()) return std::nullopt;
    return ConversationKey{std::move(label), profile->app};
  }
  return std::nullopt;
}

std::optional<ConversationKey> detect_foreground_conversation() {
  return detect_foreground_conversation(platform::process_desktop());
}

}  // namespace talvex

#include "channels/foreground_win.hpp"

#include "base/ascii.hpp"
#include "base/unicode.hpp"

namespace talvex {

namespace {

// The foreground window and its process image, read once per probe: none
// when there is no foreground window or its process cannot be identified.
struct Foreground {
  platform::WindowHandle window = 0;
  std::string image_path;

  bool is(std::string_view process_name) const {
    return image_stem_matches(image_path, process_name);
  }
};

std::optional<Foreground> read_foreground(platform::Desktop& desktop) {
  std::optional<platform::WindowHandle> window = desktop.foreground_window();
  if (!window) return std::nullopt;
  Result<std::uint32_t> pid = desktop.window_process_id(*window);
  if (!pid || *pid == 0) return std::nullopt;
  std::optional<std::string> path = process_image_path(desktop, *pid);
  if (!path) return std::nullopt;
  return Foreground{*window, std::move(*path)};
}

std::optional<std::string> title_of(platform::Desktop& desktop, platform::WindowHandle window) {
  Result<std::u16string> title = desktop.window_text(window, WINDOW_TITLE_UNITS);
  if (!title || title->empty()) return std::nullopt;
  std::string trimmed = unicode::trim_white_space(unicode::from_utf16(*title));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<WindowCenter> center_of(platform::Desktop& desktop, platform::WindowHandle window) {
  Result<platform::Rect> rect = desktop.window_rect(window);
  if (!rect) return std::nullopt;
  // Floats before halving, so that the sums cannot overflow.
  return WindowCenter{(static_cast<double>(rect->left) + static_cast<double>(rect->right)) / 2.0,
                      (static_cast<double>(rect->top) + static_cast<double>(rect->bottom)) / 2.0};
}

// The profile's process names in their order, each only when the ones before
// it gave nothing, against the one reading of the foreground.
template <class Probe>
auto first_of_profile(const Foreground& front, const AppProfile& profile, Probe probe)
    -> decltype(probe()) {
  for (std::string_view name : profile.process_names) {
    if (!front.is(name)) continue;
    if (auto answer = probe()) return answer;
  }
  return std::nullopt;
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
  std::optional<Foreground> front = read_foreground(desktop);
  if (!front || !front->is(process_name)) return std::nullopt;
  return title_of(desktop, front->window);
}

std::optional<WindowCenter> foreground_window_center(platform::Desktop& desktop,
                                                     std::string_view process_name) {
  std::optional<Foreground> front = read_foreground(desktop);
  if (!front || !front->is(process_name)) return std::nullopt;
  return center_of(desktop, front->window);
}

std::optional<WindowCenter> app_foreground_center(platform::Desktop& desktop,
                                                  const AppProfile& profile) {
  std::optional<Foreground> front = read_foreground(desktop);
  if (!front) return std::nullopt;
  return first_of_profile(*front, profile, [&] { return center_of(desktop, front->window); });
}

std::optional<std::string> app_foreground_title(platform::Desktop& desktop,
                                                const AppProfile& profile) {
  std::optional<Foreground> front = read_foreground(desktop);
  if (!front) return std::nullopt;
  return first_of_profile(*front, profile, [&] { return title_of(desktop, front->window); });
}

std::optional<ConversationKey> detect_foreground_conversation(
    platform::Desktop& desktop, std::span<const AppProfile* const> profiles) {
  // The window, its process and its image are read once; the centre and
  // the title are read only for the app in front.
  std::optional<Foreground> front = read_foreground(desktop);
  if (!front) return std::nullopt;
  for (const AppProfile* profile : profiles) {
    if (!first_of_profile(*front, *profile, [&] { return center_of(desktop, front->window); })) {
      continue;
    }
    std::optional<std::string> title =
        first_of_profile(*front, *profile, [&] { return title_of(desktop, front->window); });
    if (!title) return std::nullopt;
    std::string label = unicode::trim_white_space(*title);
    if (label.empty()) return std::nullopt;
    return ConversationKey{std::move(label), profile->app};
  }
  return std::nullopt;
}

}  // namespace talvex

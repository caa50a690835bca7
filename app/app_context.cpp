#include "app/app_context.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace talvex::app {
namespace {

// Every shell operation a web view may call, by facility. All of them are
// granted to the same three windows; the logs window gets none.
constexpr std::array<std::string_view, 115> GRANTED = {
    // application (8)
    "app:name", "app:version", "app:identifier", "app:shell_version", "app:bundle_type",
    "app:supports_multiple_windows", "app:register_listener", "app:remove_listener",
    // events (4)
    "event:emit", "event:emit_to", "event:listen", "event:unlisten",
    // global shortcuts (3)
    "global_shortcut:is_registered", "global_shortcut:register", "global_shortcut:unregister",
    // images (5)
    "image:from_bytes", "image:from_path", "image:new", "image:rgba", "image:size",
    // menus (22)
    "menu:new", "menu:create_default", "menu:get", "menu:append", "menu:prepend", "menu:insert",
    "menu:remove", "menu:remove_at", "menu:items", "menu:text", "menu:is_checked",
    "menu:is_enabled", "menu:set_text", "menu:set_checked", "menu:set_enabled",
    "menu:set_accelerator", "menu:set_icon", "menu:popup", "menu:set_as_app_menu",
    "menu:set_as_window_menu", "menu:set_as_help_menu", "menu:set_as_windows_menu",
    // notifications (16)
    "notification:is_permission_granted", "notification:request_permission",
    "notification:permission_state", "notification:notify", "notification:batch",
    "notification:cancel", "notification:cancel_all", "notification:get_pending",
    "notification:get_active", "notification:remove_active", "notification:create_channel",
    "notification:delete_channel", "notification:list_channels",
    "notification:register_action_types", "notification:register_listener",
    "notification:show",
    // opener (2)
    "opener:open_url", "opener:reveal_item_in_dir",
    // paths (8)
    "path:basename", "path:dirname", "path:extname", "path:is_absolute", "path:join",
    "path:normalize", "path:resolve", "path:resolve_directory",
    // resources (1)
    "resources:close",
    // tray (12)
    "tray:new", "tray:get_by_id", "tray:remove_by_id", "tray:set_icon",
    "tray:set_icon_as_template", "tray:set_menu", "tray:set_show_menu_on_left_click",
    "tray:set_title", "tray:set_tooltip", "tray:set_visible", "tray:set_temp_dir_path",
    "tray:set_menu_on_left_click",
    // web views (4)
    "webview:get_all_webviews", "webview:internal_toggle_devtools", "webview:webview_position",
    "webview:webview_size",
    // windows (30): 27 queries, the maximise toggle, hiding and dragging
    "window:title", "window:theme", "window:available_monitors", "window:primary_monitor",
    "window:current_monitor", "window:monitor_from_point", "window:scale_factor",
    "window:inner_position", "window:outer_position", "window:inner_size", "window:outer_size",
    "window:cursor_position", "window:get_all_windows", "window:is_focused", "window:is_visible",
    "window:is_enabled", "window:is_decorated", "window:is_resizable", "window:is_closable",
    "window:is_maximizable", "window:is_minimizable", "window:is_maximized",
    "window:is_minimized", "window:is_fullscreen", "window:is_always_on_top",
    "window:scene_identifier", "window:activity_name", "window:internal_toggle_maximize",
    "window:hide", "window:start_dragging",
};

// A list shorter than its size would end in empty names.
static_assert(!GRANTED.back().empty(), "every granted operation is named");

platform::Image product_icon() {
  // 16 × 16: a filled disc in the product's indigo with a white "T".
  platform::Image icon{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const double dx = x - 7.5, dy = y - 7.5;
      if (dx * dx + dy * dy > 7.6 * 7.6) continue;
      const bool letter = (y >= 4 && y <= 5 && x >= 4 && x <= 11) || (y >= 4 && y <= 12 && x >= 7 && x <= 8);
      std::uint8_t* p = &icon.rgba[static_cast<std::size_t>(y * 16 + x) * 4];
      p[0] = letter ? 0xff : 0x4f;
      p[1] = letter ? 0xff : 0x46;
      p[2] = letter ? 0xff : 0xe5;
      p[3] = 0xff;
    }
  }
  return icon;
}

}  // namespace

platform::AppContext generate_app_context(platform::AssetCollection assets) {
  platform::AppContext context;
  context.product_name = "Talvex";
  context.version = "0.1.0";
  context.identifier = "com.talvex.app";
  context.windows = {
      {"main", "Talvex", 640, 620, false, true, false, true, true},
      {"settings", "Talvex Settings", 620, 620, true, false, true, false, false},
      {"reminder", "Talvex Reminders", 420, 560, true, false, true, false, false},
      {"logs", "Talvex Logs", 700, 560, true, false, true, false, false},
  };
  context.assets = assets;
  for (std::string_view operation : GRANTED) {
    context.grants.push_back({std::string(operation), {"main", "settings", "reminder"}});
  }
  context.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  context.default_window_icon = product_icon();
  context.package = {"Talvex", "0.1.0", "Talvex", "Talvex — local AI reply assistant for Slack",
                     "talvex"};
  return context;
}

}  // namespace talvex::app

#include "platform/desktop.hpp"

#include <array>

namespace talvex::platform {

namespace {

// Indexed by id - 50000.
constexpr std::array<std::string_view, LAST_CONTROL_TYPE_ID - FIRST_CONTROL_TYPE_ID + 1>
    CONTROL_TYPE_NAMES = {
        "Button",     "Calendar",  "CheckBox",     "ComboBox",   "Edit",
        "Hyperlink",  "Image",     "ListItem",     "List",       "Menu",
        "MenuBar",    "MenuItem",  "ProgressBar",  "RadioButton", "ScrollBar",
        "Slider",     "Spinner",   "StatusBar",    "Tab",        "TabItem",
        "Text",       "ToolBar",   "ToolTip",      "Tree",       "TreeItem",
        "Custom",     "Group",     "Thumb",        "DataGrid",   "DataItem",
        "Document",   "SplitButton", "Window",     "Pane",       "Header",
        "HeaderItem", "Table",     "TitleBar",     "Separator",  "SemanticZoom",
        "AppBar",
};

}  // namespace

std::string_view control_type_name_of(std::int32_t id) {
  if (id < FIRST_CONTROL_TYPE_ID || id > LAST_CONTROL_TYPE_ID) return {};
  return CONTROL_TYPE_NAMES[static_cast<std::size_t>(id - FIRST_CONTROL_TYPE_ID)];
}

std::optional<std::int32_t> control_type_id_of(std::string_view name) {
  for (std::size_t i = 0; i < CONTROL_TYPE_NAMES.size(); ++i) {
    if (CONTROL_TYPE_NAMES[i] == name) return FIRST_CONTROL_TYPE_ID + static_cast<std::int32_t>(i);
  }
  return std::nullopt;
}

}  // namespace talvex::platform

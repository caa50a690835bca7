// A status-notifier host for the desktop shell's tests: it owns the
// watcher's name on the session bus, takes every item that registers, and
// reads the item's icon and menu as a panel would, printing one line each:
//   ready
//   item icon=<IconName> path=<IconThemePath> status=<Status>
//   menu <n> entries
//   shortcut <keys> for <label>   (each entry with one, "Control+q")
// A line "click <label>" on its standard input chooses the item's menu entry
// of that label as a click in the panel would ("clicked <label>", or "no
// entry <label>"). It runs until it is ended.
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr const char* WATCHER_XML = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>)";

GDBusConnection* bus = nullptr;
std::string registered;
// The registered item's bus name and menu object.
std::string item_sender;
std::string item_menu;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string text_of(GVariant* all, const char* key) {
  GVariant* value = g_variant_lookup_value(all, key, nullptr);
  if (value == nullptr) return "";
  std::string out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    out = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  return out;
}

// An entry's label without its mnemonic marks.
std::string label_of(GVariant* properties) {
  std::string label = text_of(properties, "label");
  label.erase(std::remove(label.begin(), label.end(), '_'), label.end());
  return label;
}

// An entry's shortcut as a panel reads it ("Control+q"; the first one of
// several), empty for none.
std::string shortcut_of(GVariant* properties) {
  GVariant* value = g_variant_lookup_value(properties, "shortcut", G_VARIANT_TYPE("aas"));
  if (value == nullptr) return "";
  std::string out;
  if (g_variant_n_children(value) > 0) {
    GVariant* first = g_variant_get_child_value(value, 0);
    gsize n = 0;
    const gchar** keys = g_variant_get_strv(first, &n);
    for (gsize i = 0; i < n; ++i) out += (i > 0 ? "+" : "") + std::string(keys[i]);
    g_free(keys);
    g_variant_unref(first);
  }
  g_variant_unref(value);
  return out;
}

void read_item(const std::string& sender, const std::string& path) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, sender.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  if (reply == nullptr) {
    say(std::string("item error ") + error->message);
    g_error_free(error);
    return;
  }
  GVariant* all = g_variant_get_child_value(reply, 0);
  const std::string menu = text_of(all, "Menu");
  say("item icon=" + text_of(all, "IconName") + " path=" + text_of(all, "IconThemePath") +
      " status=" + text_of(all, "Status"));
  g_variant_unref(all);
  g_variant_unref(reply);
  if (menu.empty()) return;
  item_sender = sender;
  item_menu = menu;
  // The item may register before its menu is on the bus: a panel asks
  // again once it is.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (error != nullptr) g_clear_error(&error);
    reply = g_dbus_connection_call_sync(bus, sender.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                        G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply != nullptr) break;
    g_usleep(100 * 1000);
  }
  if (reply == nullptr) {
    say(std::string("menu error ") + error->message);
    g_error_free(error);
    return;
  }
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  say("menu " + std::to_string(g_variant_n_children(children)) + " entries");
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* properties = g_variant_get_child_value(child, 1);
    const std::string keys = shortcut_of(properties);
    if (!keys.empty()) say("shortcut " + keys + " for " + label_of(properties));
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
}

// The id of the top-level menu entry with that label (mnemonic marks
// aside), or -1.
int entry_with_label(const std::string& wanted) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, item_sender.c_str(), item_menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return -1;
  }
  int found = -1;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* properties = g_variant_get_child_value(child, 1);
    if (label_of(properties) == wanted) found = id;
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return found;
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* text = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &text, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
  std::string line(text, length);
  g_free(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.starts_with("click ")) return G_SOURCE_CONTINUE;
  const std::string label = line.substr(6);
  const int id = item_menu.empty() ? -1 : entry_with_label(label);
  if (id < 0) {
    say("no entry " + label);
    return G_SOURCE_CONTINUE;
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, item_sender.c_str(), item_menu.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  if (reply != nullptr) g_variant_unref(reply);
  // The program may end before it answers: the click reached it all the same.
  g_clear_error(&error);
  say("clicked " + label);
  return G_SOURCE_CONTINUE;
}

void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  const char* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  const std::string name = method;
  const std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name != "RegisterStatusNotifierItem") return;
  registered = std::string(sender) + path;
  g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                "StatusNotifierItemRegistered", g_variant_new("(s)", registered.c_str()), nullptr);
  read_item(sender, path);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer) {
  const std::string name = property;
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  const char* items[] = {registered.c_str(), nullptr};
  return g_variant_new_strv(registered.empty() ? nullptr : items, registered.empty() ? 0 : 1);
}

}  // namespace

int main() {
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
  static const GDBusInterfaceVTable VTABLE = {on_call, on_get, nullptr, {}};
  if (g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &VTABLE, nullptr, nullptr,
                                        &error) == 0) {
    std::fprintf(stderr, "register: %s\n", error->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) { say("ready"); },
      [](GDBusConnection*, const char*, gpointer data) {
        say("name lost");
        g_main_loop_quit(static_cast<GMainLoop*>(data));
      },
      loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}

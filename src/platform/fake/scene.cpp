#include "platform/fake/scene.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/json_read.hpp"
#include "base/unicode.hpp"

namespace talvex::platform {

namespace {

constexpr std::array<std::string_view, DESKTOP_OP_COUNT> OP_NAMES = {
    "init_com",          "create_automation",  "control_view_walker",  "raw_view_walker",
    "root_element",      "first_child",        "next_sibling",         "fetch_properties",
    "subtree",           "name",              "automation_id",      "class_name",           "control_type",
    "bounding_rect",     "process_id",         "native_window_handle", "set_focus",
    "value_pattern",     "set_value",          "current_value",        "text_pattern",
    "selection",         "range_from_child",   "range_text",           "foreground_window",
    "window_process_id", "open_process",       "process_image_path",   "window_text",
    "window_rect",       "set_foreground_window", "bring_window_to_top", "root_ancestor",
    "window_from_point", "cursor_pos",         "set_cursor_pos",       "send_wheel",
    "send_ctrl_v",       "set_clipboard_text",
};

template <class T>
bool given_and_equal(const std::optional<T>& wanted, const std::optional<T>& got) {
  return !wanted || (got && *wanted == *got);
}

}  // namespace

std::string_view desktop_op_name(DesktopOp op) { return OP_NAMES[static_cast<std::size_t>(op)]; }

std::optional<DesktopOp> desktop_op_from_name(std::string_view name) {
  for (std::size_t i = 0; i < OP_NAMES.size(); ++i) {
    if (OP_NAMES[i] == name) return static_cast<DesktopOp>(i);
  }
  return std::nullopt;
}

bool CallArgs::picks(const CallArgs& call) const {
  return given_and_equal(automation_id, call.automation_id) && given_and_equal(window, call.window) &&
         given_and_equal(pid, call.pid) && given_and_equal(point, call.point) &&
         given_and_equal(delta, call.delta) && given_and_equal(text, call.text);
}

SceneNode scene_node(std::string_view role, std::u16string name, std::vector<SceneNode> children) {
  SceneNode node;
  node.control_type = control_type_id_of(role).value_or(0);
  node.name = std::move(name);
  node.children = std::move(children);
  return node;
}

// --- scenes from JSON ---

namespace {

using json::Error;

// Scenes are written by hand: an unknown key is a typo, not something to
// skip; the first problem in field order is the one reported.
constexpr json::RecordRules HAND_WRITTEN{json::UnknownKeys::Fail, json::FirstProblem::InFieldOrder};

json::Read<std::u16string> read_text16(const json::Node& node) {
  json::Read<std::string> s = json::read_string(node);
  if (!s) return fail(std::move(s).error());
  return unicode::to_utf16(*s);
}

json::Read<std::vector<std::int32_t>> read_ints(const json::Node& node, std::size_t count,
                                                std::string_view what) {
  auto ints = json::read_list_of<std::int32_t>(node, json::read_i32);
  if (!ints) return fail(std::move(ints).error());
  if (ints->size() != count) {
    return fail(Error{fmt::format("invalid length {}, expected {}", ints->size(), what), node.pos});
  }
  return std::move(ints).value();
}

json::Read<Rect> read_rect(const json::Node& node) {
  auto v = read_ints(node, 4, "[left, top, right, bottom]");
  if (!v) return fail(std::move(v).error());
  return Rect{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

json::Read<Point> read_point(const json::Node& node) {
  auto v = read_ints(node, 2, "[x, y]");
  if (!v) return fail(std::move(v).error());
  return Point{(*v)[0], (*v)[1]};
}

json::Read<os::Clock::duration> read_ms(const json::Node& node) {
  auto ms = json::read_u32(node);
  if (!ms) return fail(std::move(ms).error());
  return std::chrono::duration_cast<os::Clock::duration>(std::chrono::milliseconds(*ms));
}

json::Read<std::size_t> read_count(const json::Node& node) {
  auto n = json::read_u32(node);
  if (!n) return fail(std::move(n).error());
  return static_cast<std::size_t>(*n);
}

json::Read<DesktopOp> read_op(const json::Node& node) {
  auto name = json::read_string(node);
  if (!name) return fail(std::move(name).error());
  auto op = desktop_op_from_name(*name);
  if (!op) return fail(Error{fmt::format("unknown operation \"{}\"", *name), node.pos});
  return *op;
}

json::Read<Failures> read_failures(const json::Node& node) {
  if (node.kind != json::Kind::Object) return fail(json::invalid_type(node, "a map"));
  Failures out;
  for (const json::Member& m : node.members) {
    auto op = desktop_op_from_name(m.key);
    if (!op) return fail(Error{fmt::format("unknown operation \"{}\"", m.key), m.pos});
    auto text = json::read_string(m.value);
    if (!text) return fail(std::move(text).error());
    if (!out.emplace(*op, std::move(text).value()).second) {
      return fail(Error{fmt::format("duplicate field `{}`", m.key), m.pos});
    }
  }
  return out;
}

json::Read<std::optional<WindowHandle>> read_optional_handle(const json::Node& node) {
  if (node.kind == json::Kind::Null) return std::optional<WindowHandle>();
  auto h = json::read_u64(node);
  if (!h) return fail(std::move(h).error());
  return std::optional<WindowHandle>(*h);
}

json::Read<CallArgs> read_call_args(const json::Node& node) {
  static constexpr std::array<std::string_view, 6> FIELDS = {"automation_id", "window", "pid",
                                                             "point",         "delta",  "text"};
  CallArgs a;
  json::Record r(node, "call arguments", FIELDS, HAND_WRITTEN);
  r.optional(0, a.automation_id, read_text16);
  r.optional(1, a.window, json::read_u64);
  r.optional(2, a.pid, json::read_u32);
  r.optional(3, a.point, read_point);
  r.optional(4, a.delta, json::read_i32);
  r.optional(5, a.text, read_text16);
  return r.finish(std::move(a));
}

json::Read<SceneNode> read_node(const json::Node& node);

json::Read<std::vector<SceneNode>> read_nodes(const json::Node& node) {
  return json::read_list_of<SceneNode>(node, read_node);
}

json::Read<SceneValue> read_value(const json::Node& node) {
  static constexpr std::array<std::string_view, 4> FIELDS = {"value", "settable", "read_back",
                                                             "apply_after_ms"};
  SceneValue v;
  json::Record r(node, "value pattern", FIELDS, HAND_WRITTEN);
  r.optional(0, v.value, read_text16);
  r.optional(1, v.settable, json::read_bool);
  r.optional(2, v.read_back, read_text16);
  r.optional(3, v.apply_after, read_ms);
  return r.finish(std::move(v));
}

json::Read<SceneScroll> read_scroll(const json::Node& node) {
  static constexpr std::array<std::string_view, 4> FIELDS = {"items", "page", "position", "step"};
  SceneScroll s;
  json::Record r(node, "scroll", FIELDS, HAND_WRITTEN);
  r.optional(0, s.items, read_nodes);
  r.optional(1, s.page, read_count);
  r.optional(2, s.position, read_count);
  r.optional(3, s.step, read_count);
  return r.finish(std::move(s));
}

json::Read<std::int32_t> read_role(const json::Node& node) {
  auto name = json::read_string(node);
  if (!name) return fail(std::move(name).error());
  auto id = control_type_id_of(*name);
  if (!id) return fail(Error{fmt::format("unknown role \"{}\"", *name), node.pos});
  return *id;
}

json::Read<SceneNode> read_node(const json::Node& node) {
  static constexpr std::array<std::string_view, 14> FIELDS = {
      "role",   "control_type", "name",      "automation_id", "class_name",
      "rect",   "control_view", "native_window", "value",     "selection",
      "range_text", "scroll",   "fail",      "children"};
  SceneNode n;
  json::Record r(node, "node", FIELDS, HAND_WRITTEN);
  if (r.get(0) != nullptr && r.get(1) != nullptr) {
    r.fail(Error{"`role` and `control_type` both given", r.get(0)->pos});
  }
  r.optional(0, n.control_type, read_role);
  r.optional(1, n.control_type, json::read_i32);
  r.optional(2, n.name, read_text16);
  r.optional(3, n.automation_id, read_text16);
  r.optional(4, n.class_name, read_text16);
  r.optional(5, n.rect, read_rect);
  r.optional(6, n.control_view, json::read_bool);
  r.optional(7, n.native_window, json::read_u64);
  r.optional(8, n.value, read_value);
  r.optional(9, n.selection, json::list_of<std::u16string>(read_text16));
  r.optional(10, n.range_text, read_text16);
  r.optional(11, n.scroll, read_scroll);
  r.optional(12, n.failures, read_failures);
  r.optional(13, n.children, read_nodes);
  return r.finish(std::move(n));
}

json::Read<TreeVersion> read_version(const json::Node& node) {
  static constexpr std::array<std::string_view, 2> FIELDS = {"at_ms", "children"};
  TreeVersion v;
  json::Record r(node, "tree version", FIELDS, HAND_WRITTEN);
  r.required(0, v.at, read_ms);
  r.optional(1, v.children, read_nodes);
  return r.finish(std::move(v));
}

json::Read<SceneWindow> read_window(const json::Node& node) {
  static constexpr std::array<std::string_view, 11> FIELDS = {
      "handle", "pid", "image", "title", "class", "rect",
      "parent", "element_name", "fail", "children", "versions"};
  SceneWindow w;
  json::Record r(node, "window", FIELDS, HAND_WRITTEN);
  r.required(0, w.handle, json::read_u64);
  if (r.ok() && w.handle == 0) r.fail(Error{"window handle 0 is no window", r.get(0)->pos});
  r.optional(1, w.pid, json::read_u32);
  r.optional(2, w.image_path, read_text16);
  r.optional(3, w.title, read_text16);
  r.optional(4, w.class_name, read_text16);
  r.optional(5, w.rect, read_rect);
  r.optional(6, w.parent, json::read_u64);
  r.optional(7, w.element_name, read_text16);
  r.optional(8, w.failures, read_failures);
  r.optional(9, w.children, read_nodes);
  r.optional(10, w.versions, json::list_of<TreeVersion>(read_version));
  return r.finish(std::move(w));
}

json::Read<TitleChange> read_title(const json::Node& node) {
  static constexpr std::array<std::string_view, 2> FIELDS = {"window", "text"};
  TitleChange t;
  json::Record r(node, "title change", FIELDS, HAND_WRITTEN);
  r.required(0, t.window, json::read_u64);
  r.required(1, t.title, read_text16);
  return r.finish(std::move(t));
}

json::Read<bool> read_at_start(const json::Node& node) {
  auto where = json::read_string(node);
  if (!where) return fail(std::move(where).error());
  if (*where != "start" && *where != "end") {
    return fail(Error{fmt::format("unknown place \"{}\", expected \"start\" or \"end\"", *where),
                      node.pos});
  }
  return *where == "start";
}

json::Read<TreeAddition> read_addition(const json::Node& node) {
  static constexpr std::array<std::string_view, 3> FIELDS = {"into", "at", "nodes"};
  TreeAddition a;
  json::Record r(node, "tree addition", FIELDS, HAND_WRITTEN);
  r.required(0, a.into, read_text16);
  r.optional(1, a.at_start, read_at_start);
  r.optional(2, a.nodes, read_nodes);
  return r.finish(std::move(a));
}

json::Read<ScriptEvent> read_event(const json::Node& node) {
  enum : std::size_t { AT, AFTER, WHEN, NTH, DELAY, FOREGROUND, CURSOR, TITLE, ADD, REMOVE, COUNT };
  static constexpr std::array<std::string_view, COUNT> FIELDS = {
      "at_ms",      "after",  "when",  "nth", "delay_ms",
      "foreground", "cursor", "title", "add", "remove"};
  ScriptEvent e;
  json::Record r(node, "script event", FIELDS, HAND_WRITTEN);
  if (!r.ok()) return r.finish(std::move(e));
  if ((r.get(AT) == nullptr) == (r.get(AFTER) == nullptr)) {
    return fail(Error{"a script event needs exactly one of `at_ms` and `after`", node.pos});
  }
  if (r.get(AT) != nullptr) {
    for (std::size_t i : {WHEN, NTH, DELAY}) {
      if (r.get(i) != nullptr) {
        return fail(Error{fmt::format("`{}` belongs to an event set off by `after`", FIELDS[i]),
                          r.get(i)->pos});
      }
    }
  }
  bool changes = false;
  for (std::size_t i = FOREGROUND; i < COUNT; ++i) changes = changes || r.get(i) != nullptr;
  if (!changes) {
    return fail(Error{
        "a script event needs a change: `foreground`, `cursor`, `title`, `add` or `remove`",
        node.pos});
  }
  r.optional(AT, e.at, read_ms);
  r.optional(AFTER, e.after, read_op);
  r.optional(WHEN, e.when, read_call_args);
  r.optional(NTH, e.nth, read_count);
  if (r.ok() && e.nth == 0) r.fail(Error{"`nth` counts from 1", r.get(NTH)->pos});
  r.optional(DELAY, e.delay, read_ms);
  r.optional(FOREGROUND, e.foreground, read_optional_handle);
  r.optional(CURSOR, e.cursor, read_point);
  r.optional(TITLE, e.title, read_title);
  r.optional(ADD, e.add, read_addition);
  r.optional(REMOVE, e.remove, read_text16);
  return r.finish(std::move(e));
}

json::Read<FailureRun> read_failure_run(const json::Node& node) {
  static constexpr std::array<std::string_view, 5> FIELDS = {"op", "error", "skip", "times", "when"};
  FailureRun f;
  json::Record r(node, "failure run", FIELDS, HAND_WRITTEN);
  r.required(0, f.op, read_op);
  r.required(1, f.description, json::read_string);
  r.optional(2, f.skip, read_count);
  r.optional(3, f.times, read_count);
  r.optional(4, f.when, read_call_args);
  return r.finish(std::move(f));
}

json::Read<Scene> read_scene(const json::Node& node) {
  static constexpr std::array<std::string_view, 7> FIELDS = {
      "windows", "foreground", "cursor", "clipboard", "script", "fail", "fail_calls"};
  Scene s;
  json::Record r(node, "scene", FIELDS, HAND_WRITTEN);
  r.optional(0, s.windows, json::list_of<SceneWindow>(read_window));
  r.optional(1, s.foreground, read_optional_handle);
  r.optional(2, s.cursor, read_point);
  r.optional(3, s.clipboard, read_text16);
  r.optional(4, s.script, json::list_of<ScriptEvent>(read_event));
  r.optional(5, s.failures, read_failures);
  r.optional(6, s.failure_runs, json::list_of<FailureRun>(read_failure_run));
  if (const json::Node* windows = r.ok() ? r.get(0) : nullptr) {
    // The first window whose handle an earlier one has is the one reported.
    std::unordered_set<WindowHandle> seen;
    seen.reserve(s.windows.size());
    for (std::size_t i = 0; i < s.windows.size(); ++i) {
      if (!seen.insert(s.windows[i].handle).second) {
        r.fail(Error{fmt::format("duplicate window handle {}", s.windows[i].handle),
                     windows->items[i].pos});
        break;
      }
    }
  }
  return r.finish(std::move(s));
}

// Scene trees nest deeper than configuration files do.
constexpr int SCENE_MAX_DEPTH = 1024;

}  // namespace

Result<Scene> parse_scene(std::string_view json_text) {
  json::ParseOptions options;
  options.max_depth = SCENE_MAX_DEPTH;
  return json::with_error_text(json::parse_as<Scene>(json_text, read_scene, options));
}

Result<Scene> load_scene_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(fmt::format("{}: read failed", path.string()));
  Result<Scene> scene = parse_scene(text.str());
  if (!scene) return fail(fmt::format("{}: {}", path.string(), scene.error()));
  return scene;
}

}  // namespace talvex::platform

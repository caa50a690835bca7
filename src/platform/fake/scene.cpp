#include "platform/fake/scene.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "base/json_read.hpp"
#include "base/unicode.hpp"

namespace talvex::platform {

namespace {

constexpr std::array<std::string_view, DESKTOP_OP_COUNT> OP_NAMES = {
    "init_com",          "create_automation",  "control_view_walker",  "raw_view_walker",
    "root_element",      "first_child",        "next_sibling",         "fetch_properties",
    "name",              "automation_id",      "class_name",           "control_type",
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
using Done = Result<void, Error>;

// Scenes are written by hand: an unknown key is a typo, not something to skip.
json::Read<json::RecordReader> open_object(const json::Node& node, std::string_view record,
                                           std::span<const std::string_view> fields) {
  if (node.kind != json::Kind::Object) return fail(json::invalid_type(node, record));
  for (const json::Member& m : node.members) {
    if (std::find(fields.begin(), fields.end(), m.key) == fields.end()) {
      return fail(Error{fmt::format("unknown field `{}`", m.key), m.pos});
    }
  }
  return json::RecordReader::open(node, record, fields);
}

template <class T, class F>
Done field(const json::RecordReader& r, std::size_t i, T& out, F&& read) {
  const json::Node* v = r.get(i);
  if (v == nullptr) return {};
  auto got = read(*v);
  if (!got) return fail(std::move(got).error());
  out = std::move(got).value();
  return {};
}

// A field whose absence and presence both mean something.
template <class T, class F>
Done optional_field(const json::RecordReader& r, std::size_t i, std::optional<T>& out, F&& read) {
  const json::Node* v = r.get(i);
  if (v == nullptr) return {};
  auto got = read(*v);
  if (!got) return fail(std::move(got).error());
  out = std::move(got).value();
  return {};
}

json::Read<std::u16string> read_text16(const json::Node& node) {
  json::Read<std::string> s = json::read_string(node);
  if (!s) return fail(std::move(s).error());
  return unicode::to_utf16(*s);
}

json::Read<std::vector<std::u16string>> read_texts16(const json::Node& node) {
  return json::read_list_of<std::u16string>(node, read_text16);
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

json::Read<Clock::duration> read_ms(const json::Node& node) {
  auto ms = json::read_u32(node);
  if (!ms) return fail(std::move(ms).error());
  return std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(*ms));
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

json::Read<std::int32_t> read_delta(const json::Node& node) { return json::read_i32(node); }

json::Read<CallArgs> read_call_args(const json::Node& node) {
  static constexpr std::array<std::string_view, 6> FIELDS = {"automation_id", "window", "pid",
                                                             "point",         "delta",  "text"};
  auto r = open_object(node, "call arguments", FIELDS);
  if (!r) return fail(std::move(r).error());
  CallArgs a;
  Done d = optional_field(*r, 0, a.automation_id, read_text16);
  if (d) d = optional_field(*r, 1, a.window, json::read_u64);
  if (d) d = optional_field(*r, 2, a.pid, json::read_u32);
  if (d) d = optional_field(*r, 3, a.point, read_point);
  if (d) d = optional_field(*r, 4, a.delta, read_delta);
  if (d) d = optional_field(*r, 5, a.text, read_text16);
  if (!d) return fail(std::move(d).error());
  return a;
}

json::Read<SceneNode> read_node(const json::Node& node);

json::Read<std::vector<SceneNode>> read_nodes(const json::Node& node) {
  return json::read_list_of<SceneNode>(node, read_node);
}

json::Read<SceneValue> read_value(const json::Node& node) {
  static constexpr std::array<std::string_view, 4> FIELDS = {"value", "settable", "read_back",
                                                             "apply_after_ms"};
  auto r = open_object(node, "value pattern", FIELDS);
  if (!r) return fail(std::move(r).error());
  SceneValue v;
  Done d = field(*r, 0, v.value, read_text16);
  if (d) d = field(*r, 1, v.settable, json::read_bool);
  if (d) d = optional_field(*r, 2, v.read_back, read_text16);
  if (d) d = field(*r, 3, v.apply_after, read_ms);
  if (!d) return fail(std::move(d).error());
  return v;
}

json::Read<SceneScroll> read_scroll(const json::Node& node) {
  static constexpr std::array<std::string_view, 4> FIELDS = {"items", "page", "position", "step"};
  auto r = open_object(node, "scroll", FIELDS);
  if (!r) return fail(std::move(r).error());
  SceneScroll s;
  Done d = field(*r, 0, s.items, read_nodes);
  if (d) d = field(*r, 1, s.page, read_count);
  if (d) d = field(*r, 2, s.position, read_count);
  if (d) d = field(*r, 3, s.step, read_count);
  if (!d) return fail(std::move(d).error());
  return s;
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
  auto r = open_object(node, "node", FIELDS);
  if (!r) return fail(std::move(r).error());
  SceneNode n;
  if (r->get(0) != nullptr && r->get(1) != nullptr) {
    return fail(Error{"`role` and `control_type` both given", r->get(0)->pos});
  }
  Done d = field(*r, 0, n.control_type, read_role);
  if (d) d = field(*r, 1, n.control_type, json::read_i32);
  if (d) d = field(*r, 2, n.name, read_text16);
  if (d) d = field(*r, 3, n.automation_id, read_text16);
  if (d) d = field(*r, 4, n.class_name, read_text16);
  if (d) d = field(*r, 5, n.rect, read_rect);
  if (d) d = field(*r, 6, n.control_view, json::read_bool);
  if (d) d = field(*r, 7, n.native_window, json::read_u64);
  if (d) d = optional_field(*r, 8, n.value, read_value);
  if (d) d = optional_field(*r, 9, n.selection, read_texts16);
  if (d) d = field(*r, 10, n.range_text, read_text16);
  if (d) d = optional_field(*r, 11, n.scroll, read_scroll);
  if (d) d = field(*r, 12, n.failures, read_failures);
  if (d) d = field(*r, 13, n.children, read_nodes);
  if (!d) return fail(std::move(d).error());
  return n;
}

json::Read<TreeVersion> read_version(const json::Node& node) {
  static constexpr std::array<std::string_view, 2> FIELDS = {"at_ms", "children"};
  auto r = open_object(node, "tree version", FIELDS);
  if (!r) return fail(std::move(r).error());
  TreeVersion v;
  auto at = r->require(0);
  if (!at) return fail(std::move(at).error());
  Done d = field(*r, 0, v.at, read_ms);
  if (d) d = field(*r, 1, v.children, read_nodes);
  if (!d) return fail(std::move(d).error());
  return v;
}

json::Read<SceneWindow> read_window(const json::Node& node) {
  static constexpr std::array<std::string_view, 11> FIELDS = {
      "handle", "pid", "image", "title", "class", "rect",
      "parent", "element_name", "fail", "children", "versions"};
  auto r = open_object(node, "window", FIELDS);
  if (!r) return fail(std::move(r).error());
  auto handle = r->require(0);
  if (!handle) return fail(std::move(handle).error());
  SceneWindow w;
  Done d = field(*r, 0, w.handle, json::read_u64);
  if (d && w.handle == 0) d = fail(Error{"window handle 0 is no window", (*handle)->pos});
  if (d) d = field(*r, 1, w.pid, json::read_u32);
  if (d) d = field(*r, 2, w.image_path, read_text16);
  if (d) d = field(*r, 3, w.title, read_text16);
  if (d) d = field(*r, 4, w.class_name, read_text16);
  if (d) d = field(*r, 5, w.rect, read_rect);
  if (d) d = field(*r, 6, w.parent, json::read_u64);
  if (d) d = optional_field(*r, 7, w.element_name, read_text16);
  if (d) d = field(*r, 8, w.failures, read_failures);
  if (d) d = field(*r, 9, w.children, read_nodes);
  if (d) {
    d = field(*r, 10, w.versions, [](const json::Node& v) {
      return json::read_list_of<TreeVersion>(v, read_version);
    });
  }
  if (!d) return fail(std::move(d).error());
  return w;
}

json::Read<TitleChange> read_title(const json::Node& node) {
  static constexpr std::array<std::string_view, 2> FIELDS = {"window", "text"};
  auto r = open_object(node, "title change", FIELDS);
  if (!r) return fail(std::move(r).error());
  TitleChange t;
  auto window = r->require(0);
  if (!window) return fail(std::move(window).error());
  auto text = r->require(1);
  if (!text) return fail(std::move(text).error());
  Done d = field(*r, 0, t.window, json::read_u64);
  if (d) d = field(*r, 1, t.title, read_text16);
  if (!d) return fail(std::move(d).error());
  return t;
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
  auto r = open_object(node, "tree addition", FIELDS);
  if (!r) return fail(std::move(r).error());
  TreeAddition a;
  auto into = r->require(0);
  if (!into) return fail(std::move(into).error());
  Done d = field(*r, 0, a.into, read_text16);
  if (d) d = field(*r, 1, a.at_start, read_at_start);
  if (d) d = field(*r, 2, a.nodes, read_nodes);
  if (!d) return fail(std::move(d).error());
  return a;
}

json::Read<ScriptEvent> read_event(const json::Node& node) {
  static constexpr std::array<std::string_view, 10> FIELDS = {
      "at_ms",  "after", "when", "nth",   "delay_ms",
      "foreground", "cursor", "title", "add", "remove"};
  auto r = open_object(node, "script event", FIELDS);
  if (!r) return fail(std::move(r).error());
  if ((r->get(0) == nullptr) == (r->get(1) == nullptr)) {
    return fail(Error{"a script event needs exactly one of `at_ms` and `after`", node.pos});
  }
  if (r->get(0) != nullptr) {
    for (std::size_t i : {std::size_t{2}, std::size_t{3}, std::size_t{4}}) {
      if (r->get(i) != nullptr) {
        return fail(Error{fmt::format("`{}` belongs to an event set off by `after`", FIELDS[i]),
                          r->get(i)->pos});
      }
    }
  }
  bool changes = false;
  for (std::size_t i = 5; i < FIELDS.size(); ++i) changes = changes || r->get(i) != nullptr;
  if (!changes) {
    return fail(Error{
        "a script event needs a change: `foreground`, `cursor`, `title`, `add` or `remove`",
        node.pos});
  }
  ScriptEvent e;
  Done d = optional_field(*r, 0, e.at, read_ms);
  if (d) d = optional_field(*r, 1, e.after, read_op);
  if (d) d = field(*r, 2, e.when, read_call_args);
  if (d) d = field(*r, 3, e.nth, read_count);
  if (d && e.nth == 0) d = fail(Error{"`nth` counts from 1", r->get(3)->pos});
  if (d) d = field(*r, 4, e.delay, read_ms);
  if (d) d = optional_field(*r, 5, e.foreground, read_optional_handle);
  if (d) d = optional_field(*r, 6, e.cursor, read_point);
  if (d) d = optional_field(*r, 7, e.title, read_title);
  if (d) d = optional_field(*r, 8, e.add, read_addition);
  if (d) d = optional_field(*r, 9, e.remove, read_text16);
  if (!d) return fail(std::move(d).error());
  return e;
}

json::Read<FailureRun> read_failure_run(const json::Node& node) {
  static constexpr std::array<std::string_view, 5> FIELDS = {"op", "error", "skip", "times", "when"};
  auto r = open_object(node, "failure run", FIELDS);
  if (!r) return fail(std::move(r).error());
  auto op = r->require(0);
  if (!op) return fail(std::move(op).error());
  auto error = r->require(1);
  if (!error) return fail(std::move(error).error());
  FailureRun f;
  Done d = field(*r, 0, f.op, read_op);
  if (d) d = field(*r, 1, f.description, json::read_string);
  if (d) d = field(*r, 2, f.skip, read_count);
  if (d) d = field(*r, 3, f.times, read_count);
  if (d) d = field(*r, 4, f.when, read_call_args);
  if (!d) return fail(std::move(d).error());
  return f;
}

json::Read<Scene> read_scene(const json::Node& node) {
  static constexpr std::array<std::string_view, 7> FIELDS = {
      "windows", "foreground", "cursor", "clipboard", "script", "fail", "fail_calls"};
  auto r = open_object(node, "scene", FIELDS);
  if (!r) return fail(std::move(r).error());
  Scene s;
  Done d = field(*r, 0, s.windows, [](const json::Node& v) {
    return json::read_list_of<SceneWindow>(v, read_window);
  });
  if (d) d = field(*r, 1, s.foreground, read_optional_handle);
  if (d) d = field(*r, 2, s.cursor, read_point);
  if (d) d = optional_field(*r, 3, s.clipboard, read_text16);
  if (d) {
    d = field(*r, 4, s.script, [](const json::Node& v) {
      return json::read_list_of<ScriptEvent>(v, read_event);
    });
  }
  if (d) d = field(*r, 5, s.failures, read_failures);
  if (d) {
    d = field(*r, 6, s.failure_runs, [](const json::Node& v) {
      return json::read_list_of<FailureRun>(v, read_failure_run);
    });
  }
  if (!d) return fail(std::move(d).error());
  if (const json::Node* windows = r->get(0)) {
    for (std::size_t i = 0; i < s.windows.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (s.windows[i].handle == s.windows[j].handle) {
          return fail(Error{fmt::format("duplicate window handle {}", s.windows[i].handle),
                            windows->items[i].pos});
        }
      }
    }
  }
  return s;
}

// Scene trees nest deeper than configuration files do.
constexpr int SCENE_MAX_DEPTH = 1024;

}  // namespace

Result<Scene> parse_scene(std::string_view json_text) {
  json::Read<json::Node> root = json::parse(json_text, SCENE_MAX_DEPTH);
  if (!root) return fail(root.error().to_string());
  json::Read<Scene> scene = read_scene(*root);
  if (!scene) return fail(scene.error().to_string());
  return std::move(scene).value();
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

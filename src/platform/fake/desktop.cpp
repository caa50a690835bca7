// The desktop made from its scene, every call counted and its injected
// failures answered, and the control surface the tests read it through.
#include "platform/fake/desktop.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/fake/desktop_state.hpp"

namespace talvex::platform {

namespace {

std::atomic<std::uint64_t> next_desktop_id{1};

std::atomic<FakeDesktop::SceneObserver> scene_observer{nullptr};

}  // namespace

FakeDesktop::FakeDesktop(Scene scene)
    : id_(next_desktop_id.fetch_add(1)),
      own_clock_(std::make_unique<FakeClock>()),
      clock_(*own_clock_),
      start_(clock_.now()),
      live_(std::make_shared<std::atomic<std::size_t>>(0)) {
  build(std::move(scene));
}

FakeDesktop::FakeDesktop(Scene scene, os::Clock& clock)
    : id_(next_desktop_id.fetch_add(1)),
      clock_(clock),
      start_(clock_.now()),
      live_(std::make_shared<std::atomic<std::size_t>>(0)) {
  build(std::move(scene));
}

FakeDesktop::~FakeDesktop() = default;

void FakeDesktop::observe_scenes(SceneObserver observer) { scene_observer.store(observer); }

FakeClock& FakeDesktop::fake_clock() {
  // A desktop on a shared clock is moved through that clock.
  if (!own_clock_) throw std::logic_error("this desktop runs on a clock it was given");
  return *own_clock_;
}

void FakeDesktop::build(Scene scene) {
  if (SceneObserver observer = scene_observer.load()) observer(scene);
  foreground_ = scene.foreground;
  cursor_ = scene.cursor;
  clipboard_ = std::move(scene.clipboard);
  always_ = std::move(scene.failures);

  Node root;
  root.control_type = control_type_id_of("Pane").value_or(0);
  root.name = u"Desktop 1";
  root.class_name = u"#32769";
  nodes_.push_back(std::move(root));

  for (SceneWindow& sw : scene.windows) {
    const std::size_t w = windows_.size();
    Window win;
    win.handle = sw.handle;
    win.pid = sw.pid;
    win.image_path = std::move(sw.image_path);
    win.title = sw.title;
    win.name_is_title = !sw.element_name.has_value();
    win.rect = sw.rect;
    win.parent = sw.parent;
    win.failures = sw.failures;

    Node element;
    element.control_type = control_type_id_of("Window").value_or(0);
    element.name = sw.element_name.value_or(sw.title);
    element.class_name = std::move(sw.class_name);
    element.rect = sw.rect;
    element.native_window = sw.handle;
    element.failures = std::move(sw.failures);
    element.window = w;
    if (sw.parent == 0) {
      element.parent = 0;
      element.index = nodes_[0].children.size();
    }
    win.element = nodes_.size();
    nodes_.push_back(std::move(element));
    if (sw.parent == 0) nodes_[0].children.push_back(win.element);
    window_of_handle_.emplace(win.handle, w);
    window_of_pid_.emplace(win.pid, w);
    windows_.push_back(std::move(win));

    std::stable_sort(sw.versions.begin(), sw.versions.end(),
                     [](const TreeVersion& a, const TreeVersion& b) { return a.at < b.at; });
    std::vector<std::pair<os::Clock::duration, std::vector<SceneNode>>> trees;
    trees.emplace_back(os::Clock::duration::zero(), std::move(sw.children));
    for (TreeVersion& v : sw.versions) trees.emplace_back(v.at, std::move(v.children));
    for (std::size_t version = 0; version < trees.size(); ++version) {
      std::vector<std::size_t> kids;
      for (SceneNode& child : trees[version].second) {
        kids.push_back(add_node(std::move(child), w, version, windows_[w].element, kids.size(), false));
      }
      windows_[w].version_at.push_back(trees[version].first);
      windows_[w].version_children.push_back(std::move(kids));
      if (version > 0) switches_.push_back({trees[version].first, w, version});
    }
    nodes_[windows_[w].element].children = windows_[w].version_children.front();
  }
  // A window's versions are in time order already; equal times keep it, so
  // the last version due is the one applied last.
  std::stable_sort(switches_.begin(), switches_.end(),
                   [](const VersionSwitch& a, const VersionSwitch& b) { return a.at < b.at; });

  // Events are kept where they are from here on: pending changes point at them.
  for (ScriptEvent& event : scene.script) {
    if (event.at) {
      timed_.push_back(std::move(event));
    } else if (event.after) {
      triggers_.push_back({std::move(event), 0});
    }
  }
  for (const ScriptEvent& event : timed_) pending_.push_back({*event.at, next_pending_++, &event});
  for (FailureRun& run : scene.failure_runs) injections_.push_back({std::move(run), 0});
  apply_due();
}

std::size_t FakeDesktop::add_node(SceneNode&& scene, std::size_t window, std::size_t version,
                                  std::size_t parent, std::size_t index, bool is_item) {
  Node node;
  node.control_type = scene.control_type;
  node.name = std::move(scene.name);
  node.automation_id = std::move(scene.automation_id);
  node.class_name = std::move(scene.class_name);
  node.rect = scene.rect;
  node.control_view = scene.control_view;
  node.native_window = scene.native_window;
  node.value = std::move(scene.value);
  node.selection = std::move(scene.selection);
  node.range_text = std::move(scene.range_text);
  node.failures = std::move(scene.failures);
  node.window = window;
  node.version = version;
  node.parent = parent;
  node.index = index;
  node.is_item = is_item;
  node.life = next_life_++;
  if (scene.scroll) {
    node.scrolls = true;
    node.page = scene.scroll->page;
    node.position = scene.scroll->position;
    node.step = scene.scroll->step;
  }
  const std::size_t id = nodes_.size();
  nodes_.push_back(std::move(node));
  // Indices only from here on: adding children moves the table.
  for (SceneNode& child : scene.children) {
    std::size_t c = add_node(std::move(child), window, version, id, nodes_[id].children.size(), false);
    nodes_[id].children.push_back(c);
  }
  if (scene.scroll) {
    for (SceneNode& item : scene.scroll->items) {
      std::size_t c = add_node(std::move(item), window, version, id, nodes_[id].items.size(), true);
      nodes_[id].items.push_back(c);
    }
  }
  return id;
}

// --- bookkeeping ---

os::Clock::duration FakeDesktop::elapsed() const { return clock_.now() - start_; }

std::optional<std::string> FakeDesktop::enter(DesktopOp op, const CallArgs& args) {
  apply_due();
  ++calls_[static_cast<std::size_t>(op)];
  const os::Clock::duration now = elapsed();
  for (Trigger& t : triggers_) {
    if (*t.event.after != op || !t.event.when.picks(args)) continue;
    if (++t.seen == t.event.nth) pending_.push_back({now + t.event.delay, next_pending_++, &t.event});
  }
  std::optional<std::string> failure;
  for (Injection& inj : injections_) {
    if (inj.run.op != op || !inj.run.when.picks(args)) continue;
    ++inj.seen;
    if (!failure && inj.seen > inj.run.skip && inj.seen - inj.run.skip <= inj.run.times) {
      failure = inj.run.description;
    }
  }
  if (!failure) {
    auto found = always_.find(op);
    if (found != always_.end()) failure = found->second;
  }
  return failure;
}

// --- control surface ---

void FakeDesktop::inject_failure(DesktopOp op, std::string description, std::size_t skip,
                                 std::size_t times, CallArgs when) {
  std::lock_guard lock(mutex_);
  injections_.push_back({FailureRun{op, std::move(description), skip, times, std::move(when)}, 0});
}

std::size_t FakeDesktop::calls(DesktopOp op) const {
  std::lock_guard lock(mutex_);
  return calls_[static_cast<std::size_t>(op)];
}

std::size_t FakeDesktop::total_calls() const {
  std::lock_guard lock(mutex_);
  std::size_t sum = 0;
  for (std::size_t c : calls_) sum += c;
  return sum;
}

void FakeDesktop::reset_calls() {
  std::lock_guard lock(mutex_);
  calls_.fill(0);
}

std::size_t FakeDesktop::live_handles() const { return live_->load(std::memory_order_relaxed); }

std::size_t FakeDesktop::version_checks() const {
  std::lock_guard lock(mutex_);
  return version_checks_;
}

std::optional<WindowHandle> FakeDesktop::foreground() {
  std::lock_guard lock(mutex_);
  apply_due();
  return foreground_;
}

void FakeDesktop::set_foreground(std::optional<WindowHandle> window) {
  std::lock_guard lock(mutex_);
  apply_due();
  foreground_ = window;
}

Point FakeDesktop::cursor() {
  std::lock_guard lock(mutex_);
  apply_due();
  return cursor_;
}

std::optional<std::u16string> FakeDesktop::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

std::vector<std::u16string> FakeDesktop::clipboard_writes() const {
  std::lock_guard lock(mutex_);
  return clipboard_writes_;
}

std::vector<InputEvent> FakeDesktop::input() const {
  std::lock_guard lock(mutex_);
  return input_;
}

std::vector<ValueWrite> FakeDesktop::value_writes() const {
  std::lock_guard lock(mutex_);
  return value_writes_;
}

std::optional<std::u16string> FakeDesktop::value_of(std::u16string_view automation_id) {
  std::lock_guard lock(mutex_);
  apply_due();
  auto n = find_by_automation_id(automation_id);
  if (!n || !nodes_[*n].value) return std::nullopt;
  return nodes_[*n].value->value;
}

std::optional<std::size_t> FakeDesktop::scroll_position(std::u16string_view automation_id) {
  std::lock_guard lock(mutex_);
  apply_due();
  auto n = find_by_automation_id(automation_id);
  if (!n || !nodes_[*n].scrolls) return std::nullopt;
  return nodes_[*n].position;
}

std::optional<std::u16string> FakeDesktop::focused_automation_id() const {
  std::lock_guard lock(mutex_);
  if (!focused_) return std::nullopt;
  return nodes_[focused_->node].automation_id;
}

}  // namespace talvex::platform

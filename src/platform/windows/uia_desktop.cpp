// Compiled on its own (ALONE in src/CMakeLists.txt): it opens `uia`
// with `using namespace`, which would reach the files after it.
#include "platform/windows/uia_desktop.hpp"

#include <windows.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "os/windows/os_error.hpp"
#include "platform/windows/uia_com.hpp"

namespace talvex::platform {

namespace {

using namespace uia;
using os::windows_sys::last_error_reason;
using os::windows_sys::os_reason;

std::string hresult_reason(HRESULT hr) { return os_reason(static_cast<std::uint32_t>(hr)); }

// One COM reference, released with its owner.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr& operator=(const ComPtr& other) {
    ComPtr copy(other);
    std::swap(p_, copy.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  Interface* get() const { return p_; }
  Interface* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: drops what was held.
  Interface** put() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  Interface* p_ = nullptr;
};

// A BSTR freed with its owner.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text)
      : b_(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                               static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(b_); }
  BSTR get() const { return b_; }
  BSTR* put() {
    ::SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::u16string text() const {
    if (b_ == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(b_), ::SysStringLen(b_));
  }

 private:
  BSTR b_ = nullptr;
};

Rect rect_of(const RECT& r) {
  return Rect{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
              static_cast<std::int32_t>(r.right), static_cast<std::int32_t>(r.bottom)};
}

HWND hwnd_of(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowHandle handle_of(HWND window) {
  return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

constexpr std::array<Property, 5> ALL_PROPERTIES = {
    Property::name, Property::automation_id, Property::class_name, Property::control_type,
    Property::bounding_rect};

PROPERTYID property_id(Property p) {
  switch (p) {
    case Property::name: return UIA_NamePropertyId;
    case Property::automation_id: return UIA_AutomationIdPropertyId;
    case Property::class_name: return UIA_ClassNamePropertyId;
    case Property::control_type: return UIA_ControlTypePropertyId;
    case Property::bounding_rect: return UIA_BoundingRectanglePropertyId;
  }
  return 0;
}

unsigned index_of(PropertySet set) {
  unsigned index = 0;
  for (std::size_t i = 0; i < ALL_PROPERTIES.size(); ++i) {
    if (set.has(ALL_PROPERTIES[i])) index |= 1u << i;
  }
  return index;
}

// Which elements a subtree request brings: those of the walker's view.
enum class View : unsigned { control = 0, raw = 1 };

// The automation object with its cache requests, one per set of properties
// and reach, made on first use and shared by every walker and element it
// produced.
class CacheRequests {
 public:
  explicit CacheRequests(ComPtr<IUIAutomation> automation) : automation_(std::move(automation)) {}

  const ComPtr<IUIAutomation>& automation() const { return automation_; }

  // A request for the element itself with the properties; the walker the
  // step uses decides which elements there are, so the filter lets all
  // through.
  Result<ComPtr<IUIAutomationCacheRequest>> for_set(PropertySet fetch) {
    std::lock_guard lock(mutex_);
    return made(element_requests_[index_of(fetch)], fetch, TreeScope_Element,
                &IUIAutomation::get_RawViewCondition);
  }

  // A request for the element and everything below it in the view, each
  // with the properties.
  Result<ComPtr<IUIAutomationCacheRequest>> for_subtree(PropertySet fetch, View view) {
    std::lock_guard lock(mutex_);
    auto& requests = view == View::raw ? raw_subtree_requests_ : control_subtree_requests_;
    return made(requests[index_of(fetch)], fetch, TreeScope_Subtree,
                view == View::raw ? &IUIAutomation::get_RawViewCondition
                                  : &IUIAutomation::get_ControlViewCondition);
  }

 private:
  using Request = ComPtr<IUIAutomationCacheRequest>;
  using Requests = std::array<Request, 1u << ALL_PROPERTIES.size()>;
  using ConditionGetter = HRESULT (STDMETHODCALLTYPE IUIAutomation::*)(IUIAutomationCondition**);

  // The slot's request, made now when there is none yet. Called with the
  // lock held.
  Result<Request> made(Request& slot, PropertySet fetch, TreeScope scope, ConditionGetter filter) {
    if (slot) return slot;
    ComPtr<IUIAutomationCondition> condition;
    HRESULT hr = (automation_.get()->*filter)(condition.put());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    Request request;
    hr = automation_->CreateCacheRequest(request.put());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    for (Property p : ALL_PROPERTIES) {
      if (!fetch.has(p)) continue;
      if (hr = request->AddProperty(property_id(p)); FAILED(hr)) return fail(hresult_reason(hr));
    }
    if (hr = request->put_TreeScope(scope); FAILED(hr)) return fail(hresult_reason(hr));
    if (hr = request->put_TreeFilter(condition.get()); FAILED(hr)) return fail(hresult_reason(hr));
    // Full mode: the elements stay live, for later steps and patterns.
    if (hr = request->put_AutomationElementMode(AutomationElementMode_Full); FAILED(hr)) {
      return fail(hresult_reason(hr));
    }
    slot = request;
    return slot;
  }

  ComPtr<IUIAutomation> automation_;
  std::mutex mutex_;
  Requests element_requests_;
  Requests control_subtree_requests_;
  Requests raw_subtree_requests_;
};

struct AutomationRef final : PlatformRef {
  std::shared_ptr<CacheRequests> requests;
};
struct WalkerRef final : PlatformRef {
  ComPtr<IUIAutomationTreeWalker> walker;
  View view = View::control;
  std::shared_ptr<CacheRequests> requests;
};
struct ElementRef final : PlatformRef {
  ComPtr<IUIAutomationElement> element;
  std::shared_ptr<CacheRequests> requests;
};
struct ValuePatternRef final : PlatformRef {
  ComPtr<IUIAutomationValuePattern> pattern;
};
struct TextPatternRef final : PlatformRef {
  ComPtr<IUIAutomationTextPattern> pattern;
  std::shared_ptr<CacheRequests> requests;
};
struct TextRangeRef final : PlatformRef {
  ComPtr<IUIAutomationTextRange> range;
};
struct ProcessRef final : PlatformRef {
  explicit ProcessRef(HANDLE h) : handle(h) {}
  ProcessRef(const ProcessRef&) = delete;
  ProcessRef& operator=(const ProcessRef&) = delete;
  ~ProcessRef() override { ::CloseHandle(handle); }
  HANDLE handle;
};

template <class Ref, class HandleType>
const Ref* own(const HandleType& handle) {
  return dynamic_cast<const Ref*>(handle.ref());
}

const std::string& invalid_handle() {
  static const std::string text = hresult_reason(E_INVALIDARG);
  return text;
}

// The properties a cache request brought along; one that could not be read
// stays absent.
CachedProperties read_cached(IUIAutomationElement* element, PropertySet fetch) {
  CachedProperties cached;
  cached.fetched = fetch;
  auto text = [&](HRESULT (STDMETHODCALLTYPE IUIAutomationElement::*getter)(BSTR*))
      -> std::optional<std::u16string> {
    Bstr value;
    if (FAILED((element->*getter)(value.put()))) return std::nullopt;
    return value.text();
  };
  if (fetch.has(Property::name)) cached.name = text(&IUIAutomationElement::get_CachedName);
  if (fetch.has(Property::automation_id)) {
    cached.automation_id = text(&IUIAutomationElement::get_CachedAutomationId);
  }
  if (fetch.has(Property::class_name)) cached.class_name = text(&IUIAutomationElement::get_CachedClassName);
  if (fetch.has(Property::control_type)) {
    CONTROLTYPEID type = 0;
    if (SUCCEEDED(element->get_CachedControlType(&type))) cached.control_type = type;
  }
  if (fetch.has(Property::bounding_rect)) {
    RECT r{};
    if (SUCCEEDED(element->get_CachedBoundingRectangle(&r))) cached.bounding_rect = rect_of(r);
  }
  return cached;
}

Element element_of(ComPtr<IUIAutomationElement> element, std::shared_ptr<CacheRequests> requests,
                   CachedProperties cached = {}) {
  auto ref = std::make_shared<ElementRef>();
  ref->element = std::move(element);
  ref->requests = std::move(requests);
  return Element(std::move(ref), std::move(cached));
}

// A subtree from a cache that holds it: each element with what the request
// brought, and its cached children (none where they cannot be read).
SubtreeNode cached_subtree(ComPtr<IUIAutomationElement> element, PropertySet fetch,
                           const std::shared_ptr<CacheRequests>& requests) {
  SubtreeNode node;
  ComPtr<IUIAutomationElementArray> children;
  if (SUCCEEDED(element->GetCachedChildren(children.put())) && children) {
    int length = 0;
    if (FAILED(children->get_Length(&length))) length = 0;
    node.children.reserve(static_cast<std::size_t>(length > 0 ? length : 0));
    for (int i = 0; i < length; ++i) {
      ComPtr<IUIAutomationElement> child;
      if (FAILED(children->GetElement(i, child.put())) || !child) break;
      node.children.push_back(cached_subtree(std::move(child), fetch, requests));
    }
  }
  CachedProperties cached = read_cached(element.get(), fetch);
  node.element = element_of(std::move(element), requests, std::move(cached));
  return node;
}

using PlainStep = HRESULT (STDMETHODCALLTYPE IUIAutomationTreeWalker::*)(IUIAutomationElement*,
                                                                         IUIAutomationElement**);
using CachingStep = HRESULT (STDMETHODCALLTYPE IUIAutomationTreeWalker::*)(
    IUIAutomationElement*, IUIAutomationCacheRequest*, IUIAutomationElement**);

Step walk(const Walker& walker, const Element& element, PropertySet fetch, PlainStep plain,
          CachingStep caching) {
  const WalkerRef* w = own<WalkerRef>(walker);
  const ElementRef* e = own<ElementRef>(element);
  if (w == nullptr || e == nullptr) return fail(invalid_handle());
  ComPtr<IUIAutomationElement> next;
  HRESULT hr = S_OK;
  if (fetch.empty()) {
    hr = (w->walker.get()->*plain)(e->element.get(), next.put());
  } else {
    Result<ComPtr<IUIAutomationCacheRequest>> request = w->requests->for_set(fetch);
    if (!request) return fail(request.error());
    hr = (w->walker.get()->*caching)(e->element.get(), request->get(), next.put());
  }
  if (FAILED(hr)) return fail(hresult_reason(hr));
  // No element and no failure: the end of the list.
  if (!next) return std::optional<Element>();
  CachedProperties cached = fetch.empty() ? CachedProperties{} : read_cached(next.get(), fetch);
  return std::optional<Element>(element_of(std::move(next), w->requests, std::move(cached)));
}

template <class Value, class Raw, class Getter>
Result<Value> current(const Element& element, Getter getter) {
  const ElementRef* e = own<ElementRef>(element);
  if (e == nullptr) return fail(invalid_handle());
  Raw raw{};
  const HRESULT hr = (e->element.get()->*getter)(&raw);
  if (FAILED(hr)) return fail(hresult_reason(hr));
  return Value(raw);
}

Result<std::u16string> current_text(const Element& element,
                                    HRESULT (STDMETHODCALLTYPE IUIAutomationElement::*getter)(BSTR*)) {
  const ElementRef* e = own<ElementRef>(element);
  if (e == nullptr) return fail(invalid_handle());
  Bstr value;
  const HRESULT hr = (e->element.get()->*getter)(value.put());
  if (FAILED(hr)) return fail(hresult_reason(hr));
  return value.text();
}

// A pattern the element does not support comes back as success with no
// object: that is no such interface.
template <class Interface>
Result<ComPtr<Interface>> pattern_of(const Element& element, PATTERNID id, const IID& iid) {
  const ElementRef* e = own<ElementRef>(element);
  if (e == nullptr) return fail(invalid_handle());
  ComPtr<Interface> pattern;
  const HRESULT hr = e->element->GetCurrentPatternAs(id, iid, pattern.put_void());
  if (FAILED(hr)) return fail(hresult_reason(hr));
  if (!pattern) return fail(hresult_reason(E_NOINTERFACE));
  return pattern;
}

Status win32_result(BOOL ok) {
  if (!ok) return fail(last_error_reason());
  return {};
}

class UiaDesktop final : public Desktop {
 public:
  Status init_com() override {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE: the thread was in the apartment already.
    if (FAILED(hr)) return fail(hresult_reason(hr));
    return {};
  }

  Result<Automation> create_automation() override {
    ComPtr<IUIAutomation> automation;
    // The Windows 8 class where there is one: it does not hang on an
    // application that stops answering.
    HRESULT hr = ::CoCreateInstance(CLSID_CUIAutomation8, nullptr, CLSCTX_ALL, IID_IUIAutomation,
                                    automation.put_void());
    if (FAILED(hr)) {
      hr = ::CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_ALL, IID_IUIAutomation,
                              automation.put_void());
    }
    if (FAILED(hr)) return fail(hresult_reason(hr));
    if (!automation) return fail(hresult_reason(E_NOINTERFACE));
    auto ref = std::make_shared<AutomationRef>();
    ref->requests = std::make_shared<CacheRequests>(std::move(automation));
    return Automation(std::move(ref));
  }

  Result<Walker> control_view_walker(const Automation& automation) override {
    return walker(automation, &IUIAutomation::get_ControlViewWalker, View::control);
  }
  Result<Walker> raw_view_walker(const Automation& automation) override {
    return walker(automation, &IUIAutomation::get_RawViewWalker, View::raw);
  }

  Result<Element> root_element(const Automation& automation) override {
    const AutomationRef* a = own<AutomationRef>(automation);
    if (a == nullptr) return fail(invalid_handle());
    ComPtr<IUIAutomationElement> root;
    const HRESULT hr = a->requests->automation()->GetRootElement(root.put());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    if (!root) return fail(hresult_reason(E_FAIL));
    return element_of(std::move(root), a->requests);
  }

  Step first_child(const Walker& walker, const Element& element, PropertySet fetch) override {
    return walk(walker, element, fetch, &IUIAutomationTreeWalker::GetFirstChildElement,
                &IUIAutomationTreeWalker::GetFirstChildElementBuildCache);
  }
  Step next_sibling(const Walker& walker, const Element& element, PropertySet fetch) override {
    return walk(walker, element, fetch, &IUIAutomationTreeWalker::GetNextSiblingElement,
                &IUIAutomationTreeWalker::GetNextSiblingElementBuildCache);
  }

  Result<Element> fetch_properties(const Element& element, PropertySet fetch) override {
    const ElementRef* e = own<ElementRef>(element);
    if (e == nullptr) return fail(invalid_handle());
    if (fetch.empty()) return element;
    Result<ComPtr<IUIAutomationCacheRequest>> request = e->requests->for_set(fetch);
    if (!request) return fail(request.error());
    ComPtr<IUIAutomationElement> updated;
    const HRESULT hr = e->element->BuildUpdatedCache(request->get(), updated.put());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    if (!updated) return fail(hresult_reason(E_FAIL));
    CachedProperties cached = read_cached(updated.get(), fetch);
    return element_of(std::move(updated), e->requests, std::move(cached));
  }

  Result<SubtreeNode> subtree(const Walker& walker, const Element& element,
                              PropertySet fetch) override {
    const WalkerRef* w = own<WalkerRef>(walker);
    const ElementRef* e = own<ElementRef>(element);
    if (w == nullptr || e == nullptr) return fail(invalid_handle());
    Result<ComPtr<IUIAutomationCacheRequest>> request = w->requests->for_subtree(fetch, w->view);
    if (!request) return fail(request.error());
    // One cross-process request: the provider walks its view and hands the
    // whole subtree back cached.
    ComPtr<IUIAutomationElement> updated;
    const HRESULT hr = e->element->BuildUpdatedCache(request->get(), updated.put());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    if (!updated) return fail(hresult_reason(E_FAIL));
    return cached_subtree(std::move(updated), fetch, w->requests);
  }

  Result<std::u16string> name(const Element& element) override {
    return current_text(element, &IUIAutomationElement::get_CurrentName);
  }
  Result<std::u16string> automation_id(const Element& element) override {
    return current_text(element, &IUIAutomationElement::get_CurrentAutomationId);
  }
  Result<std::u16string> class_name(const Element& element) override {
    return current_text(element, &IUIAutomationElement::get_CurrentClassName);
  }
  Result<std::int32_t> control_type(const Element& element) override {
    return current<std::int32_t, CONTROLTYPEID>(element, &IUIAutomationElement::get_CurrentControlType);
  }
  Result<Rect> bounding_rect(const Element& element) override {
    const ElementRef* e = own<ElementRef>(element);
    if (e == nullptr) return fail(invalid_handle());
    RECT r{};
    const HRESULT hr = e->element->get_CurrentBoundingRectangle(&r);
    if (FAILED(hr)) return fail(hresult_reason(hr));
    return rect_of(r);
  }
  Result<std::uint32_t> process_id(const Element& element) override {
    Result<int> pid = current<int, int>(element, &IUIAutomationElement::get_CurrentProcessId);
    if (!pid) return fail(pid.error());
    return static_cast<std::uint32_t>(*pid);
  }
  Result<WindowHandle> native_window_handle(const Element& element) override {
    Result<UIA_HWND> window =
        current<UIA_HWND, UIA_HWND>(element, &IUIAutomationElement::get_CurrentNativeWindowHandle);
    if (!window) return fail(window.error());
    return handle_of(static_cast<HWND>(*window));
  }
  Status set_focus(const Element& element) override {
    const ElementRef* e = own<ElementRef>(element);
    if (e == nullptr) return fail(invalid_handle());
    const HRESULT hr = e->element->SetFocus();
    if (FAILED(hr)) return fail(hresult_reason(hr));
    return {};
  }

  Result<ValuePattern> value_pattern(const Element& element) override {
    auto pattern = pattern_of<IUIAutomationValuePattern>(element, UIA_ValuePatternId,
                                                         IID_IUIAutomationValuePattern);
    if (!pattern) return fail(pattern.error());
    auto ref = std::make_shared<ValuePatternRef>();
    ref->pattern = std::move(pattern).value();
    return ValuePattern(std::move(ref));
  }
  Status set_value(const ValuePattern& pattern, std::u16string_view value) override {
    const ValuePatternRef* p = own<ValuePatternRef>(pattern);
    if (p == nullptr) return fail(invalid_handle());
    // A real BSTR: the provider may read its length prefix.
    Bstr text(value);
    if (text.get() == nullptr) return fail(hresult_reason(E_OUTOFMEMORY));
    const HRESULT hr = p->pattern->SetValue(text.get());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    return {};
  }
  Result<std::u16string> current_value(const ValuePattern& pattern) override {
    const ValuePatternRef* p = own<ValuePatternRef>(pattern);
    if (p == nullptr) return fail(invalid_handle());
    Bstr value;
    const HRESULT hr = p->pattern->get_CurrentValue(value.put());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    return value.text();
  }

  Result<TextPattern> text_pattern(const Element& element) override {
    auto pattern = pattern_of<IUIAutomationTextPattern>(element, UIA_TextPatternId,
                                                        IID_IUIAutomationTextPattern);
    if (!pattern) return fail(pattern.error());
    auto ref = std::make_shared<TextPatternRef>();
    ref->pattern = std::move(pattern).value();
    ref->requests = own<ElementRef>(element)->requests;
    return TextPattern(std::move(ref));
  }
  Result<std::vector<TextRange>> selection(const TextPattern& pattern) override {
    const TextPatternRef* p = own<TextPatternRef>(pattern);
    if (p == nullptr) return fail(invalid_handle());
    ComPtr<IUIAutomationTextRangeArray> ranges;
    HRESULT hr = p->pattern->GetSelection(ranges.put());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    std::vector<TextRange> out;
    if (!ranges) return out;
    int length = 0;
    if (hr = ranges->get_Length(&length); FAILED(hr)) return fail(hresult_reason(hr));
    for (int i = 0; i < length; ++i) {
      auto ref = std::make_shared<TextRangeRef>();
      if (hr = ranges->GetElement(i, ref->range.put()); FAILED(hr)) return fail(hresult_reason(hr));
      if (!ref->range) return fail(hresult_reason(E_FAIL));
      out.emplace_back(std::move(ref));
    }
    return out;
  }
  Result<TextRange> range_from_child(const TextPattern& pattern, const Element& child) override {
    const TextPatternRef* p = own<TextPatternRef>(pattern);
    const ElementRef* c = own<ElementRef>(child);
    if (p == nullptr || c == nullptr) return fail(invalid_handle());
    auto ref = std::make_shared<TextRangeRef>();
    const HRESULT hr = p->pattern->RangeFromChild(c->element.get(), ref->range.put());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    if (!ref->range) return fail(hresult_reason(E_FAIL));
    return TextRange(std::move(ref));
  }
  Result<std::u16string> range_text(const TextRange& range) override {
    const TextRangeRef* r = own<TextRangeRef>(range);
    if (r == nullptr) return fail(invalid_handle());
    Bstr text;
    // -1: no limit on the length.
    const HRESULT hr = r->range->GetText(-1, text.put());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    return text.text();
  }

  std::optional<WindowHandle> foreground_window() override {
    HWND window = ::GetForegroundWindow();
    if (window == nullptr) return std::nullopt;
    return handle_of(window);
  }
  Result<std::uint32_t> window_process_id(WindowHandle window) override {
    DWORD pid = 0;
    if (::GetWindowThreadProcessId(hwnd_of(window), &pid) == 0) return fail(last_error_reason());
    return static_cast<std::uint32_t>(pid);
  }
  Result<Process> open_process(std::uint32_t pid) override {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return fail(last_error_reason());
    return Process(std::make_shared<ProcessRef>(process));
  }
  Result<std::u16string> process_image_path(const Process& process, std::size_t capacity) override {
    const ProcessRef* p = own<ProcessRef>(process);
    if (p == nullptr) return fail(invalid_handle());
    std::wstring buffer(capacity, L'\0');
    DWORD size = static_cast<DWORD>(capacity);
    if (!::QueryFullProcessImageNameW(p->handle, 0, buffer.data(), &size)) return fail(last_error_reason());
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), size);
  }
  Result<std::u16string> window_text(WindowHandle window, std::size_t capacity) override {
    if (capacity == 0) return std::u16string();
    std::wstring buffer(capacity, L'\0');
    // 0 is also the length of an empty title: only a set error is a failure.
    ::SetLastError(ERROR_SUCCESS);
    const int length = ::GetWindowTextW(hwnd_of(window), buffer.data(), static_cast<int>(capacity));
    if (length == 0 && ::GetLastError() != ERROR_SUCCESS) return fail(last_error_reason());
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(length));
  }
  Result<Rect> window_rect(WindowHandle window) override {
    RECT r{};
    if (!::GetWindowRect(hwnd_of(window), &r)) return fail(last_error_reason());
    return rect_of(r);
  }
  Status set_foreground_window(WindowHandle window) override {
    return win32_result(::SetForegroundWindow(hwnd_of(window)));
  }
  Status bring_window_to_top(WindowHandle window) override {
    return win32_result(::BringWindowToTop(hwnd_of(window)));
  }
  std::optional<WindowHandle> root_ancestor(WindowHandle window) override {
    HWND root = ::GetAncestor(hwnd_of(window), GA_ROOT);
    if (root == nullptr) return std::nullopt;
    return handle_of(root);
  }
  std::optional<WindowHandle> window_from_point(Point point) override {
    HWND window = ::WindowFromPoint(POINT{point.x, point.y});
    if (window == nullptr) return std::nullopt;
    return handle_of(window);
  }

  Result<Point> cursor_pos() override {
    POINT p{};
    if (!::GetCursorPos(&p)) return fail(last_error_reason());
    return Point{static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
  }
  Status set_cursor_pos(Point point) override { return win32_result(::SetCursorPos(point.x, point.y)); }
  Status send_wheel(std::int32_t delta) override {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    input.mi.mouseData = static_cast<DWORD>(delta);
    if (::SendInput(1, &input, sizeof(INPUT)) != 1) return fail(last_error_reason());
    return {};
  }
  Status send_ctrl_v() override {
    std::array<INPUT, 4> keys{};
    const WORD codes[4] = {VK_CONTROL, 'V', 'V', VK_CONTROL};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      keys[i].type = INPUT_KEYBOARD;
      keys[i].ki.wVk = codes[i];
      keys[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    if (::SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)) != keys.size()) {
      return fail(last_error_reason());
    }
    return {};
  }

  Status set_clipboard_text(std::u16string_view text) override {
    if (!::OpenClipboard(nullptr)) return fail(last_error_reason());
    Status result = put_on_clipboard(text);
    ::CloseClipboard();
    return result;
  }

 private:
  static Result<Walker> walker(const Automation& automation,
                               HRESULT (STDMETHODCALLTYPE IUIAutomation::*getter)(IUIAutomationTreeWalker**),
                               View view) {
    const AutomationRef* a = own<AutomationRef>(automation);
    if (a == nullptr) return fail(invalid_handle());
    auto ref = std::make_shared<WalkerRef>();
    const HRESULT hr = (a->requests->automation().get()->*getter)(ref->walker.put());
    if (FAILED(hr)) return fail(hresult_reason(hr));
    if (!ref->walker) return fail(hresult_reason(E_FAIL));
    ref->view = view;
    ref->requests = a->requests;
    return Walker(std::move(ref));
  }

  // With the clipboard open: the text as CF_UNICODETEXT, zero-terminated,
  // in memory the clipboard owns once it took it.
  static Status put_on_clipboard(std::u16string_view text) {
    if (!::EmptyClipboard()) return fail(last_error_reason());
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) return fail(last_error_reason());
    void* target = ::GlobalLock(memory);
    if (target == nullptr) {
      std::string reason = last_error_reason();
      ::GlobalFree(memory);
      return fail(std::move(reason));
    }
    std::memcpy(target, text.data(), text.size() * sizeof(char16_t));
    static_cast<char16_t*>(target)[text.size()] = u'\0';
    ::GlobalUnlock(memory);
    if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
      std::string reason = last_error_reason();
      ::GlobalFree(memory);
      return fail(std::move(reason));
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<Desktop> make_uia_desktop() { return std::make_unique<UiaDesktop>(); }

}  // namespace talvex::platform

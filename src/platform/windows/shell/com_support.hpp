#pragma once
// Small COM helpers shared by the web view host and the toast: an owning
// interface pointer, a CoTaskMemFree'd string, the text of an HRESULT, and
// the callback objects the platform calls back into.

#include <objbase.h>
#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace talvex::platform::windows {

// The system's text for `hr` (FormatMessageW), or "HRESULT 0x8007000E" where
// the system has none.
std::string hresult_text(HRESULT hr);

// One COM reference, released with its owner.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a reference of its own.
  explicit ComPtr(Interface* p) : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr& operator=(const ComPtr& other) {
    ComPtr copy(other);
    std::swap(p_, copy.p_);
    return *this;
  }
  ~ComPtr() { reset(); }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  Interface* get() const { return p_; }
  Interface* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: drops what was held.
  Interface** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  Interface* p_ = nullptr;
};

// A string the platform allocated for us (LPWSTR out parameters).
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { ::CoTaskMemFree(s_); }
  LPWSTR* put() {
    ::CoTaskMemFree(s_);
    s_ = nullptr;
    return &s_;
  }
  std::wstring text() const { return s_ == nullptr ? std::wstring() : std::wstring(s_); }

 private:
  LPWSTR s_ = nullptr;
};

// A callback object for a one-method COM interface (a completion handler, an
// event handler, a delegate): reference counted, answering IUnknown, its own
// interface and, where `agile`, IAgileObject; Invoke runs `fn`.
template <class Interface, const IID& Iid, bool Agile, class... Args>
class Callback final : public Interface {
 public:
  using Fn = std::function<HRESULT(Args...)>;

  // Starts with one reference, the caller's.
  static Interface* make(Fn fn) { return new Callback(std::move(fn)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid) || (Agile && IsEqualIID(riid, IID_IAgileObject))) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  explicit Callback(Fn fn) : fn_(std::move(fn)) {}
  ~Callback() = default;

  std::atomic<ULONG> refs_{1};
  Fn fn_;
};

// Holds the one reference `make` returned, so that handing the callback to
// the platform (which takes its own) leaks nothing.
template <class Interface>
ComPtr<Interface> adopt(Interface* fresh) {
  ComPtr<Interface> owned(fresh);
  fresh->Release();
  return owned;
}

}  // namespace talvex::platform::windows

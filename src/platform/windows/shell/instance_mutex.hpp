#pragma once
// The one-instance guard: a named mutex in the session's namespace, held for
// the life of the shell's loop.

#include <windows.h>

#include <string>
#include <string_view>

#include "os/result.hpp"

namespace talvex::platform::windows {

// "Local\<identifier>": one per application identifier and user session.
std::wstring instance_mutex_name(std::string_view identifier);

class InstanceMutex {
 public:
  InstanceMutex() = default;
  InstanceMutex(const InstanceMutex&) = delete;
  InstanceMutex& operator=(const InstanceMutex&) = delete;
  InstanceMutex(InstanceMutex&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  InstanceMutex& operator=(InstanceMutex&& other) noexcept;
  ~InstanceMutex() { release(); }

  // Fails with "{product} is already running" when another process (or
  // another shell of this one) holds it; other failures carry the system's
  // text.
  static Result<InstanceMutex> acquire(const std::wstring& name, std::string_view product);
  void release();
  bool held() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace talvex::platform::windows

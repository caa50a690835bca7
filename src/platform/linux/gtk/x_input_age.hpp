#pragma once
// How long the user has been away, as the X server counts it (the
// MIT-SCREEN-SAVER extension's idle time), for the machine clock. It asks on
// an X connection of its own: the reminder loop asks from its thread, and
// GDK's connection belongs to the main thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "os/linux/input_age.hpp"

namespace talvex::platform::gtk {

class XInputAge final : public os::InputAgeSource {
 public:
  // Connects to `display_name` as XOpenDisplay takes it (null: $DISPLAY).
  explicit XInputAge(const char* display_name = nullptr);
  ~XInputAge() override;

  // None when there is no server or it lacks the extension, or a query fails.
  std::optional<std::uint32_t> since_last_input_ms() override;
  // Connected to a server with the extension.
  bool available() const { return impl_ != nullptr; }

 private:
  struct Impl;
  std::mutex mutex_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvex::platform::gtk

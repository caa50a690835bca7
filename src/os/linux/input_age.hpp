#pragma once
// Where this machine's clock reads the age of the user's last input. On
// Linux the display server knows it, and only the desktop shell's layer
// speaks to that server (the core stays free of X), so the program installs
// a source from there; without one the age is none and nobody is idle.

#include <cstdint>
#include <optional>

namespace talvex::os {

class InputAgeSource {
 public:
  InputAgeSource() = default;
  InputAgeSource(const InputAgeSource&) = delete;
  InputAgeSource& operator=(const InputAgeSource&) = delete;
  virtual ~InputAgeSource() = default;

  // Milliseconds since the last keyboard or mouse input, modulo 2^32 as the
  // clock answers it; none when the source cannot say. Called from any
  // thread.
  virtual std::optional<std::uint32_t> since_last_input_ms() = 0;
};

// Puts `source` behind `default_clock().since_last_input_ms()` for the
// scope's lifetime and what was there before back after it. Nothing waits
// for a caller in flight: install it before the tasks that ask start, and
// end the scope after they have ended.
class ScopedInputAgeSource {
 public:
  explicit ScopedInputAgeSource(InputAgeSource& source);
  ~ScopedInputAgeSource();
  ScopedInputAgeSource(const ScopedInputAgeSource&) = delete;
  ScopedInputAgeSource& operator=(const ScopedInputAgeSource&) = delete;

 private:
  InputAgeSource* previous_;
};

}  // namespace talvex::os

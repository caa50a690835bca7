#pragma once
// Sets (or, given nullptr, unsets) an environment variable for the scope of
// a test and puts the old value back.

#include <cstdlib>
#include <optional>
#include <string>

namespace talvex::testing {

namespace detail {
// Windows has no setenv: an empty value there removes the variable.
inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}
}  // namespace detail

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    detail::set_env(name, value);
  }
  ~ScopedEnv() {
    detail::set_env(name_, old_ ? old_->c_str() : nullptr);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace talvex::testing

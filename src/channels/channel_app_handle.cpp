#include "channels/channel_app_handle.hpp"

#include <mutex>

namespace talvex {
namespace {

std::mutex handle_mutex;
std::optional<platform::AppHandle> CHANNEL_APP_HANDLE;

}  // namespace

bool set_channel_app_handle(platform::AppHandle handle) {
  std::lock_guard lock(handle_mutex);
  if (CHANNEL_APP_HANDLE) return false;
  CHANNEL_APP_HANDLE = std::move(handle);
  return true;
}

std::optional<platform::AppHandle> channel_app_handle() {
  std::lock_guard lock(handle_mutex);
  return CHANNEL_APP_HANDLE;
}

}  // namespace talvex

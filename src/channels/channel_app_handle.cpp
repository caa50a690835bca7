#include "channels/channel_app_handle.hpp"

#include <memory>
#include <utility>

namespace talvex {

AppHandleCell CHANNEL_APP_HANDLE;

AppHandleCell::~AppHandleCell() { delete handle_.load(std::memory_order_acquire); }

bool AppHandleCell::set(platform::AppHandle handle) {
  auto stored = std::make_unique<const platform::AppHandle>(std::move(handle));
  const platform::AppHandle* expected = nullptr;
  if (!handle_.compare_exchange_strong(expected, stored.get(), std::memory_order_acq_rel)) {
    return false;
  }
  stored.release();
  return true;
}

}  // namespace talvex

#include "channels/zalo/zalo_window_finder.hpp"

#include "channels/zalo/zalo_profile.hpp"

namespace talvex {

WindowSearch find_zalo_window(platform::Desktop& desktop, const platform::Automation& automation,
                              const platform::Walker& walker) {
  return find_app_window(desktop, automation, walker, ZALO_PROFILE.window);
}

}  // namespace talvex

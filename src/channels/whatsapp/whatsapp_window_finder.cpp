#include "channels/whatsapp/whatsapp_window_finder.hpp"

#include "channels/whatsapp/whatsapp_profile.hpp"

namespace talvex {

WindowSearch find_whatsapp_window(platform::Desktop& desktop,
                                  const platform::Automation& automation,
                                  const platform::Walker& walker) {
  return find_app_window(desktop, automation, walker, WHATSAPP_PROFILE.window);
}

}  // namespace talvex

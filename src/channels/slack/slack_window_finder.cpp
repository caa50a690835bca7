#include "channels/slack/slack_window_finder.hpp"

#include "channels/slack/slack_profile.hpp"

namespace talvex {

WindowSearch find_slack_window(platform::Desktop& desktop, const platform::Automation& automation,
                               const platform::Walker& walker) {
  return find_app_window(desktop, automation, walker, SLACK_PROFILE.window);
}

}  // namespace talvex

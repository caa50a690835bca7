#pragma once
// The program's fixed configuration: identity, the four windows, the grants
// of the shell's own operations, the opener's URL scope, the default window
// icon and the package information, around the embedded assets.

#include "platform/app_context.hpp"

namespace talvex::app {

platform::AppContext generate_app_context(platform::AssetCollection assets);

}  // namespace talvex::app

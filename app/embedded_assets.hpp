#pragma once
// The built web interface, stored Brotli-compressed in the program; the
// source behind it is generated at build time from ui/dist (or from the
// stand-in page when the web build is switched off).

#include "platform/app_context.hpp"

namespace talvex::app {

platform::AssetCollection embedded_assets();

}  // namespace talvex::app

#pragma once
// Zalo's top-level window among the desktop root's children, by its
// profile's window rule; fails with "UIA root element unavailable: {}".

#include "channels/uia.hpp"
#include "platform/desktop.hpp"

namespace talvex {

WindowSearch find_zalo_window(platform::Desktop& desktop, const platform::Automation& automation,
                              const platform::Walker& walker);

}  // namespace talvex

#pragma once
// GoogleTest printers for the records the tests compare, so that a failed
// comparison shows the values (without one a record prints as its bytes).
// GoogleTest finds them beside their types; include this in every test that
// compares one, so that each test program prints them the same way.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "channels/chat_app.hpp"
#include "platform/fake/shell.hpp"
#include "platform/shell.hpp"

namespace talvex {

// By its id; a value with none by its number.
inline void PrintTo(ChatApp app, std::ostream* os) {
  const std::string_view name = chat_app_name(app);
  if (name.empty()) {
    *os << "ChatApp " << static_cast<int>(app);
  } else {
    *os << name;
  }
}

inline void PrintTo(const ConversationKey& key, std::ostream* os) {
  *os << "{label " << ::testing::PrintToString(key.label) << ", app ";
  PrintTo(key.app, os);
  *os << "}";
}

}  // namespace talvex

namespace talvex::platform {

// The answer's JSON as written.
inline void PrintTo(const Answer& answer, std::ostream* os) {
  *os << (answer.ok ? "{ok, " : "{failed, ") << answer.json << "}";
}

inline void PrintTo(const PhysicalPosition& position, std::ostream* os) {
  *os << "(" << position.x << ", " << position.y << ")";
}

}  // namespace talvex::platform

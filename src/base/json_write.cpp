#include "base/json_write.hpp"

namespace talvex::json {

namespace {

template <class J>
std::string dump(const J& value, int indent) {
  return value.dump(indent, ' ', false, J::error_handler_t::replace);
}

}  // namespace

std::string to_file_form(const Ordered& value) { return dump(value, 2); }
std::string to_compact(const Ordered& value) { return dump(value, -1); }
std::string to_compact(const nlohmann::json& value) { return dump(value, -1); }

}  // namespace talvex::json

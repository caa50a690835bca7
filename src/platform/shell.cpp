#include "platform/shell.hpp"

#include <atomic>

#include <fmt/format.h>

#include "base/echo.hpp"
#include "base/json_write.hpp"

namespace talvex::platform {

struct Responder::State {
  Send send;
  std::atomic<bool> answered{false};
};

Responder::Responder(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }

bool Responder::resolve(std::string json) const {
  if (state_->answered.exchange(true)) return false;
  state_->send(true, std::move(json));
  return true;
}

bool Responder::reject(std::string json) const {
  if (state_->answered.exchange(true)) return false;
  state_->send(false, std::move(json));
  return true;
}

bool Responder::answered() const { return state_->answered.load(); }

std::string command_not_found(std::string_view name) {
  return json::to_compact(nlohmann::json(fmt::format("Command {} not found", echo(name))));
}

std::string foreign_page_refusal(std::string_view name) {
  return fmt::format("command {} refused: the calling page is not one of the program's own", echo(name));
}

json::Read<std::uint64_t> read_channel_arg(const json::Node& node) {
  if (node.kind == json::Kind::Object && node.members.size() == 1 &&
      node.members[0].key == "__channel__") {
    json::Read<std::uint64_t> id = json::read_u64(node.members[0].value);
    if (id) return id;
  }
  return fail(json::invalid_type(node, "a streaming channel"));
}

bool opener_allows(std::string_view url) {
  for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

Status check_opener_url(std::string_view url) {
  if (opener_allows(url)) return {};
  return fail(fmt::format("url not allowed: {}", echo(url)));
}

}  // namespace talvex::platform

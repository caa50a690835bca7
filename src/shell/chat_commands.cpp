#include "shell/chat_commands.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "ai/ai.hpp"
#include "base/json_write.hpp"
#include "base/log.hpp"
#include "channels/chat_records.hpp"
#include "channels/registry.hpp"
#include "channels/slack/slack_thread_full_win.hpp"
#include "channels/today_cut.hpp"
#include "channels/whatsapp/whatsapp_identity.hpp"
#include "config/config_store.hpp"
#include "platform/desktop.hpp"
#include "shell/app.hpp"

namespace talvex::shell {
namespace {

constexpr std::string_view LOG_TARGET = "talvex_lib";

template <class T>
Result<std::string> text_of(const ChannelResult<T>& result) {
  return fail(channel_error_to_string(result.error()));
}

// The source id selects the channel before anything else is looked at.
ChannelResult<const Channel*> select_channel(const std::string& source) {
  const Channel* channel = channel_by_id(source);
  if (channel == nullptr) return fail(ChannelError::unknown_channel(source));
  return channel;
}

}  // namespace

Result<std::string> run_work_item(std::string_view name,
                                  const std::function<Result<std::string>()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return fail(fmt::format("{} join error: {}", name, e.what()));
  } catch (...) {
    return fail(fmt::format("{} join error: {}", name, "the work item failed"));
  }
}

Result<std::string> read_conversation_blocking(std::string source, std::string scope_text) {
  ChannelResult<const Channel*> channel = select_channel(source);
  if (!channel) return text_of(channel);
  const ChannelInfo& info = (*channel)->info();
  ChannelResult<Scope> scope = parse_scope(scope_text);
  if (!scope) return text_of(scope);
  if (std::find(info.scopes.begin(), info.scopes.end(), *scope) == info.scopes.end()) {
    return fail(
        channel_error_to_string(ChannelError::unsupported_scope(std::string(scope_name(*scope)))));
  }
  ChannelResult<ConversationRead> read = (*channel)->read(*scope);
  if (!read) return text_of(read);
  return serialize_conversation_read(cut_channel_read_to_today(std::move(read).value()));
}

Result<std::string> insert_text_blocking(std::string source, std::string scope_text,
                                         std::string text, bool group) {
  ChannelResult<const Channel*> channel = select_channel(source);
  if (!channel) return text_of(channel);
  ChannelResult<Scope> scope = parse_scope(scope_text);
  if (!scope) return text_of(scope);
  const InsertOptions options{.group = group, .simulator = source == "sim", .scope = *scope};
  ChannelResult<InsertResult> inserted = (*channel)->insert(text, options);
  if (!inserted) return text_of(inserted);
  return serialize_insert_result(*inserted);
}

Result<std::string> channel_status_blocking(std::string source) {
  ChannelResult<const Channel*> channel = select_channel(source);
  if (!channel) return text_of(channel);
  ChannelResult<ChannelStatus> status = (*channel)->status();
  if (!status) return text_of(status);
  return serialize_channel_status(*status);
}

Result<std::string> read_thread_full_blocking(std::shared_ptr<const GenerationCounter> counter,
                                              StreamSink<std::string> progress,
                                              std::uint64_t generation) {
  const StreamSink<ReadProgress> records =
      platform::json_channel_sink<ReadProgress>(std::move(progress), serialize_read_progress);
  Result<ConversationRead> read = read_slack_thread_full(generation, std::move(counter), records);
  if (!read) return fail(std::move(read).error());
  return json::to_compact(conversation_read_to_value(*read));
}

Result<std::string> capture_whatsapp_name_blocking(platform::AppHandle handle) {
  Result<std::string, SelfNameError> name = read_whatsapp_profile_name(platform::process_desktop());
  if (!name) return fail(std::string(self_name_error_code(name.error())));
  if (Status stored = set_config_whatsapp_self_name(handle, *name); !stored) {
    log::warn(LOG_TARGET, "whatsapp self-name config write failed: {}", stored.error());
    return fail(std::string(self_name_error_code(SelfNameError::WriteFailed)));
  }
  return json::to_compact(json::Ordered(*name));
}

std::string ai_health_answer(App& app, std::string_view endpoint) {
  return ai::serialize_backend_health(app.probe(endpoint));
}

}  // namespace talvex::shell

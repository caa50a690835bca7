#include "channels/whatsapp/whatsapp_win.hpp"

#include "base/unicode.hpp"
#include "channels/whatsapp/uia_whatsapp.hpp"
#include "channels/whatsapp/uia_whatsapp_insert.hpp"
#include "channels/whatsapp/whatsapp_parse.hpp"
#include "channels/whatsapp/whatsapp_parse_uia.hpp"
#include "config/config_store.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

ChannelResult<ConversationRead> WhatsappChannel::read(Scope scope) const {
  Result<ConversationRead> read = read_whatsapp_conversation(
      platform::process_desktop(), os::process_clock(), scope, CHANNEL_APP_HANDLE);
  if (!read) return fail(ChannelError::other(read.error()));
  return std::move(read).value();
}

ChannelResult<InsertResult> WhatsappChannel::insert(std::string_view text,
                                                    const InsertOptions&) const {
  Result<InsertResult> inserted =
      insert_into_whatsapp(platform::process_desktop(), os::process_clock(), text);
  if (!inserted) return fail(ChannelError::other(std::move(inserted).error()));
  return std::move(inserted).value();
}

ChannelResult<ChannelStatus> WhatsappChannel::status() const {
  return read_whatsapp_status(platform::process_desktop(), os::process_clock());
}

std::optional<std::string> WhatsappChannel::self_name() const {
  return whatsapp_self_name_from_config(CHANNEL_APP_HANDLE);
}

namespace {

ConversationRead untrusted_read(std::string_view note) {
  ConversationRead read;
  read.scope = Scope::entire;
  read.note = std::string(note);
  read.coverage = Coverage{.found = true, .read = 0, .total = std::nullopt};
  return read;
}

// A one-to-one conversation names nobody on the other side's rows: they are
// all the conversation's label.
void author_from_label(std::vector<Message>& messages, const std::optional<std::string>& label) {
  const std::string name = label ? trim_text(*label) : std::string();
  if (name.empty()) return;
  bool any_other = false;
  for (const Message& m : messages) {
    if (m.is_self) continue;
    any_other = true;
    if (!trim_text(m.author).empty()) return;
  }
  if (!any_other) return;
  for (Message& m : messages) {
    if (!m.is_self) m.author = name;
  }
}

}  // namespace

Result<ConversationRead> read_whatsapp_conversation(platform::Desktop& desktop,
                                                    os::Clock& clock, Scope scope,
                                                    const AppHandleCell& app) {
  Result<WhatsappSnapshot> snapshot = snapshot_whatsapp_conversation(desktop, clock);
  if (!snapshot) return fail(snapshot.error());
  if (!snapshot->root) return untrusted_read(WHATSAPP_NOT_RUNNING_NOTE);
  const UiaNode& root = *snapshot->root;
  const UiaNode* list = find_whatsapp_message_list(root);
  if (list == nullptr) return untrusted_read(WHATSAPP_NO_LIST_NOTE);

  std::optional<std::string> label;
  if (const UiaNode* button = find_whatsapp_header_button(root, *list)) {
    label = read_whatsapp_header_label(desktop, button->name);
  }
  const std::optional<std::string> own = whatsapp_self_name_from_config(app);
  std::vector<Message> messages = parse_whatsapp_rows(*list, own);

  std::string note;
  if (scope == Scope::selected) {
    auto [selected, selection_note] =
        filter_whatsapp_selection(std::move(messages), read_whatsapp_selection(desktop));
    messages = std::move(selected);
    note = std::move(selection_note);
  }
  if (messages.size() > WHATSAPP_MAX_MESSAGES) messages.resize(WHATSAPP_MAX_MESSAGES);
  author_from_label(messages, label);

  ConversationRead read;
  read.trusted = true;
  read.pid = snapshot->pid;
  if (label && !label->empty()) read.conversation = label;
  read.scope = Scope::entire;
  read.coverage = Coverage{.found = true, .read = messages.size(), .total = std::nullopt};
  read.messages = std::move(messages);
  read.note = std::move(note);
  read.currentUser = own;
  return read;
}

std::pair<std::vector<Message>, std::string> filter_whatsapp_selection(
    std::vector<Message> messages, std::string_view selection) {
  const std::string sel = collapse_whitespace(strip_direction_marks(selection));
  std::vector<Message> selected;
  if (!sel.empty()) {
    std::size_t cursor = 0;
    for (const Message& m : messages) {
      const std::string t = collapse_whitespace(strip_direction_marks(m.text));
      if (t.empty()) continue;
      const std::size_t at = sel.find(t, cursor);
      if (at == std::string::npos) continue;
      selected.push_back(m);
      cursor = at + t.size();
    }
  }
  if (selected.empty()) return {std::move(messages), std::string(WHATSAPP_NO_SELECTION_NOTE)};
  return {std::move(selected), std::string()};
}

std::optional<std::string> whatsapp_self_name_from_config(const AppHandleCell& app) {
  const platform::AppHandle* handle = app.get();
  if (handle == nullptr) return std::nullopt;
  const Config config = load_app_config(*handle);
  if (!config.whatsapp_self_name) return std::nullopt;
  std::string name = trim_text(*config.whatsapp_self_name);
  if (name.empty()) return std::nullopt;
  return name;
}

ChannelStatus whatsapp_status_result(bool running, std::int32_t pid, bool has_conversation) {
  ChannelStatus status;
  status.trusted = true;
  status.running = running;
  if (!running) {
    status.surface = Surface::unknown();
    status.note = std::string(WHATSAPP_NOT_RUNNING_NOTE);
    return status;
  }
  status.pid = pid;
  if (has_conversation) {
    status.surface = Surface::unknown();
    status.note = "WhatsApp detected.";
  } else {
    status.surface = Surface::unsupported("no conversation");
    status.note = "This WhatsApp screen isn't supported — open a 1:1 or group conversation.";
  }
  return status;
}

ChannelStatus read_whatsapp_status(platform::Desktop& desktop, os::Clock& clock) {
  Result<WhatsappSnapshot> snapshot = snapshot_whatsapp_conversation(desktop, clock);
  if (!snapshot || !snapshot->root) return whatsapp_status_result(false, 0, false);
  const bool has_conversation = find_whatsapp_message_list(*snapshot->root) != nullptr;
  return whatsapp_status_result(true, snapshot->pid, has_conversation);
}

}  // namespace talvex

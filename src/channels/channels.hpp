#pragma once
// The chat-channel seam: one `Channel` per chat app and its static
// descriptor; the registry (channels/registry.hpp) holds them all.
// Channels keep no state; every operation is synchronous and safe to call
// from several threads at once.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channels/chat_app.hpp"
#include "channels/chat_records.hpp"
#include "base/json_write.hpp"

namespace talvex {

enum class Platform { macos, windows };

std::string_view platform_name(Platform platform);

// Static, read-only data of one channel; handed out by reference.
struct ChannelInfo {
  std::string_view id;
  std::string_view displayName;
  std::span<const Scope> scopes;  // a read with any other scope is refused
  bool hasThreads = false;
  bool hasDmGroup = false;
  bool streamsFull = false;  // a read with a known larger total is followed by the full-thread read
  bool needsStatus = false;
  bool readsReactions = false;
  Scope defaultScope = Scope::auto_;
  bool keepsPopupOpen = false;  // the popup stays open after an insertion
  bool needsAxPermission = false;
  std::span<const Platform> platforms;
  // Only the reminder loop reads this: refresh a capture every 30 ticks
  // instead of 10. Not part of the descriptor item.
  bool slowRefresh = false;
};

class Channel {
 public:
  constexpr Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  virtual ~Channel() = default;

  virtual const ChannelInfo& info() const = 0;
  // Only when the foreground window belongs to the app's process.
  virtual std::optional<WindowCenter> foreground_center() const = 0;
  virtual ChannelResult<ConversationRead> read(Scope scope) const = 0;
  virtual ChannelResult<InsertResult> insert(std::string_view text,
                                             const InsertOptions& options) const = 0;
  // Default: channel_default_status(), without touching the app.
  virtual ChannelResult<ChannelStatus> status() const;
  // Default: none. Otherwise the trimmed title of the app's foreground window.
  virtual std::optional<std::string> foreground_title() const;
  // Default: none. Otherwise the user's own display name in the app.
  virtual std::optional<std::string> self_name() const;
};

inline constexpr std::array<Scope, 3> THREADED_SCOPES = {Scope::auto_, Scope::channel,
                                                         Scope::thread};
inline constexpr std::array<Scope, 3> CONVERSATION_SCOPES = {Scope::auto_, Scope::selected,
                                                             Scope::entire};
inline constexpr std::array<Platform, 2> DESKTOP_PLATFORMS = {Platform::macos, Platform::windows};
inline constexpr std::array<Platform, 1> MACOS_ONLY = {Platform::macos};

inline constexpr ChannelInfo SIMULATOR_INFO{
    .id = "sim", .displayName = "Simulator", .scopes = THREADED_SCOPES,
    .hasThreads = true, .hasDmGroup = false, .streamsFull = true, .needsStatus = false,
    .readsReactions = false, .defaultScope = Scope::auto_, .keepsPopupOpen = true,
    .needsAxPermission = false, .platforms = MACOS_ONLY, .slowRefresh = true};

// Exists only as a descriptor here: every read and insertion is refused.
ChannelResult<ConversationRead> simulator_read(Scope scope);
ChannelResult<InsertResult> simulator_insert(std::string_view text, const InsertOptions& options);

class SimulatorChannel final : public Channel {
 public:
  constexpr SimulatorChannel() = default;
  const ChannelInfo& info() const override { return SIMULATOR_INFO; }
  std::optional<WindowCenter> foreground_center() const override { return std::nullopt; }
  ChannelResult<ConversationRead> read(Scope scope) const override { return simulator_read(scope); }
  ChannelResult<InsertResult> insert(std::string_view text,
                                     const InsertOptions& options) const override {
    return simulator_insert(text, options);
  }
};

// The item of `list_channels`: an owned copy of a descriptor, scopes as
// their names, without `slowRefresh`.
struct ChannelDescriptor {
  std::string id;
  std::string displayName;
  std::vector<std::string> scopes;
  bool hasThreads = false;
  bool hasDmGroup = false;
  bool streamsFull = false;
  bool needsStatus = false;
  bool readsReactions = false;
  std::string defaultScope;
  bool keepsPopupOpen = false;
  bool needsAxPermission = false;
  std::vector<Platform> platforms;

  bool operator==(const ChannelDescriptor&) const = default;
};

ChannelDescriptor describe_channel(const ChannelInfo& info);
json::Ordered to_json_value(const ChannelDescriptor& descriptor);


}  // namespace talvex

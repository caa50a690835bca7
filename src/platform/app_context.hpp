#pragma once
// The fixed configuration the program is built with and hands to its shell:
// identity, the four windows, the embedded web assets, the grants of the
// shell's own operations to the web views, the default window icon and the
// package information. The data lives in app/ (`generate_app_context`); the
// shells read it through these types and the rules below.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.hpp"
#include "platform/shell.hpp"

namespace talvex::platform {

struct WindowDefinition {
  std::string label;
  std::string title;
  // Inner size in logical pixels.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool skip_taskbar = false;
  bool title_hidden = false;
};

// One embedded file: the Brotli stream as stored, and the content type it is
// served with.
struct EmbeddedAsset {
  std::string_view path;
  std::string_view mime_type;
  std::span<const std::uint8_t> brotli;
};

// The served bytes of a collection's assets, each decompressed on its first
// request and kept (defined with `serve_asset`).
class AssetCache;
std::shared_ptr<AssetCache> make_asset_cache();

struct AssetCollection {
  std::span<const EmbeddedAsset> assets;
  // The bundle's SHA-256 as a CSP hash source: 'sha256-<44 Base64 chars>'.
  std::string_view script_hash;
  // Shared by the copies of the collection.
  std::shared_ptr<AssetCache> cache = make_asset_cache();
};

// A shell operation the web views may call, with the windows allowed to.
struct ShellGrant {
  std::string operation;  // "facility:operation", e.g. "event:listen"
  std::vector<std::string> windows;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string program_name;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  AssetCollection assets;
  std::vector<ShellGrant> grants;
  // Patterns of the opener's URL scope; a trailing "*" stands for any rest.
  std::vector<std::string> opener_scope;
  Image default_window_icon;
  PackageInfo package;
};

// The shell operations a page can reach through its bridge, by grant name.
inline constexpr std::string_view OP_LISTEN = "event:listen";
inline constexpr std::string_view OP_UNLISTEN = "event:unlisten";
inline constexpr std::string_view OP_EMIT = "event:emit";
inline constexpr std::string_view OP_HIDE = "window:hide";
inline constexpr std::string_view OP_START_DRAGGING = "window:start_dragging";
inline constexpr std::string_view OP_OPEN_URL = "opener:open_url";

// Whether the window `label` may call `operation`.
bool grant_allows(const AppContext& context, std::string_view operation, std::string_view label);
// Whether `url` matches one of the opener's scope patterns.
bool opener_scope_allows(const AppContext& context, std::string_view url);
// Success, or the refusal the calling script receives.
Status check_shell_call(const AppContext& context, std::string_view operation,
                        std::string_view label);

// The Content-Security-Policy every page is served under: scripts only the
// bundle, by its hash (none at all without one); styles, images and
// connections only from the program's own origin; no frames, no objects,
// nothing else.
std::string content_security_policy(const AssetCollection& assets);

// The asset at exactly `path`, decompressed (once: later requests get the
// kept bytes); "asset not found: {}" for a path outside the table.
Result<Asset> serve_asset(const AssetCollection& assets, std::string_view path);
// Decodes one Brotli stream; the decoder's complaint when it is damaged.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> data);
const WindowDefinition* find_window(const AppContext& context, std::string_view label);

}  // namespace talvex::platform

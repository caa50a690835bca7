#include "platform/app_context.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include <brotli/decode.h>
#include <fmt/format.h>

#include "base/echo.hpp"

namespace talvex::platform {

bool grant_allows(const AppContext& context, std::string_view operation, std::string_view label) {
  for (const ShellGrant& grant : context.grants) {
    if (grant.operation != operation) continue;
    return std::find(grant.windows.begin(), grant.windows.end(), label) != grant.windows.end();
  }
  return false;
}

bool opener_scope_allows(const AppContext& context, std::string_view url) {
  for (std::string_view pattern : context.opener_scope) {
    if (pattern.ends_with('*')) {
      if (url.starts_with(pattern.substr(0, pattern.size() - 1))) return true;
    } else if (url == pattern) {
      return true;
    }
  }
  return false;
}

Status check_shell_call(const AppContext& context, std::string_view operation,
                        std::string_view label) {
  if (grant_allows(context, operation, label)) return {};
  return fail(fmt::format("{} not allowed in window {}", operation, label));
}

std::string content_security_policy(const AssetCollection& assets) {
  const std::string_view script = assets.script_hash.empty() ? "'none'" : assets.script_hash;
  return fmt::format(
      "default-src 'none'; script-src {}; style-src 'self'; img-src 'self'; connect-src 'self'; "
      "frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'",
      script);
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return fail("brotli: out of memory");
  std::string out;
  const std::uint8_t* next_in = data.data();
  std::size_t available_in = data.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[16384];
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  const BrotliDecoderErrorCode code = BrotliDecoderGetErrorCode(state);
  BrotliDecoderDestroyInstance(state);
  if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0) return out;
  if (result == BROTLI_DECODER_RESULT_ERROR) {
    return fail(fmt::format("brotli: {}", BrotliDecoderErrorString(code)));
  }
  return fail(result == BROTLI_DECODER_RESULT_SUCCESS ? "brotli: data after the end of the stream"
                                                      : "brotli: truncated stream");
}

class AssetCache {
 public:
  // The decompressed bytes of the table's `index`th asset; a stream that
  // does not decode is not kept, and fails again on the next request.
  Result<std::string> bytes(std::size_t index, const EmbeddedAsset& asset) {
    std::lock_guard lock(mutex_);
    auto kept = served_.find(index);
    if (kept == served_.end()) {
      Result<std::string> decoded = brotli_decompress(asset.brotli);
      if (!decoded) return decoded;
      kept = served_.emplace(index, std::move(decoded).value()).first;
    }
    return kept->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::size_t, std::string> served_;
};

std::shared_ptr<AssetCache> make_asset_cache() { return std::make_shared<AssetCache>(); }

Result<Asset> serve_asset(const AssetCollection& assets, std::string_view path) {
  for (std::size_t i = 0; i < assets.assets.size(); ++i) {
    const EmbeddedAsset& asset = assets.assets[i];
    if (asset.path != path) continue;
    Result<std::string> bytes =
        assets.cache ? assets.cache->bytes(i, asset) : brotli_decompress(asset.brotli);
    if (!bytes) return fail(fmt::format("asset {}: {}", echo(path), bytes.error()));
    return Asset{std::move(bytes).value(), std::string(asset.mime_type)};
  }
  return fail(fmt::format("asset not found: {}", echo(path)));
}

const WindowDefinition* find_window(const AppContext& context, std::string_view label) {
  for (const WindowDefinition& window : context.windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

}  // namespace talvex::platform

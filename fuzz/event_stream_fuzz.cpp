// The model server's event stream (or a whole answer that was not streamed),
// cut into network chunks where the input says: the first byte gives the
// chunk length (its top bit is left unread, so the seeds keep their cuts);
// the body ends where the input does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai/ai.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t{data[0] & 0x7Fu} + 1;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  talvex::ai::EventStream stream;
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    if (!stream.feed(body.substr(at, std::min(chunk, body.size() - at)))) return 0;
  }
  stream.finish();
  return 0;
}

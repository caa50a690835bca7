#pragma once
// The inside of the event-stream reader, between its three parts: the line
// framing (event_stream.cpp) hands each "data:" payload to the fast reader
// of the usual chunk (usual_chunk.cpp), and what that gives up on to the
// full reader (event_payload.cpp), which also sorts the content into
// thoughts and reply text for the answer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai.hpp"

namespace talvex::ai::sse {

// What one "data:" payload holds for the answer.
struct ChunkSigns {
  bool readable = false;  // a `StreamChunk`
  bool finished = false;  // a choice's finish_reason was given, neither null nor ""
  bool failed = false;    // a choice's finish_reason was "error"
  bool reasoning = false; // the first choice carried thoughts
  CutShort cut = CutShort::No;  // a choice's finish_reason named a cut
};

// The usual event read in place (see usual_chunk.cpp): true with its signs
// and its first choice's content appended to `full`; false when it gave up
// (`full` as it was), and the full reader decides.
bool read_usual_chunk(std::string_view payload, std::string& full, ChunkSigns& signs);

// The message of an error the server sent inside a started stream, when the
// payload is one; `error_line`: the payload of an "error:" line or of an
// event named "error", whose object is the error itself.
std::optional<std::string> in_stream_error(std::string_view payload, bool error_line);

// One "data:" payload: its signs, its first choice's content appended to
// `full`, or the error it is (then nothing is appended).
ChunkSigns read_payload(std::string_view payload, std::string& full, std::optional<std::string>& error);

// One read chunk into the answer, `full` holding its content from `before`
// on: its signs, its content sorted, its new piece noted.
void take_chunk(SseAnswer& answer, const ChunkSigns& signs, std::string& full, std::size_t before,
                std::vector<SsePiece>& pieces);

// The start of a step of the reader: no pieces, no signs of the last one.
void start_drain(SseAnswer& answer, std::vector<SsePiece>& pieces);

}  // namespace talvex::ai::sse

#pragma once
// The decoder of one streamed Responses answer (server-sent events). It is pure state: the caller
// feeds it the body as it arrives, in chunks of any size split anywhere (inside a line, a line end
// or a UTF-8 character), shows each update as the live answer, and takes the checked final response
// from `finish`. Anything it cannot trust ends the stream with a 503 error.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace provider {

// The whole answer text and the whole reasoning summary streamed so far.
struct ResponseStreamUpdate {
  std::string text;
  std::string summary;

  bool operator==(const ResponseStreamUpdate&) const = default;
};

// What the decoder reads from the data of one event. The hot events (the text and summary deltas
// and the events whose contents come again in the completion) are read by a scanner of their few
// fixed shapes; every other event, and anything the scanner does not recognise exactly, is parsed
// into a JSON value and read from there. Both readings give these fields.
struct StreamEventFields {
  // A member as the decoder sees it: its text when it is a string, its value when it is an
  // integer from 0 up; neither when it is absent or anything else.
  struct Field {
    std::optional<std::string_view> text;
    std::optional<uint64_t> number;

    bool operator==(const Field&) const = default;
  };
  Field type;
  Field sequence_number;
  Field delta;
  Field output_index;
  Field content_index;
  Field summary_index;
  Field item_id;

  bool operator==(const StreamEventFields&) const = default;
};

// The fields of a hot event, read without building a value; none when the data is anything else
// (an event that is acted on as a whole, or data that may be no JSON at all). Whenever it gives
// fields, the data is valid UTF-8, `models::json::parse` (keeping the last of repeated keys)
// accepts it, and `event_fields` reads the same fields from that value. The fields' texts point
// into `data`, or into `unescaped` for texts written with escapes.
std::optional<StreamEventFields> scan_hot_event(std::string_view data, std::string& unescaped);

// The fields of an event parsed into a value.
StreamEventFields event_fields(const models::json::Value& event);

class ResponsesStreamDecoder {
 public:
  // Bounds on what one stream may make the decoder hold.
  static constexpr uint64_t kMaxStreamBytes = 8 * 1024 * 1024;
  static constexpr size_t kMaxLineBytes = 2 * 1024 * 1024;
  static constexpr size_t kMaxEventBytes = 2 * 1024 * 1024;
  static constexpr uint64_t kMaxIndex = 255;
  static constexpr size_t kMaxIdBytes = 200;
  static constexpr size_t kMaxParts = 256;
  static constexpr size_t kMaxTextBytes = 65536;
  static constexpr size_t kMaxSummaryBytes = 8192;

  // The updates of the events this chunk completed, in event order; or the error that ends the
  // stream (the updates of this chunk are then dropped and the decoder is not used again).
  models::Result<std::vector<ResponseStreamUpdate>> push(std::string_view chunk);

  // The final response, or the error of a stream that ended before completing.
  models::Result<models::json::Value> finish() &&;

  ResponseStreamUpdate snapshot() const;

  // True once the completion (or the accepted incomplete outcome) has arrived: the caller may stop
  // reading the body and call `finish`.
  bool has_final_response() const { return final_response_.has_value(); }

 private:
  struct Part {
    std::string item_id;
    std::string text;
  };
  using PartKey = std::pair<uint8_t, uint8_t>;  // (output index, content or summary index)
  struct PartMap {
    std::map<PartKey, Part> parts;
    size_t weight = 0;  // the sum over the parts of their text length plus one
  };

  models::Status end_line(std::string_view line, std::vector<ResponseStreamUpdate>& updates);
  models::Status dispatch(std::vector<ResponseStreamUpdate>& updates);
  models::Status decode(std::string_view data, std::vector<ResponseStreamUpdate>& updates);
  // `event` is the parsed event; the scanned hot events have none, and need none.
  models::Status act(const StreamEventFields& fields, models::json::Value* event,
                     std::vector<ResponseStreamUpdate>& updates);
  models::Status add_delta(const StreamEventFields& fields, const StreamEventFields::Field& index,
                           PartMap& map, size_t limit);

  std::optional<uint64_t> last_sequence_number_;
  std::string line_;
  std::string event_data_;
  std::string unescaped_;  // the scanned event's texts that were written with escapes
  std::optional<std::string> response_id_;
  std::optional<models::json::Value> final_response_;
  uint64_t bytes_received_ = 0;
  PartMap text_parts_;
  PartMap summary_parts_;
  bool pending_carriage_return_ = false;
};

}  // namespace provider

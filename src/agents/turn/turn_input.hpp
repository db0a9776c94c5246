#pragma once
// The parts of a turn's model input that come from the user's side: the content of the request
// being answered, the earlier conversation of the task, and the rule that keeps only the newest
// pictures as a turn goes on. Plain functions over copies: they read and build new values, and
// change nothing stored.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/drive_pause/takeover.hpp"
#include "agents/records/attachment.hpp"
#include "agents/records/handoff.hpp"
#include "models/json.hpp"
#include "records/agent_requests.hpp"
#include "records/task.hpp"

namespace agents {

// A text kept whole in the conversation context up to this many bytes.
inline constexpr size_t kContextTextBytes = 12'288;
inline constexpr size_t kContextExchanges = 6;
inline constexpr size_t kContextTotalBytes = 32'768;

inline constexpr std::string_view kShortenedMark = "\n[Earlier message shortened for context.]";
inline constexpr std::string_view kImageOmitted =
    "[Earlier screen image omitted; use the latest capture.]";

// {"type": "input_text", "text": text}.
models::json::Sorted text_part(std::string_view text);
// {"type": "input_image", "image_url": data_url, "detail": "high"}.
models::json::Sorted image_part(std::string_view data_url);

// The note that the picture is the user's own attachment, then the picture.
std::vector<models::json::Sorted> attached_image_parts(const attachment::AttachedImage& image);

// The content parts of the request: its prompt, the screen capture context (the request's own,
// else the one of the task's last turn when that is the user's), the screenshot with each
// marked-region close-up, then an attached picture.
std::vector<models::json::Sorted> request_content(const models::StartAgent& request,
                                                  const models::AgentTask& task);

// An older stored conversation row that carries a hand-off packet inside its text: the user's
// own text and the packet as it was shown.
struct LegacyRow {
  std::string text;
  std::string packet;
};

// What the conversation context needs of the job module: how a stored packet reads as context,
// and how an older row is split. Either may be left empty: then packets add nothing and no row
// is taken for an older one.
struct HandoffTexts {
  std::function<std::string(const job::Handoff& packet, std::string_view heading)> context_text;
  std::function<std::optional<LegacyRow>(std::string_view text)> split_legacy_row;
};

// The earlier exchanges of the task (without its last turn, the one being answered), newest
// first until 6 are taken or their texts pass 32,768 bytes, listed oldest first as plain-string
// messages.
std::vector<models::json::Sorted> conversation_context(const models::AgentTask& task,
                                                       const HandoffTexts& handoffs = {});

// Keeps the two newest picture parts of the list; each older one becomes a text part in place.
void keep_recent_images(std::vector<models::json::Sorted>& input);

// The answer of a run that stopped because the user took the mouse or keyboard back:
// `agents::took_back_control` of the take-over code (agents/drive_pause/takeover.hpp).

// A text cut to its longest beginning of at most `limit` bytes that ends on a character
// boundary, followed by the shortened mark; shorter texts stay whole.
std::string shorten_for_context(std::string_view text, size_t limit = kContextTextBytes);

}  // namespace agents

#pragma once
// The local calendar day of a moment, as the voice-memory compaction names days.

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// "YYYY-MM-DD" in the system's time zone for milliseconds since the Unix epoch; none when the
// conversion fails.
std::optional<std::string> local_date(int64_t ms);

}  // namespace app

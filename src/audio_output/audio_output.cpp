/*
 * Reads the default audio output device, its transport, level and headphone state, and whether the
 * default input is running, through Core Audio style properties. The reads go through size-checked
 * helpers, and an answer that is missing or malformed becomes an empty value rather than a guess.
 * Nothing is cached, and a summary is put together from many separate queries, so the default
 * device is asked for again at the end.
 */
#include "audio_output/audio_output.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/platform.hpp"

namespace audio_output {

namespace {

using ::platform::audio::fourcc;
using ::platform::audio::kElementMain;
using ::platform::audio::kScopeGlobal;
using ::platform::audio::kScopeOutput;
using ::platform::audio::kSystemObject;

constexpr uint32_t kMaxPropertyBytes = 4096;
constexpr uint32_t kMaxBuffers = 64;
constexpr uint32_t kMaxChannels = 64;
// The 64-bit layout of an audio buffer list: a 4-byte count and 4 bytes of padding, then 16 bytes
// per buffer, made of channel count, byte size and data pointer. The largest list accepted takes 8
// + 16 * 64 = 1032 bytes, well within the property limit.
constexpr uint32_t kBufferListHeader = 8;
constexpr uint32_t kBufferDescription = 16;

// Exactly one value, or none.
std::optional<uint32_t> one_value(uint32_t object, uint32_t selector, uint32_t scope,
                                  uint32_t element = kElementMain) {
  auto values = read_u32s(object, selector, scope, element);
  if (!values || values->size() != 1) return std::nullopt;
  return values->front();
}

// Has three answers: a property that cannot be read, or a value other than 0 and 1, is unknown,
// not unmuted. An empty optional equals neither number.
std::optional<bool> read_mute(uint32_t device, uint32_t element) {
  auto v = one_value(device, fourcc("mute"), kScopeOutput, element);
  if (v == 1u) return true;
  if (v == 0u) return false;
  return std::nullopt;
}

std::optional<float> read_volume(uint32_t device, uint32_t element) {
  auto v = one_value(device, fourcc("volm"), kScopeOutput, element);
  if (!v) return std::nullopt;
  // The property is a 32-bit float fetched as raw bits: 0x3F000000 becomes 0.5. A NaN or a value
  // outside 0 to 1 counts as unreadable.
  float volume = std::bit_cast<float>(*v);
  if (!std::isfinite(volume) || volume < 0.0f || volume > 1.0f) return std::nullopt;
  return volume == 0.0f ? 0.0f : volume;  // a negative zero reads as 0
}

// The total channel count of the device's output stream configuration (an audio buffer list).
std::optional<uint32_t> output_channels(uint32_t device) {
  auto os = ::platform::current();
  auto& audio = os->audio();
  ::platform::audio::Address address{fourcc("slay"), kScopeOutput, kElementMain};
  auto size = audio.property_data_size(device, address);
  if (!size || *size < kBufferListHeader || *size > kMaxPropertyBytes) return std::nullopt;
  auto data = audio.property_data(device, address, *size);
  // Fewer bytes than announced may come back, so the checks from here on use the size of the data,
  // not the announced one.
  if (!data || data->size() > *size || data->size() < kBufferListHeader) return std::nullopt;
  uint32_t buffers = 0;
  std::memcpy(&buffers, data->data(), 4);
  if (buffers < 1 || buffers > kMaxBuffers) return std::nullopt;
  // Two buffers need 8 + 16 * 2 = 40 bytes. Without this check the loop could read past the end.
  if (data->size() < kBufferListHeader + kBufferDescription * buffers) return std::nullopt;
  uint64_t total = 0;
  for (uint32_t i = 0; i < buffers; ++i) {
    uint32_t channels = 0;
    // The channel count is the first field of each description, at offsets 8, 24, 40 and so on.
    std::memcpy(&channels, data->data() + kBufferListHeader + kBufferDescription * i, 4);
    total += channels;  // at most 64 buffers of 32-bit counts: no overflow in 64 bits
  }
  // The upper limit also bounds the per-channel queries that follow from this count.
  if (total < 1 || total > kMaxChannels) return std::nullopt;
  return static_cast<uint32_t>(total);
}

// The main element is preferred: its mute gives 0 whatever the volume, then its volume counts.
// Only when that volume cannot be read are the channels asked one by one. A mute that cannot be
// read does not stop the search.
std::optional<float> output_level(uint32_t device) {
  if (read_mute(device, kElementMain) == true) return 0.0f;
  if (auto volume = read_volume(device, kElementMain)) return volume;
  auto channels = output_channels(device);
  if (!channels) return std::nullopt;
  return channel_level(channel_volumes(device, *channels));
}

}  // namespace

std::optional<std::vector<uint32_t>> read_u32s(uint32_t object, uint32_t selector, uint32_t scope,
                                               uint32_t element) {
  auto os = ::platform::current();
  auto& audio = os->audio();
  ::platform::audio::Address address{selector, scope, element};
  auto size = audio.property_data_size(object, address);
  if (!size || *size < 1 || *size > kMaxPropertyBytes || *size % 4 != 0) return std::nullopt;
  auto data = audio.property_data(object, address, *size);
  // An empty answer passes and gives an empty list, which one_value then treats as no value.
  if (!data || data->size() > *size || data->size() % 4 != 0) return std::nullopt;
  std::vector<uint32_t> values(data->size() / 4);
  // memcpy must not be given a null pointer even for zero bytes, and an empty vector's data() may
  // be null.
  if (!values.empty()) std::memcpy(values.data(), data->data(), data->size());
  return values;
}

std::string transport_name(uint32_t t) {
  // The trailing space belongs to the four-character code.
  if (t == fourcc("usb ")) return "usb";
  if (t == fourcc("blue") || t == fourcc("blea")) return "bluetooth";
  if (t == fourcc("grup")) return "aggregate";
  if (t == fourcc("dprt") || t == fourcc("hdmi")) return "display";
  if (t == fourcc("airp")) return "airplay";
  if (t == fourcc("bltn")) return "built-in";
  if (t == fourcc("virt")) return "virtual";
  return "unknown";
}

std::vector<ChannelState> channel_volumes(uint32_t device, uint32_t channels) {
  std::vector<ChannelState> out;
  out.reserve(channels);
  // Core Audio numbers channels from 1; element 0 is the main element.
  for (uint32_t channel = 1; channel <= channels; ++channel)
    out.push_back({read_mute(device, channel), read_volume(device, channel)});
  return out;
}

// The loudest channel that is not muted sets the level: muted at 0.9 beside unmuted at 0.4 gives
// 0.4, and all muted gives 0. One channel that is not known to be muted and has no volume makes
// the whole level unknown.
std::optional<float> channel_level(const std::vector<ChannelState>& channels) {
  if (channels.empty()) return std::nullopt;
  float level = 0.0f;
  for (const ChannelState& c : channels) {
    if (c.muted == true) continue;  // counts as 0
    if (!c.volume) return std::nullopt;
    level = std::max(level, *c.volume);
  }
  return level;
}

std::vector<uint32_t> stream_terminals(uint32_t device) {
  std::vector<uint32_t> out;
  auto streams = read_u32s(device, fourcc("stm#"), kScopeOutput, kElementMain);
  if (!streams) return out;
  for (uint32_t stream : *streams)
    out.push_back(one_value(stream, fourcc("term"), kScopeGlobal).value_or(0));
  return out;
}

std::optional<AudioOutput> default_output() {
  auto device = one_value(kSystemObject, fourcc("dOut"), kScopeGlobal);
  // Object 0 means that there is no default device.
  if (!device || *device == 0) return std::nullopt;
  auto alive = one_value(*device, fourcc("livn"), kScopeGlobal);
  if (!alive || *alive == 0) return std::nullopt;
  // A missing transport does not fail the summary; 0 matches no code and reads as "unknown".
  uint32_t transport = one_value(*device, fourcc("tran"), kScopeGlobal).value_or(0);
  auto terminals = stream_terminals(*device);
  // all_of is true for an empty list, so a device without readable streams needs the separate
  // check. One terminal of another kind makes the result false.
  bool headphones =
      !terminals.empty() && std::all_of(terminals.begin(), terminals.end(),
                                        [](uint32_t t) { return t == fourcc("hdph"); });
  std::optional<float> level = output_level(*device);
  // A default device that changed while it was read gives a summary of neither device.
  if (one_value(kSystemObject, fourcc("dOut"), kScopeGlobal) != device) return std::nullopt;
  return AudioOutput{transport_name(transport), level, true, headphones};
}

AudioOutput current_output() {
  return default_output().value_or(AudioOutput{});
}

InputState input_running() {
  auto device = one_value(kSystemObject, fourcc("dIn "), kScopeGlobal);
  if (!device || *device == 0) return InputState::unknown;
  // The property tells whether the device runs in any process, not just this one. A failed read
  // gives unknown, so it cannot be mistaken for an idle input.
  auto running = one_value(*device, fourcc("gone"), kScopeGlobal);
  if (!running) return InputState::unknown;
  return *running != 0 ? InputState::yes : InputState::no;
}

}  // namespace audio_output

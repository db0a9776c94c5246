#pragma once
// What the Mac's audio is doing, read from the audio hardware's object properties without opening
// a stream: how the default output device is connected, whether it plays into headphones, how
// loud it is, and whether the default input device runs in any process. Nothing here fails: what
// cannot be read is reported as unknown, absent or unavailable.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audio_output {

// The summary of the default output device.
struct AudioOutput {
  std::string transport = "unknown";
  std::optional<float> level;  // 0 to 1; 0 when muted; absent when it cannot be told
  bool available = false;      // the device could be read
  bool headphones = false;     // every output stream ends in a headphones terminal

  bool operator==(const AudioOutput&) const = default;
};

// Whether the microphone (the default input device) is running somewhere.
enum class InputState { yes, no, unknown };

// The default output; the unknown summary when it cannot be read.
AudioOutput current_output();

// The same reading without the fallback: none when the device cannot be read, or when the default
// device changed while it was being read.
std::optional<AudioOutput> default_output();

InputState input_running();

// One property as 32-bit values: its size must be 1 to 4,096 bytes and a multiple of 4. A float
// property comes back as its bits. None on any failure.
std::optional<std::vector<uint32_t>> read_u32s(uint32_t object, uint32_t selector, uint32_t scope,
                                               uint32_t element);

// The name of a device transport type ("usb", "bluetooth", ..., "unknown").
std::string transport_name(uint32_t transport_type);

// One output channel's state as read: muted (none when the mute cannot be read) and a valid volume.
struct ChannelState {
  std::optional<bool> muted;
  std::optional<float> volume;
};

// The volume and mute of output channels 1 to `channels`.
std::vector<ChannelState> channel_volumes(uint32_t device, uint32_t channels);

// The loudest channel: a muted channel counts as 0, an unmuted one as its volume; none when an
// unmuted channel has no valid volume or there are no channels.
std::optional<float> channel_level(const std::vector<ChannelState>& channels);

// The terminal type of each output stream of the device (0 where it cannot be read).
std::vector<uint32_t> stream_terminals(uint32_t device);

}  // namespace audio_output

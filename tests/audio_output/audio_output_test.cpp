// The audio summary read from the simulated Mac's audio hardware properties.

#include <gtest/gtest.h>

#include <memory>

#include "audio_output/audio_output.hpp"
#include "platform/platform.hpp"
#include "platform/sim/simulated_mac.hpp"
#include "support/sim_scenes.hpp"

namespace {

using audio_output::AudioOutput;
using audio_output::InputState;
using platform::audio::fourcc;
using platform::sim::AudioChannel;
using platform::sim::Scene;

Scene with_output(platform::sim::AudioOutput output) {
  Scene s;
  s.audio.output = output;
  return s;
}

// Headphones come last here, though second in the struct, so that most cases can leave them out.
// An empty level means the main volume gives no reading, which is when the channels matter.
platform::sim::AudioOutput device(uint32_t transport, std::optional<double> level,
                                  std::optional<bool> muted = std::nullopt,
                                  std::vector<AudioChannel> channels = {},
                                  bool headphones = false) {
  return platform::sim::AudioOutput{transport, headphones, level, muted, std::move(channels)};
}

// The platform of a scene, with the default output device switched to another device after a
// number of reads of the default-device property: a device change in the middle of a reading.
class SwitchingAudio final : public platform::audio::Audio {
 public:
  // Keeps a reference only, so the wrapped audio object must outlive this one.
  SwitchingAudio(platform::audio::Audio& inner, int reads_before_switch)
      : inner_(inner), left_(reads_before_switch) {}
  std::optional<uint32_t> property_data_size(uint32_t object, platform::audio::Address a) override {
    return inner_.property_data_size(object, a);
  }
  std::optional<std::vector<uint8_t>> property_data(uint32_t object, platform::audio::Address a,
                                                    uint32_t size) override {
    // The real read comes first, and the count drops only for a successful read of the default
    // output device, because the && chain stops before left_-- otherwise. With a count of 1 the
    // first such read is untouched and the second is altered. Flipping bits with a non-zero mask
    // changes the first byte whatever its value.
    auto data = inner_.property_data(object, a, size);
    if (object == platform::audio::kSystemObject && a.selector == fourcc("dOut") && data &&
        left_-- <= 0)
      (*data)[0] ^= 0x7F;  // another device id
    return data;
  }
  std::optional<std::string> property_string(uint32_t object, platform::audio::Address a) override {
    return inner_.property_string(object, a);
  }

 private:
  platform::audio::Audio& inner_;
  // Goes below zero once the switch has happened, so later reads keep returning the altered id.
  int left_;
};

class AudioPlatform final : public testing_support::SimulatedMacPlatform {
 public:
  // The base class is built first and takes over mac, so the pointer parameter has been moved from
  // by the time audio_ is set up. That is why the inherited mac_ is used here.
  AudioPlatform(std::shared_ptr<platform::sim::SimulatedMac> mac, int reads)
      : SimulatedMacPlatform(std::move(mac)), audio_(mac_->audio(), reads) {}
  platform::audio::Audio& audio() override { return audio_; }

 private:
  SwitchingAudio audio_;
};

class Audio : public ::testing::Test {
 protected:
  // The installed platform is global state; clearing it after each test keeps one scene from
  // reaching the next.
  ~Audio() override { platform::install(nullptr); }
  void use(Scene scene) {
    platform::install(std::make_shared<platform::sim::SimulatedMac>(std::move(scene)));
  }
};

TEST_F(Audio, DefaultOutputSummaries) {
  const uint32_t builtin = fourcc("bltn");
  // A muted device reports level 0 whatever its volume. Without a usable main volume the loudest
  // channel decides: a muted 0.9 counts as 0, so 0.4 wins. One unmuted channel that cannot be read
  // leaves the level empty, since it might be the loudest. Several transport codes share a name,
  // such as HDMI and DisplayPort, and an unfamiliar code still keeps its level.
  struct Case {
    const char* name;
    platform::sim::AudioOutput output;
    AudioOutput expected;
  } cases[] = {
      {"speakers at half volume", device(builtin, 0.5), {"built-in", 0.5f, true, false}},
      {"wired headphones",
       device(builtin, 0.5, std::nullopt, {}, true),
       {"built-in", 0.5f, true, true}},
      {"muted above zero", device(builtin, 0.8, true), {"built-in", 0.0f, true, false}},
      {"not muted", device(builtin, 0.8, false), {"built-in", 0.8f, true, false}},
      {"loudest channel",
       device(builtin, std::nullopt, std::nullopt, {{0.2, false}, {0.6, false}}),
       {"built-in", 0.6f, true, false}},
      {"a muted channel counts as silent",
       device(builtin, std::nullopt, std::nullopt, {{0.9, true}, {0.4, std::nullopt}}),
       {"built-in", 0.4f, true, false}},
      {"an unreadable unmuted channel leaves no level",
       device(builtin, std::nullopt, std::nullopt, {{0.2, false}, {std::nullopt, false}}),
       {"built-in", std::nullopt, true, false}},
      {"a main volume out of range falls back to the channels",
       device(builtin, 1.5, std::nullopt, {{0.3, false}}),
       {"built-in", 0.3f, true, false}},
      {"a negative zero volume is zero", device(builtin, -0.0), {"built-in", 0.0f, true, false}},
      {"usb", device(fourcc("usb "), 1.0), {"usb", 1.0f, true, false}},
      {"bluetooth", device(fourcc("blue"), 0.3), {"bluetooth", 0.3f, true, false}},
      {"bluetooth LE", device(fourcc("blea"), 0.3), {"bluetooth", 0.3f, true, false}},
      {"aggregate", device(fourcc("grup"), 0.3), {"aggregate", 0.3f, true, false}},
      {"DisplayPort", device(fourcc("dprt"), 0.3), {"display", 0.3f, true, false}},
      {"HDMI", device(fourcc("hdmi"), 0.3), {"display", 0.3f, true, false}},
      {"AirPlay", device(fourcc("airp"), 0.3), {"airplay", 0.3f, true, false}},
      {"virtual", device(fourcc("virt"), 0.3), {"virtual", 0.3f, true, false}},
      {"an unknown transport", device(fourcc("zzzz"), 0.3), {"unknown", 0.3f, true, false}},
  };
  for (const auto& c : cases) {
    use(with_output(c.output));
    auto got = audio_output::default_output();
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name << ": " << got->transport << " "
                                << (got->level ? std::to_string(*got->level) : "none");
    // Reads the device a second time; with a default output present, both functions must agree.
    EXPECT_EQ(audio_output::current_output(), c.expected) << c.name;
  }
}

TEST_F(Audio, NoDefaultOutputIsTheUnknownSummary) {
  // An empty scene has no output device. default_output then returns nothing, while current_output
  // fills in a fixed "unknown" summary.
  use(Scene{});
  EXPECT_FALSE(audio_output::default_output());
  EXPECT_EQ(audio_output::current_output(), (AudioOutput{"unknown", std::nullopt, false, false}));
}

TEST_F(Audio, ADeviceChangeDuringTheReadingIsNoAnswer) {
  auto mac =
      std::make_shared<platform::sim::SimulatedMac>(with_output(device(fourcc("bltn"), 0.5)));
  // The first read of the device id is genuine and the second differs, so the reading cannot be
  // tied to one device and is dropped.
  platform::install(std::make_shared<AudioPlatform>(mac, 1));
  EXPECT_FALSE(audio_output::default_output());
  EXPECT_EQ(audio_output::current_output(), (AudioOutput{"unknown", std::nullopt, false, false}));
  // Without the switch the same device reads normally.
  platform::install(std::make_shared<AudioPlatform>(mac, 2));
  // A new platform starts a new count. Two genuine reads cover a whole reading, so this also fails
  // if default_output starts reading the id a third time.
  EXPECT_TRUE(audio_output::default_output());
}

TEST_F(Audio, Microphone) {
  // A state that cannot be read must stay unknown and not turn into "no".
  struct Case {
    std::optional<bool> running;
    InputState expected;
  } cases[] = {
      {true, InputState::yes}, {false, InputState::no}, {std::nullopt, InputState::unknown}};
  for (const auto& c : cases) {
    Scene s;
    s.audio.input_running = c.running;
    use(s);
    EXPECT_EQ(audio_output::input_running(), c.expected);
  }
}

// Needs no platform, as the function works on values alone. Here the mute flag comes before the
// level, the reverse of the simulated AudioChannel.
TEST(AudioLevel, ChannelRules) {
  using audio_output::channel_level;
  using audio_output::ChannelState;
  // No channels means no level, which is different from silence at 0.
  EXPECT_EQ(channel_level({}), std::nullopt);
  EXPECT_EQ(channel_level({{true, std::nullopt}, {true, 0.7f}}), 0.0f);
  // A channel without a mute reading is treated as not muted, so its level must be readable, as
  // the next case shows.
  EXPECT_EQ(channel_level({{std::nullopt, 0.25f}, {false, 0.5f}}), 0.5f);
  EXPECT_EQ(channel_level({{true, std::nullopt}, {std::nullopt, std::nullopt}}), std::nullopt);
}

}  // namespace

#include <gtest/gtest.h>
#include <opus.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/pulse_diversion.h"
#include "services/audio/source/opus_audio_source.h"
#include "tests/platform/audio/pulse_test_server.h"
#include "tests/services/audio/block_collector.h"
#include "tests/services/audio/pulse_source_fixture.h"

namespace audiosource {
namespace {

using namespace std::chrono_literals;

// The share at a real desk: the system-sound source on a private sound server while the
// user works the output, as a real desk lets them.

const char* const kSpeaker = "castora_speaker";
const char* const kUsb = "castora_usb";
const char* const kHeadset = "castora_headset";
const char* const kStandIn = "castora_muted_output";

constexpr double kKeyVolume = 0.3;
// A desk's volume key: a step of the default's volume, as `pactl set-sink-volume
// @DEFAULT_SINK@ -5%` does.
constexpr double kKeyStep = 0.05;
// How much louder than the louder level around a change of volume or output a packet
// may be.
constexpr double kBurstAllowance = 3.0;  // dB

// What the user does while the share runs. Mute, unmute and the volume key act on the
// server's default, as a desk's keys do; a headset plugged in becomes the default, as a
// desk makes it. A player told its device plays there (the tone of the default stops
// first, so that the receiver hears the named one alone); a mixer moves the tone. A
// kill is the server dropping the client once the share has followed a pick: the
// share, still running, recovers as the next start would and goes on. The keys: three
// steps down pressed quickly, one up, and one up on a desk that stops at 100 %. A player
// told the headset plays there while the speaker's tone stops; a mixer moves every
// stream to the headset. A restart is the server's (with a desk's restore modules
// loaded) once the share has followed the user's picks (the USB output, which the
// server itself would pick, then the speaker again); the player starts again. Or it
// comes after a pick of the headset, which the restarted server no longer has: the
// share goes on on the server's default until the headset is plugged in again. A
// slider jumps from the output's volume to 100 % and back, with a click on its track
// (`pactl set-sink-volume @DEFAULT_SINK@ 100%`).
enum class DeskAct {
  kNothing,
  kUnmute,
  kMute,
  kPlugInAHeadset,
  kUnplugTheOutput,
  kPickTheHeadset,
  kPlayOnTheSpeakerByName,
  kMoveTheToneToTheSpeaker,
  kVolumeKey,
  kPickTheHeadsetThenKill,
  kKeysDown,
  kKeyUp,
  kKeyUpOnADeskThatStopsAt100,
  kPlayOnTheHeadsetByName,
  kMoveTheToneToTheHeadset,
  kPickTheUsbThenTheSpeakerThenRestart,
  kPickTheHeadsetThenRestartWithoutIt,
  kSliderTo100AndBack,
};

// A headset plugged in before the share, with a state of its own.
enum class Headset { kNone, kUnmuted, kMuted, kAt40 };

struct DeskCase {
  const char* name;
  bool muted_at_start;    // the speaker, before the share
  Headset headset;
  DeskAct act;
  bool sound_after_act;   // packets reach the receiver (else none until the volume is touched)
  const char* output_after;
  bool muted_after;
  double speaker_at = 1.0;          // the speaker's volume before the share
  double key_to = 0.0;              // the output's volume after the act's keys (0: none)
  const char* plays_apart = nullptr;  // an output the user's stream plays on, not sent
  TonePlayer::Latency player = TonePlayer::Latency::kLow;  // what the tone's player asks for
  SoundServer server = SoundServer::kPulseAudio;  // OnEachServer sets it
};

// A failing row is named, not dumped as bytes.
void PrintTo(const DeskCase& c, std::ostream* os) { *os << c.name; }

// Every row on each server a desk may run: PulseAudio's own, then PipeWire's PulseAudio
// server, whose rows are named "PipeWire_" and the row's name.
template <typename... Rows>
auto OnEachServer(const Rows&... rows) {
  static std::deque<std::string> names;  // the PipeWire rows' names, kept for the run
  std::vector<DeskCase> all = {rows...};
  for (const DeskCase& row : {rows...}) {
    DeskCase on_pipewire = row;
    on_pipewire.server = SoundServer::kPipeWire;
    names.push_back(std::string("PipeWire_") + row.name);
    on_pipewire.name = names.back().c_str();
    all.push_back(on_pipewire);
  }
  return ::testing::ValuesIn(all);
}

// What the receiver decodes of one packet: its sum of squared samples, their count and
// the largest of them.
struct Decoded {
  double sum = 0.0;
  size_t count = 0;
  float largest = 0.0f;
};

std::vector<Decoded> DecodedPackets(BlockCollector& packets) {
  std::vector<Decoded> decoded;
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  if (error != OPUS_OK) return decoded;
  for (const auto& block : packets.Blocks()) {
    std::vector<float> pcm(5760 * 2);
    const int frames =
        opus_decode_float(decoder, block.data(), static_cast<opus_int32>(block.size()), pcm.data(), 5760, 0);
    Decoded d;
    d.count = 2 * static_cast<size_t>(std::max(frames, 0));
    for (size_t i = 0; i < d.count; ++i) {
      d.sum += static_cast<double>(pcm[i]) * pcm[i];
      d.largest = std::max(d.largest, std::fabs(pcm[i]));
    }
    decoded.push_back(d);
  }
  opus_decoder_destroy(decoder);
  return decoded;
}

double Decibels(double sum, size_t count) {
  return count == 0 ? -200.0 : 10.0 * std::log10(sum / static_cast<double>(count) + 1e-20);
}

// The receiver's level (RMS in dB of full scale) from packet `from` on.
double ReceivedLevel(BlockCollector& packets, size_t from) {
  const auto decoded = DecodedPackets(packets);
  double sum = 0.0;
  size_t count = 0;
  for (size_t n = from; n < decoded.size(); ++n) {
    sum += decoded[n].sum;
    count += decoded[n].count;
  }
  return Decibels(sum, count);
}

// The longest run of packets from `from` on that carry no sound to speak of (below
// -50 dBFS): sound lost on the way reaches the receiver as such packets, or as none.
size_t LongestQuietRun(BlockCollector& packets, size_t from) {
  size_t longest = 0;
  size_t run = 0;
  const auto decoded = DecodedPackets(packets);
  for (size_t n = from; n < decoded.size(); ++n) {
    run = Decibels(decoded[n].sum, decoded[n].count) < -50.0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The level of the loudest packet from `from` on (dB of full scale), and the largest
// sample of any of them (full scale is 1).
double LoudestPacket(BlockCollector& packets, size_t from) {
  double loudest = -200.0;
  const auto decoded = DecodedPackets(packets);
  for (size_t n = from; n < decoded.size(); ++n) loudest = std::max(loudest, Decibels(decoded[n].sum, decoded[n].count));
  return loudest;
}

float LargestSample(BlockCollector& packets, size_t from) {
  float largest = 0.0f;
  const auto decoded = DecodedPackets(packets);
  for (size_t n = from; n < decoded.size(); ++n) largest = std::max(largest, decoded[n].largest);
  return largest;
}

// The level of 0.6 s of sound from a little after now, once it has arrived.
double LevelFromNow(BlockCollector& packets) {
  const size_t from = packets.Count() + 10;
  EXPECT_TRUE(packets.WaitFor(from + 15, 20s));
  return ReceivedLevel(packets, from);
}

bool Restarts(DeskAct act) {
  return act == DeskAct::kPickTheUsbThenTheSpeakerThenRestart || act == DeskAct::kPickTheHeadsetThenRestartWithoutIt;
}

// The act changes the level of sound that flows: the receiver's loudest packet is
// checked against the levels around it.
bool ChangesTheLevel(const DeskCase& c) {
  return c.act == DeskAct::kSliderTo100AndBack || (c.act == DeskAct::kPickTheHeadset && !c.muted_at_start);
}

// The tone sounds on the sink (a fresh server's sinks take a while to render, and one
// whose player asks for no latency hands its monitor over in long blocks).
bool Sounds(const std::string& sink, double volume = 1.0) {
  const int loud = static_cast<int>(0.9 * 10000 * volume * volume * volume);
  return RecordPeak(sink + ".monitor", 3000, loud + 1) > loud;
}

class DeskShareTest : public SourcePulseLiveTest, public ::testing::WithParamInterface<DeskCase> {
 protected:
  ServerSpec ServerToStart() const override {
    ServerSpec spec;
    spec.program = GetParam().server;
    spec.restore_modules = Restarts(GetParam().act);
    return spec;
  }

  static std::vector<std::string> StandIns() {
    std::vector<std::string> found;
    for (const std::string& sink : QueryServer().sinks) {
      if (sink.compare(0, std::string(kStandIn).size(), kStandIn) == 0) found.push_back(sink);
    }
    return found;
  }

  // The computer's own outputs (those plugged in) are all silent. Recorded side by
  // side: a quiet null sink takes its time to hand over its monitor.
  // One that plays a stream of the user's apart from the share plays it at full.
  static void ExpectSpeakersSilent(const char* plays_apart = nullptr) {
    std::vector<std::pair<std::string, std::future<int>>> peaks;
    for (const std::string& sink : QueryServer().sinks) {
      if (sink == kSpeaker || sink == kUsb || sink == kHeadset) {
        peaks.emplace_back(sink, std::async(std::launch::async, [sink] { return RecordPeak(sink + ".monitor", 300); }));
      }
    }
    for (auto& p : peaks) {
      if (plays_apart != nullptr && p.first == plays_apart) {
        EXPECT_GT(p.second.get(), 9000) << p.first;
      } else {
        EXPECT_EQ(p.second.get(), 0) << p.first;
      }
    }
  }

  // Within a generous bound, the output's volume and the one the desk shows (that of
  // the server's default) are both `level`.
  static void ExpectVolumeDuringShare(const std::string& output, double level) {
    ServerState server;
    for (int i = 0; i < 100; ++i) {
      server = QueryServer();
      if (std::abs(server.sink_states[output].volume - level) < 0.001 &&
          std::abs(server.sink_states[server.default_sink].volume - level) < 0.001) {
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_NEAR(server.sink_states[output].volume, level, 0.001) << output;
    EXPECT_NEAR(server.sink_states[server.default_sink].volume, level, 0.001) << "the desk's indicator";
  }

  // The longest time between two packets arriving from `from` on.
  static std::chrono::milliseconds LongestGap(BlockCollector& packets, std::chrono::steady_clock::time_point from) {
    const auto times = packets.Times();
    std::chrono::steady_clock::duration longest{0};
    for (size_t n = 1; n < times.size(); ++n) {
      if (times[n] >= from) longest = std::max(longest, times[n] - std::max(times[n - 1], from));
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
  }

  // More packets than now, 0.4 s of sound, within a generous bound.
  static bool SoundFlows(BlockCollector& packets) { return packets.WaitFor(packets.Count() + 10, 20s); }

  // Touches the volume of the default (a step down each time) until the sound flows;
  // *level is the volume set last.
  static bool TouchVolumeUntilSoundFlows(BlockCollector& packets, double* level) {
    for (int step = 1; step <= 20; ++step) {
      *level = 1.0 - 0.01 * step;
      if (!UserSetVolume("@DEFAULT_SINK@", *level)) return false;
      if (packets.WaitFor(1, 1s)) return SoundFlows(packets);
    }
    return false;
  }

  // A desk's volume key on the default, by the step, up to the top (when the desk has one).
  static bool PressVolumeKey(double step, bool stops_at_100) {
    const ServerState server = QueryServer();
    auto it = server.sink_states.find(server.default_sink);
    if (it == server.sink_states.end()) return false;
    double level = std::max(0.0, it->second.volume + step);
    if (stops_at_100) level = std::min(1.0, level);
    return UserSetVolume("@DEFAULT_SINK@", level);
  }

  // `louder` is the level in between, for an act of two changes.
  static void Act(DeskAct act, BlockCollector* packets, std::unique_ptr<TonePlayer>* tone,
                  std::unique_ptr<TonePlayer>* named, double* louder) {
    switch (act) {
      case DeskAct::kNothing: break;
      case DeskAct::kUnmute: ASSERT_TRUE(UserSetMute("@DEFAULT_SINK@", false)); break;
      case DeskAct::kMute: ASSERT_TRUE(UserSetMute("@DEFAULT_SINK@", true)); break;
      case DeskAct::kPlugInAHeadset:
        ASSERT_TRUE(UserPlugIn(kHeadset));
        ASSERT_TRUE(UserSetDefault(kHeadset));
        break;
      case DeskAct::kUnplugTheOutput: ASSERT_TRUE(UserUnplug(kSpeaker)); break;
      case DeskAct::kPickTheHeadset: ASSERT_TRUE(UserSetDefault(kHeadset)); break;
      case DeskAct::kPlayOnTheSpeakerByName:
        tone->reset();
        *named = std::make_unique<TonePlayer>(TonePlayer::Sound::kTone, kSpeaker);
        ASSERT_TRUE((*named)->ok());
        break;
      case DeskAct::kMoveTheToneToTheSpeaker: ASSERT_TRUE(UserMoveStreams(kSpeaker)); break;
      case DeskAct::kVolumeKey: ASSERT_TRUE(UserSetVolume("@DEFAULT_SINK@", kKeyVolume)); break;
      case DeskAct::kPickTheHeadsetThenKill:
        ASSERT_TRUE(UserSetDefault(kHeadset));
        ASSERT_TRUE(SoundFlows(*packets));
        ASSERT_TRUE(UserKillClients("Castora"));
        break;
      case DeskAct::kKeysDown:
        for (int press = 0; press < 3; ++press) ASSERT_TRUE(PressVolumeKey(-kKeyStep, true));
        break;
      case DeskAct::kKeyUp: ASSERT_TRUE(PressVolumeKey(kKeyStep, false)); break;
      case DeskAct::kKeyUpOnADeskThatStopsAt100: ASSERT_TRUE(PressVolumeKey(kKeyStep, true)); break;
      case DeskAct::kPlayOnTheHeadsetByName:
        tone->reset();
        *named = std::make_unique<TonePlayer>(TonePlayer::Sound::kTone, kHeadset);
        ASSERT_TRUE((*named)->ok());
        break;
      case DeskAct::kMoveTheToneToTheHeadset: ASSERT_TRUE(UserMoveStreams(kHeadset)); break;
      case DeskAct::kPickTheUsbThenTheSpeakerThenRestart:
        ASSERT_TRUE(UserSetDefault(kUsb));
        ASSERT_TRUE(SoundFlows(*packets));
        ASSERT_TRUE(UserSetDefault(kSpeaker));
        ASSERT_TRUE(SoundFlows(*packets));
        break;  // the restart is the fixture's
      case DeskAct::kPickTheHeadsetThenRestartWithoutIt:
        ASSERT_TRUE(UserSetDefault(kHeadset));
        ASSERT_TRUE(SoundFlows(*packets));
        break;
      case DeskAct::kSliderTo100AndBack: {
        const ServerState server = QueryServer();
        const double from = server.sink_states.at(server.default_sink).volume;
        ASSERT_TRUE(UserSetVolume("@DEFAULT_SINK@", 1.0));
        *louder = LevelFromNow(*packets);
        ASSERT_TRUE(UserSetVolume("@DEFAULT_SINK@", from));
        break;
      }
    }
  }

  static void SetUpHeadset(Headset headset) {
    if (headset == Headset::kNone) return;
    ASSERT_TRUE(UserPlugIn(kHeadset));
    if (headset == Headset::kMuted) {
      ASSERT_TRUE(UserSetMute(kHeadset, true));
    }
    if (headset == Headset::kAt40) {
      ASSERT_TRUE(UserSetVolume(kHeadset, 0.4));
    }
  }

  // The user's outputs, each with its mute and volume.
  static std::map<std::string, SinkState> Outputs() {
    std::map<std::string, SinkState> outputs = QueryServer().sink_states;
    for (auto it = outputs.begin(); it != outputs.end();) {
      it = it->first.compare(0, std::string(kStandIn).size(), kStandIn) == 0 ? outputs.erase(it) : std::next(it);
    }
    return outputs;
  }

  // The share is over: the user's output is the default, sounds exactly when it was
  // not muted, no stand-in is left, and every output that was there before the share
  // has the mute it had then, and the volume it had then unless the user set one
  // during the share, `set_to` (one plugged in during it, its own).
  static void ExpectOutputAfter(const DeskCase& c, const std::map<std::string, SinkState>& before,
                                double set_to) {
    EXPECT_EQ(QueryServer().default_sink, c.output_after);
    EXPECT_EQ(StandIns(), std::vector<std::string>{});
    const std::map<std::string, SinkState> after = Outputs();
    for (const auto& output : after) {
      auto was = before.find(output.first);
      SinkState expected = was != before.end() ? was->second : SinkState{false, 1.0, ""};
      if (set_to != 0.0 && output.first == c.output_after) expected.volume = set_to;
      EXPECT_EQ(output.second.muted, expected.muted) << output.first;
      EXPECT_NEAR(output.second.volume, expected.volume, 0.001) << output.first;
    }
    if (c.muted_after) {
      EXPECT_EQ(RecordPeak(std::string(c.output_after) + ".monitor", 300), 0);
    } else {
      // The tone's 10000 after the sink's volume, which the server applies cubed.
      const auto it = after.find(c.output_after);
      EXPECT_TRUE(Sounds(c.output_after, it != after.end() ? it->second.volume : 1.0));
    }
  }
};

// Two shares in a row: the first with the user acting on the output during it, the
// second plain (an output left muted by the first is unmuted during it, which lets the
// sound through). While shared the receiver gets the sound unless the user's output
// stays muted since before the share, and the computer is silent; after each share the
// output is the default and as muted as before it, and no stand-in is left.
//
// A volume key during the share leaves the receiver's level where a share started at
// that volume has it (the second share starts there).
TEST_P(DeskShareTest, SoundFollowsTheUsersOutput) {
  const DeskCase& c = GetParam();
  SetUpHeadset(c.headset);
  auto player = std::make_unique<TonePlayer>(TonePlayer::Sound::kTone, std::string(), c.player);
  ASSERT_TRUE(player->ok());
  std::unique_ptr<TonePlayer> named;
  // The tone sounds, then the user mutes it or not.
  ASSERT_TRUE(Sounds(kSpeaker));
  if (c.speaker_at != 1.0) {
    ASSERT_TRUE(UserSetVolume(kSpeaker, c.speaker_at));
  }
  if (c.muted_at_start) {
    ASSERT_TRUE(UserSetMute(kSpeaker, true));
  }
  double key_level = 0.0;
  double set_to = c.key_to;  // the volume the user set during the share
  std::map<std::string, SinkState> before = Outputs();
  {
    BlockCollector packets;
    auto source = KeptMutedSource(&packets);
    const auto started = std::chrono::steady_clock::now();
    source->Start();
    if (!c.muted_at_start) {
      ASSERT_TRUE(packets.WaitFor(5, 20s));
      if (c.player == TonePlayer::Latency::kNoLowLatency) {
        // The sound of the share from its start, whatever latency its player asks for.
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(packets.Times().front() - started).count(), 500);
      }
    }
    // The receiver's level follows the output's volume as a linear scale.
    const double start_level = c.key_to != 0.0 || ChangesTheLevel(c) ? LevelFromNow(packets) : 0.0;
    const auto acted = std::chrono::steady_clock::now();
    const size_t acted_at = packets.Count();
    double louder = -200.0;
    Act(c.act, &packets, &player, &named, &louder);
    if (Restarts(c.act)) {
      std::string why;
      ASSERT_TRUE(server_.Restart(&why)) << why;
      player = std::make_unique<TonePlayer>();
      ASSERT_TRUE(player->ok());
    }
    if (c.act == DeskAct::kPickTheHeadsetThenRestartWithoutIt) {
      ASSERT_TRUE(SoundFlows(packets));
      ExpectSpeakersSilent();
      ASSERT_TRUE(UserPlugIn(kHeadset));
    }
    if (c.key_to != 0.0) {
      ExpectVolumeDuringShare(c.output_after, c.key_to);
      key_level = LevelFromNow(packets);
      EXPECT_NEAR(key_level, start_level + 20.0 * std::log10(c.key_to / c.speaker_at), 1.0);
    }
    if (c.act == DeskAct::kPickTheHeadset && !c.muted_at_start) {
      // No sound lost while the share follows the pick.
      ASSERT_TRUE(packets.WaitFor(packets.Count() + 75, 20s));
      EXPECT_LE(LongestGap(packets, acted).count(), 300);
      EXPECT_LE(LongestQuietRun(packets, acted_at), 7u) << "packets of 40 ms";
    }
    if (ChangesTheLevel(c)) {
      // No burst: no packet louder than the louder level around the change, and no
      // sample at full scale (the desk never played one).
      louder = std::max({louder, start_level, LevelFromNow(packets)});
      EXPECT_LE(LoudestPacket(packets, acted_at), louder + kBurstAllowance);
      EXPECT_LT(LargestSample(packets, acted_at), 1.0f);
    }
    if (c.plays_apart != nullptr) {
      // The user's stream on the other output is not sent: once what was on its way
      // has come, nothing more comes. A new stream on the user's output is sent (named:
      // a server that restores streams would put one of the same player on the headset).
      std::this_thread::sleep_for(500ms);
      const size_t count = packets.Count();
      std::this_thread::sleep_for(1500ms);
      EXPECT_EQ(packets.Count(), count);
      ExpectSpeakersSilent(c.plays_apart);
      if (!named) named = std::move(player);  // the tone the mixer moved plays on
      player = std::make_unique<TonePlayer>(TonePlayer::Sound::kTone, kSpeaker);
      ASSERT_TRUE(player->ok());
    }
    if (c.sound_after_act) {
      EXPECT_TRUE(SoundFlows(packets));
    } else {
      std::this_thread::sleep_for(2s);
      EXPECT_EQ(packets.Count(), 0u);
      EXPECT_TRUE(TouchVolumeUntilSoundFlows(packets, &set_to));
    }
    ExpectSpeakersSilent(c.plays_apart);
    EXPECT_LE(StandIns().size(), 1u);
    source->Stop();
  }
  ExpectOutputAfter(c, before, set_to);
  if (c.plays_apart != nullptr) {
    EXPECT_TRUE(Sounds(c.plays_apart)) << "after the share";
  }

  if (c.key_to != 0.0) {
    ASSERT_TRUE(UserSetVolume(kSpeaker, c.key_to));
  }
  before = Outputs();
  {
    BlockCollector packets;
    auto source = KeptMutedSource(&packets);
    source->Start();
    if (c.muted_after) {
      ASSERT_TRUE(UserSetMute("@DEFAULT_SINK@", false));
    }
    EXPECT_TRUE(packets.WaitFor(5, 20s));
    if (c.key_to != 0.0) {
      EXPECT_NEAR(key_level, LevelFromNow(packets), 2.0);
    }
    EXPECT_EQ(StandIns(), std::vector<std::string>{kStandIn});
    ExpectSpeakersSilent(c.plays_apart);
    source->Stop();
  }
  ExpectOutputAfter(c, before, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Desk, DeskShareTest,
    OnEachServer(
        DeskCase{"UnmutedNothing", false, Headset::kNone, DeskAct::kNothing, true, kSpeaker, false},
        DeskCase{"UnmutedUnmute", false, Headset::kNone, DeskAct::kUnmute, true, kSpeaker, false},
        DeskCase{"UnmutedMute", false, Headset::kNone, DeskAct::kMute, true, kSpeaker, false},
        DeskCase{"UnmutedPlugInAHeadset", false, Headset::kNone, DeskAct::kPlugInAHeadset, true, kHeadset, false},
        DeskCase{"UnmutedUnplugTheOutput", false, Headset::kNone, DeskAct::kUnplugTheOutput, true, kUsb, false},
        DeskCase{"MutedNothing", true, Headset::kNone, DeskAct::kNothing, false, kSpeaker, true},
        DeskCase{"MutedUnmute", true, Headset::kNone, DeskAct::kUnmute, true, kSpeaker, true},
        DeskCase{"MutedMute", true, Headset::kNone, DeskAct::kMute, false, kSpeaker, true},
        // An output the share moves to has its own mute: not the speaker's.
        DeskCase{"MutedPlugInAHeadset", true, Headset::kNone, DeskAct::kPlugInAHeadset, true, kHeadset, false},
        DeskCase{"MutedUnplugTheOutput", true, Headset::kNone, DeskAct::kUnplugTheOutput, true, kUsb, false},
        DeskCase{"MutedPickTheHeadset", true, Headset::kUnmuted, DeskAct::kPickTheHeadset, true, kHeadset, false},
        DeskCase{"UnmutedPickTheMutedHeadset", false, Headset::kMuted, DeskAct::kPickTheHeadset, true, kHeadset,
                 true},
        // A pick of a quieter output: no burst, and nothing lost.
        DeskCase{"UnmutedPickTheHeadsetAt40", false, Headset::kAt40, DeskAct::kPickTheHeadset, true, kHeadset,
                 false},
        DeskCase{"UnmutedPlayOnTheSpeakerByName", false, Headset::kNone, DeskAct::kPlayOnTheSpeakerByName, true,
                 kSpeaker, false},
        DeskCase{"UnmutedMoveTheToneToTheSpeaker", false, Headset::kUnmuted, DeskAct::kMoveTheToneToTheSpeaker,
                 true, kSpeaker, false},
        // The key's volume is the output's while shared, and stays after it.
        DeskCase{"UnmutedVolumeKey", false, Headset::kNone, DeskAct::kVolumeKey, true, kSpeaker, false, 1.0,
                 kKeyVolume},
        DeskCase{"UnmutedPickTheHeadsetThenKill", false, Headset::kUnmuted, DeskAct::kPickTheHeadsetThenKill, true,
                 kHeadset, false},
        // A desk's keys step from the output's volume (40 %), and its indicator shows it.
        DeskCase{"UnmutedAt40KeysDown", false, Headset::kNone, DeskAct::kKeysDown, true, kSpeaker, false, 0.4, 0.25},
        DeskCase{"UnmutedAt40KeyUp", false, Headset::kNone, DeskAct::kKeyUp, true, kSpeaker, false, 0.4, 0.45},
        DeskCase{"UnmutedAt40KeyUpOnADeskThatStopsAt100", false, Headset::kNone,
                 DeskAct::kKeyUpOnADeskThatStopsAt100, true, kSpeaker, false, 0.4, 0.45},
        // Streams on another output than the user's play on there, and stay after.
        DeskCase{"UnmutedPlayOnTheHeadsetByName", false, Headset::kUnmuted, DeskAct::kPlayOnTheHeadsetByName, true,
                 kSpeaker, false, 1.0, 0.0, kHeadset},
        DeskCase{"UnmutedMoveTheToneToTheHeadset", false, Headset::kUnmuted, DeskAct::kMoveTheToneToTheHeadset,
                 true, kSpeaker, false, 1.0, 0.0, kHeadset},
        // The server saved the stand-in as its default; the user's pick holds.
        DeskCase{"UnmutedPickTheUsbThenTheSpeakerThenRestart", false, Headset::kNone,
                 DeskAct::kPickTheUsbThenTheSpeakerThenRestart, true, kSpeaker, false},
        // Until the headset is back, the server's own defaults are not taken for a pick.
        DeskCase{"UnmutedPickTheHeadsetThenRestartWithoutIt", false, Headset::kUnmuted,
                 DeskAct::kPickTheHeadsetThenRestartWithoutIt, true, kHeadset, false},
        // A slider's jump makes no burst; the level the user set stays after the share.
        DeskCase{"UnmutedAt10SliderTo100AndBack", false, Headset::kNone, DeskAct::kSliderTo100AndBack, true,
                 kSpeaker, false, 0.1, 0.1},
        // A player that asks for no latency (most do) is heard from the start of the
        // share and through a pick.
        DeskCase{"UnmutedNothingWithAPlayerAskingNoLatency", false, Headset::kNone, DeskAct::kNothing, true,
                 kSpeaker, false, 1.0, 0.0, nullptr, TonePlayer::Latency::kNoLowLatency},
        DeskCase{"UnmutedPickTheHeadsetWithAPlayerAskingNoLatency", false, Headset::kUnmuted,
                 DeskAct::kPickTheHeadset, true, kHeadset, false, 1.0, 0.0, nullptr, TonePlayer::Latency::kNoLowLatency},
        // An output above 100 % has that volume again after the share.
        DeskCase{"UnmutedAt150Nothing", false, Headset::kNone, DeskAct::kNothing, true, kSpeaker, false, 1.5}),
    [](const ::testing::TestParamInfo<DeskCase>& p) { return p.param.name; });

// A share killed while it stood in for the speaker, then a restart of the sound server
// (with a desk's restore modules, which saved the stand-in as the default): the stand-in
// is gone and the restarted server picks an output of its own. The next start leaves
// no record behind and gives the user's output back, and its share goes as usual. A
// sink of another program that merely carries a stand-in's property stays.
class DeskRecoveryTest : public SourcePulseLiveTest, public ::testing::WithParamInterface<SoundServer> {
 protected:
  ServerSpec ServerToStart() const override {
    ServerSpec spec;
    spec.program = GetParam();
    spec.restore_modules = true;
    return spec;
  }
};

TEST_P(DeskRecoveryTest, AShareKilledThenAServerRestart) {
  auto player = std::make_unique<TonePlayer>();
  ASSERT_TRUE(player->ok());
  ASSERT_TRUE(Sounds(kSpeaker));
  std::string token;
  {
    // What a killed run leaves: its stand-in as the default, with the speaker's streams
    // and the record of the speaker. The server drops it as it drops a killed client.
    platform::audio::PulseAudioSystem killed;
    auto hold = killed.HoldForCapture();
    ASSERT_EQ(killed.SetMute(true), platform::audio::AudioResult::kOk);
    const ServerState server = QueryServer();
    ASSERT_EQ(server.sink_states.count(kStandIn), 1u);
    token = server.sink_states.at(kStandIn).record;
    std::string recorded;
    ASSERT_TRUE(platform::audio::DiversionRecord::Read(token, &recorded));
    EXPECT_EQ(recorded, kSpeaker);
    ASSERT_TRUE(UserKillClients("Castora"));
    std::string why;
    ASSERT_TRUE(server_.Restart(&why)) << why;
  }
  player = std::make_unique<TonePlayer>();
  ASSERT_TRUE(player->ok());
  ASSERT_TRUE(UserPlugIn("another_programs_sink", "castora.diverted_from=castora_speaker"));
  EXPECT_EQ(system_->RecoverOutput(), platform::audio::AudioResult::kOk);
  EXPECT_EQ(QueryServer().sink_states.count("another_programs_sink"), 1u);
  std::string recorded;
  EXPECT_FALSE(platform::audio::DiversionRecord::Read(token, &recorded)) << recorded;
  EXPECT_EQ(QueryServer().default_sink, kSpeaker);
  {
    BlockCollector packets;
    auto source = KeptMutedSource(&packets);
    source->Start();
    EXPECT_TRUE(packets.WaitFor(5, 20s));
    source->Stop();
  }
  EXPECT_EQ(QueryServer().default_sink, kSpeaker);
  EXPECT_TRUE(Sounds(kSpeaker));
}

INSTANTIATE_TEST_SUITE_P(Desk, DeskRecoveryTest, ::testing::Values(SoundServer::kPulseAudio, SoundServer::kPipeWire),
                         [](const ::testing::TestParamInfo<SoundServer>& p) {
                           return p.param == SoundServer::kPipeWire ? "PipeWire_Restore" : "Restore";
                         });

}  // namespace
}  // namespace audiosource

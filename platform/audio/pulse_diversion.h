#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_sink_info.h"

namespace platform::audio {

// The diversion's policy, apart from the connection that carries it out.
//
// What is moved. One stand-in serves the whole share, whichever output the user has:
// a null sink freshly loaded renders its first seconds as one block, so a new one at
// every pick would lose that much sound. At the start the streams of the user's
// output move onto the stand-in before it becomes the default (so they stay with it),
// and new streams land on it as the default. While diverted, only streams that play on
// the user's output (played there by name or moved there in a mixer) are caught; a
// stream on another output is neither silenced nor sent, and one the user moves off
// the stand-in stays where it was put. A stream caught that way remembers its output:
// when the user picks another one it goes back there (that output is no longer the
// muted one), and at the end it goes back there too. Every other stream of the stand-in
// goes to the user's output at the end, with the default given back first.
//
// The volume. The stand-in reads as the user's output to the desk: unmuted, with the
// output's volume (flat, at the loudest channel's), so that a desk's volume key steps
// from the output's level and its indicator shows it. The two are kept equal both
// ways: a change of the stand-in (a key) goes to the output, its balance kept, and a
// change of the output goes to the stand-in. The monitor carries the stand-in's volume
// (on the server's curve, on PipeWire's PulseAudio server too), and the receiver is to
// get the output's volume as a linear scale: both are one level, the stand-in's as its
// samples carry it, so the loopback alone scales the monitor (StandInGain), with the
// level each block was rendered at (StandInLevels), and the capture does not scale it
// again.
//
// What a recovery needs. The stand-in's properties name the output it was loaded for,
// and cannot change; the output the user has now is kept in a small file that the
// stand-in names by a token (DiversionRecord), written before each change of the output.
// A run that finds a stand-in left behind gives the default and the streams to the
// output the record names, else to the one the properties name.

// Which output the diversion follows, from the server's sinks and default as they are
// now: the one a lost connection had diverted (`wanted`) as soon as it is there, else
// the one the server has as its default, else the one followed now while it is there,
// else (it went away) the first output left. `to` is null when nothing changes: no
// output at all (the next one that comes is followed), or the one followed now while
// the stand-in is still the default.
struct FollowDecision {
  const SinkInfo* to = nullptr;
  bool wanted_came = false;  // the wanted output is there: from now on the default decides
};
FollowDecision DecideFollow(const std::vector<SinkInfo>& sinks, const std::string& server_default,
                            const std::string& wanted, uint32_t followed);

// The streams that play on the output (by its index): they are caught.
std::vector<uint32_t> StreamsToCatch(const std::vector<StreamOnSink>& streams, uint32_t output);

// Where streams on the stand-in go back: each one of `origins` (the output it was
// caught from, by name) to that output while it is there; every other one to `others`
// (none: it stays).
std::vector<StreamOnSink> StreamsBack(const std::vector<StreamOnSink>& streams, uint32_t stand_in,
                                      const std::map<uint32_t, std::string>& origins,
                                      const std::vector<SinkInfo>& sinks, uint32_t others);

// Which way the two volumes are made equal, from their loudest channels now and the
// level both had when they were last made equal. A key wins over a change of the
// output at the same moment: the desk shows the stand-in's.
enum class VolumeSync { kNone, kStandInToOutput, kOutputToStandIn };
VolumeSync DecideVolumeSync(pa_volume_t stand_in, pa_volume_t output, pa_volume_t synced);

// The factor that turns the stand-in's monitor at `level` (the server's curve) into the
// sound at full volume scaled by the level as a linear scale, at most 1 (a level above
// the norm is the sound at full); 0 at zero, which has nothing to give back.
float StandInGain(pa_volume_t level);

// Which gain a block of the monitor gets. A change of the stand-in's level reaches its
// samples at a moment the client cannot see: blocks rendered at the old level still
// arrive a while after the server told of the change, and (on PipeWire's server) ones
// at the new level could arrive a little before it. So each level is dated by when the
// server told of its change (the event, before the new value is fetched), and a block
// gets the smallest gain of every level in effect from kLevelLookBack before it arrived
// to kLevelHold after: a change makes a short dip, never a burst. A block waits until
// every change told up to kLevelHold after its arrival is known.
//
// Measured on a loaded machine: PulseAudio tells of a change before the first block at
// the new level (they share one connection) and its last block at the old level comes
// within 10 ms; PipeWire's server tells of it 10 to 30 ms before the first block at
// the new level, and its last old block comes within 30 ms.
inline constexpr std::chrono::milliseconds kLevelLookBack{80};
inline constexpr std::chrono::milliseconds kLevelHold{30};

struct LevelChange {
  std::chrono::steady_clock::time_point told;
  pa_volume_t level = PA_VOLUME_NORM;
  bool known = false;  // the new level was fetched
};

// The stand-in's levels as the server told of them, oldest first; the first one is in
// effect since before any block.
class StandInLevels {
 public:
  explicit StandInLevels(pa_volume_t level = PA_VOLUME_NORM);
  // The server told of a change at `told` (what changed is fetched next); changes told
  // long before are forgotten.
  void Told(std::chrono::steady_clock::time_point told);
  // The oldest change told and not yet known was to `level` (answers come in order). A
  // level fetched with none waiting is dated `now`.
  void Fetched(pa_volume_t level, std::chrono::steady_clock::time_point now);
  // The oldest change told and not yet known changed nothing (the fetch found no sink).
  void NothingChanged();
  const std::deque<LevelChange>& changes() const { return changes_; }

 private:
  std::deque<LevelChange> changes_;
};

// The gain of a block that arrived at `arrived`, by the rule above; none while a level
// it depends on is not known yet.
std::optional<float> BlockGain(const std::deque<LevelChange>& changes, std::chrono::steady_clock::time_point arrived);

// The small file that says which output a stand-in stands in for now. Kept in the
// user's runtime folder by the sockets' rule (utils/runtime_folder.h: "/run/user/<uid>"
// first, found from any environment of the user, else a safe $XDG_RUNTIME_DIR), so
// that no other user can swap it; on a machine without one, in ~/.cache/castora, a
// folder of ours alone. Named by a token that the stand-in carries in its properties;
// a line with the output's name, then one with the address of the server the stand-in
// is on (a record of an earlier version has the first line only). A record whose
// stand-in is gone (the server restarted after a kill) is found by that address.
class DiversionRecord {
 public:
  // A new random token, of hex digits only.
  static std::string NewToken();
  static bool ValidToken(const std::string& token);
  // Replaces the record at once (written aside, then renamed), so that a kill at any
  // moment leaves the old output or the new one. False when there is no folder.
  static bool Write(const std::string& token, const std::string& output, const std::string& server);
  // The output recorded under the token; false without a record (or an unusable one).
  // Looks in the runtime folder, then in ~/.cache/castora, where a run without a
  // runtime folder left it.
  static bool Read(const std::string& token, std::string* output);
  static void Remove(const std::string& token);
  // The tokens of the records of stand-ins on the server of that address, the oldest
  // record first. A record of an earlier version names no server: it is not among them
  // (it could be another server's, whose stand-in is still there).
  static std::vector<std::string> Tokens(const std::string& server);

 private:
  // Where a record is written; empty when there is no safe folder.
  static std::string Folder();
  // Where a record is looked for (and removed), Folder()'s first.
  static std::vector<std::string> Folders();
};

}  // namespace platform::audio

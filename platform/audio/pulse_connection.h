#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_diversion.h"
#include "platform/audio/pulse_notifier.h"
#include "platform/audio/pulse_sink_info.h"
#include "platform/audio/pulse_stand_in.h"

namespace platform::audio {

// One connection to the sound server as the sound system uses it: the client, the
// diversion that stands in for muting, and the notifications it makes of the server's
// changes.
//
// The diversion. A sink's monitor is taken after the sink's mute, so muting an output
// the ordinary way would silence the capture too. While a capture holds the connection
// (SetHeld), muting the output instead moves its streams to a null sink (the stand-in,
// PulseStandIn), which becomes the server's default so that new streams land there as
// well: nothing reaches the speakers, and the loopback records the stand-in's monitor.
// Through this class the output stays the default endpoint and reads as muted; the
// stand-in is never listed and never the endpoint. The diversion belongs to the user's
// output, whichever that is: when the user picks another output or the diverted one
// goes away, the diversion moves to the new one (it is muted the same way), with the
// same stand-in. The stand-in is kept unmuted (a desk's mute key acts on the server's
// default; it counts as a touch of the output's control). What is moved, caught and
// given back, how the two volumes are kept equal, and what a recovery after a kill
// reads, is the policy of pulse_diversion.h. Unmuting, or the capture letting go while
// the output is still muted, gives the output its streams and the default back and
// removes the stand-in; in the second case the output is muted the ordinary way first.
class PulseConnection : public std::enable_shared_from_this<PulseConnection>, private PulseClientEvents {
 public:
  explicit PulseConnection(std::shared_ptr<PulseNotifier> notifier) : notifier_(std::move(notifier)) {}
  ~PulseConnection() override;

  AudioResult Open();
  bool Alive() { return client_.Alive(); }
  PulseClient& client() { return client_; }

  // The default sink as the system shows it: while an output is diverted the server's
  // default is the stand-in, but the endpoint is still the output.
  AudioResult DefaultSinkName(std::string* name);
  bool IsDiverted(const std::string& sink);
  // True while `sink` is diverted, with the monitor of its stand-in, which the capture
  // records instead of the output's, and the stand-in's index.
  bool DivertedMonitor(const std::string& sink, std::string* monitor, uint32_t* stand_in);
  // The capture's reader is connected to the monitor of the stand-in `stand_in`
  // (PulseStandIn::CatchUpWithReader).
  void ReaderConnected(uint32_t stand_in);
  AudioResult DefaultSink(SinkInfo* sink);
  // Makes the sink the server's default; while diverted, the diversion moves to it
  // instead. A stand-in is refused.
  AudioResult SetDefaultEndpoint(const std::string& name);

  // Whether a capture holds the connection: muting diverts while it does. Letting go
  // turns a diversion into the ordinary mute of the output.
  void SetHeld(bool held);
  // Mutes the endpoint `sink` (diverted while held, else the ordinary way).
  AudioResult Mute(const SinkInfo& sink);
  // Ends a diversion (the output's own mute stays as it is), else clears the ordinary
  // mute of the endpoint `sink`.
  AudioResult Unmute(const SinkInfo& sink);
  // Ends a diversion, leaving the ordinary mute as it is.
  AudioResult Undivert();

  // Stand-ins that this connection did not make (RemoveLeftoverStandIns).
  AudioResult RemoveLeftoverStandIns();

  // The output diverted now (empty when none) and the token of its record: what a
  // connection that was lost leaves for the next one.
  std::string DivertedOutput(std::string* record_token);
  // The output a lost connection had diverted: while diverted, the diversion takes it as
  // soon as it is there, whatever the server makes the default before (a restarted
  // server loads its outputs one by one and makes some the default of its own accord).
  // A pick through SetDefaultEndpoint, or the end of the diversion, forgets it.
  void SetWantedOutput(const std::string& name);
  // The stand-in's index while diverted (else PA_INVALID_INDEX).
  uint32_t StandInIndex();
  // The gain of a block of the monitor of the stand-in `stand_in` that arrived at
  // `arrived` (BlockGain): none while it is not decided yet, or when that stand-in is
  // not the diversion's.
  std::optional<float> StandInBlockGain(uint32_t stand_in, std::chrono::steady_clock::time_point arrived);

 private:
  // Everything the callers, the notifier's thread and the loop thread share, and
  // nothing else: read and written under guarded_mutex_ only.
  struct Guarded {
    // The diverted output (empty when none), and its volume as last seen.
    std::string output;
    uint32_t output_index = PA_INVALID_INDEX;
    float output_volume = 1.0f;
    std::shared_ptr<const PulseStandIn> stand_in;
    std::string wanted_output;
    // The loudest channel both volumes had when last made equal.
    pa_volume_t synced_volume = PA_VOLUME_NORM;
    // The stand-in's levels as the server told of them, for the loopback's gain.
    StandInLevels levels;
    // Streams caught from the output they were played on by name or moved to: stream
    // index to that output's name.
    std::map<uint32_t, std::string> stream_origin;
  };
  // The loop thread's own: the default and every sink's mute and volume as last seen,
  // so that only changes are passed on.
  struct LoopThreadOnly {
    bool have_default = false;
    std::string default_sink;
    std::map<uint32_t, std::pair<bool, float>> last_volume;
  };
  // The diverted output and its stand-in, as they are now.
  struct Diversion {
    std::string output;
    uint32_t output_index = PA_INVALID_INDEX;
    std::shared_ptr<const PulseStandIn> stand_in;
  };
  Diversion CurrentDiversion();
  bool Diverting();

  // With divert_op_mutex_ held.
  AudioResult DivertLocked(const SinkInfo& sink);
  AudioResult RetargetLocked(const SinkInfo& sink);
  AudioResult UndivertLocked();
  // Moves every stream that plays on the diverted output onto the stand-in; `remember`
  // makes each remember that output (it was played there by name or moved there).
  void CatchStreamsLocked(bool remember);
  // Streams caught from an output that is no longer the diverted one go back to it.
  void ReturnCaughtStreamsLocked(const std::string& output);
  // Notifier thread: after the server's default changed or a sink came or went while
  // diverted, the diversion moves to the user's output as it is now.
  void FollowDefault();
  // Notifier thread: the stand-in's or the output's volume changed while diverted.
  void SyncVolume();
  void CatchStreams();
  // Runs the task on the notifier's thread while the connection lives and is alive.
  void PostWhileAlive(void (PulseConnection::*task)());
  void PostEndpointChanged();

  // PulseClientEvents, on the loop thread.
  void OnDefaultSink(const std::string& name) override;
  void OnSinkEvent(uint32_t index, bool removed) override;
  void OnSink(const SinkInfo& sink, bool initial) override;
  void OnSinkGone(uint32_t index) override;
  bool WantsStreams() override { return Diverting(); }
  void OnStream(uint32_t index, uint32_t sink) override;
  void OnStreamGone(uint32_t index) override;

  std::shared_ptr<PulseNotifier> notifier_;
  // Serialises every change of the diversion and of the hold, which wait on the server.
  std::mutex divert_op_mutex_;
  bool held_ = false;  // under divert_op_mutex_
  std::mutex guarded_mutex_;
  Guarded guarded_;
  LoopThreadOnly loop_thread_only_;
  // Declared last, so that it goes first: no event comes once the state it tells goes.
  PulseClient client_;
};

}  // namespace platform::audio

#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/audio_system.h"
#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_sink_info.h"

namespace platform::audio {

// The null sink that stands in for the user's output while a share keeps that output
// muted (see PulseConnection), with what it owns: its module, and the record of the
// output it stands in for (DiversionRecord) under the token its properties carry. What
// it is stays fixed once loaded; only the record follows the output.
class PulseStandIn {
 public:
  // Records `output` under a new token (so that whoever finds the stand-in finds the
  // record), then loads the stand-in at the output's rate and channels, as float (a
  // monitor scaled back from a low volume loses nothing), unmuted and flat at the
  // output's loudest channel's volume.
  static AudioResult Load(PulseClient& client, const SinkInfo& output, std::shared_ptr<const PulseStandIn>* loaded);

  // The record names `output` from now on: written before the diversion moves there.
  void StandFor(const std::string& output) const;
  // Unloads it (what still plays on it goes to the server's default) and removes its
  // record.
  AudioResult Unload() const;
  // A null sink that no one asked for a latency when it was loaded renders its first
  // block at its longest latency, seconds ahead, and a reader that comes later does not
  // shorten the block under way (PulseAudio; PipeWire's server renders at the reader's
  // latency at once): the streams caught meanwhile would wait that long, and their
  // sound until then would be lost. So once the capture's reader is connected, a
  // stand-in rendered far further ahead than it is configured for restarts its clock:
  // suspended and resumed, it renders at its reader's latency from then on.
  void CatchUpWithReader() const;

  uint32_t module() const { return module_; }
  uint32_t index() const { return index_; }
  const std::string& name() const { return name_; }
  uint8_t channels() const { return channels_; }
  const std::string& token() const { return token_; }

 private:
  PulseStandIn(PulseClient& client, uint32_t module, uint32_t index, std::string name, uint8_t channels,
               std::string token, std::string server)
      : client_(client),
        module_(module),
        index_(index),
        name_(std::move(name)),
        channels_(channels),
        token_(std::move(token)),
        server_(std::move(server)) {}

  PulseClient& client_;
  const uint32_t module_;
  const uint32_t index_;
  const std::string name_;
  const uint8_t channels_;
  const std::string token_;
  const std::string server_;  // its server's address, which its record names
};

// Stand-ins other than `ours` (none: null) were left by a run that ended without
// unmuting (killed, or its server connection lost): the output each stands in for (by
// its record, else the output it was loaded for) gets the default and its streams back
// before the stand-in goes with its record. Without that output (it was unplugged
// meanwhile) the server moves the streams to whatever it makes the default. A record
// of this server whose stand-in is gone (the server restarted, which forgot it) goes
// too, and gives the default back to the output it names while that is there: the
// restarted server had saved the stand-in as its default, and picked one of its own.
// Only sinks that are stand-ins by their name and properties are unloaded.
AudioResult RemoveLeftoverStandIns(PulseClient& client, const PulseStandIn* ours);

}  // namespace platform::audio

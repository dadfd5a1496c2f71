#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/audio/pulse_connection.h"

namespace platform::audio {

// A record stream on a sink's monitor source, in the format given. On the stand-in's
// monitor (float), each block waits until its gain is decided (the level it was
// rendered at, pulse_diversion.h) and is handed out scaled by it: the samples then
// carry the output's volume, and the capture does not scale them again.
class PulseLoopbackStream : public LoopbackStream {
 public:
  // `stand_in`: the index of the stand-in whose monitor is recorded (PA_INVALID_INDEX
  // for any other sink's).
  PulseLoopbackStream(std::shared_ptr<PulseConnection> connection, const MixFormat& format, bool applies_volume,
                      uint32_t stand_in)
      : connection_(std::move(connection)),
        format_(format),
        applies_volume_(applies_volume),
        stand_in_(format.type == SampleType::kFloat32 ? stand_in : PA_INVALID_INDEX) {}
  ~PulseLoopbackStream() override;

  AudioResult Open(const std::string& monitor, const pa_sample_spec& spec);

  MixFormat Format() const override { return format_; }
  bool AppliesEndpointVolume() const override { return applies_volume_; }
  bool StillCurrent() const override;
  AudioResult Start() override { return AudioResult::kOk; }
  WaitResult WaitForData(std::chrono::milliseconds timeout) override;
  ReadResult ReadPacket(CapturePacket* packet) override;
  void ReleasePacket() override {}

 private:
  // A block as the server handed it over, waiting for its gain.
  struct Block {
    std::chrono::steady_clock::time_point arrived;
    uint32_t frames = 0;
    std::vector<uint8_t> bytes;  // empty for a hole in the record buffer
  };

  // With the main loop's lock: every block the server has handed over, queued.
  bool TakeIn();
  // When the oldest block may be handed out at the earliest; with mutex_.
  std::chrono::steady_clock::time_point DueLocked() const;

  static void OnState(pa_stream* s, void* userdata);
  static void OnReadable(pa_stream*, size_t, void* userdata);

  std::shared_ptr<PulseConnection> connection_;
  MixFormat format_;
  bool applies_volume_;
  uint32_t stand_in_;
  pa_stream* stream_ = nullptr;
  std::vector<uint8_t> buffer_;  // the block handed out last
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool failed_ = false;
  bool readable_ = false;
  std::deque<Block> blocks_;  // under mutex_
};

}  // namespace platform::audio

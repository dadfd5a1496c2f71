#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/audio/pulse_audio_system.h"
#include "services/audio/source/opus_audio_source.h"
#include "tests/platform/audio/pulse_test_server.h"
#include "tests/services/audio/block_collector.h"

namespace audiosource {

// The system-sound source against a private sound server (see PulseTestServer); skips
// where such a server cannot run, and fails where one could and did not start.
class SourcePulseLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.StartPrivate(&why, ServerToStart())) {
      if (server_.Unavailable()) GTEST_SKIP() << why;
      FAIL() << why;
    }
    system_ = std::make_shared<platform::audio::PulseAudioSystem>();
  }

  // The server a test runs on: PulseAudio's own unless it says otherwise.
  virtual ServerSpec ServerToStart() const { return ServerSpec(); }

  // A source as the client makes it, the local output kept muted while it shares, its
  // packets collected; not started.
  std::unique_ptr<OpusAudioSource> KeptMutedSource(BlockCollector* packets) {
    auto source = std::make_unique<OpusAudioSource>(system_);
    source->SetMuteLocalOutput(true);
    source->SetSink(packets->Callback());
    return source;
  }

  std::string DefaultId() {
    platform::audio::Endpoint e;
    EXPECT_EQ(system_->GetDefaultEndpoint(&e), platform::audio::AudioResult::kOk);
    return e.id;
  }

  PulseTestServer server_;
  std::shared_ptr<platform::audio::PulseAudioSystem> system_;
};

}  // namespace audiosource

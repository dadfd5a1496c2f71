#include "platform/audio/pulse_loopback_stream.h"

#include <chrono>
#include <cstring>
#include <optional>

#include "platform/audio/pulse_diversion.h"

namespace platform::audio {

namespace {

constexpr std::chrono::seconds kConnectTimeout{2};
// Record fragments of about 10 ms: the capture waits at most that long for a packet.
constexpr pa_usec_t kFragmentUsec = 10000;
// A block whose gain is still not decided this long after it was due (a fetch that
// never answered) is handed out silent: the stream neither stalls nor grows.
constexpr std::chrono::milliseconds kUndecidedLimit{500};

}  // namespace

PulseLoopbackStream::~PulseLoopbackStream() {
  if (stream_ == nullptr) return;
  PulseClient::Locked lock(&connection_->client());
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
}

AudioResult PulseLoopbackStream::Open(const std::string& monitor, const pa_sample_spec& spec) {
  pa_channel_map map = WaveLayout(spec.channels);
  {
    PulseClient::Locked lock(&connection_->client());
    stream_ = pa_stream_new(connection_->client().context(), "Castora loopback", &spec, &map);
    if (stream_ == nullptr) return AudioResult::kUnsupported;
    pa_stream_set_state_callback(stream_, &PulseLoopbackStream::OnState, this);
    pa_stream_set_read_callback(stream_, &PulseLoopbackStream::OnReadable, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    // Not moved with the default: a new default reopens the capture in that sink's format.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, monitor.c_str(), &attr, flags) < 0) return AudioResult::kFailed;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, kConnectTimeout, [this] { return ready_ || failed_; })) return AudioResult::kTimedOut;
  return failed_ ? AudioResult::kFailed : AudioResult::kOk;
}

bool PulseLoopbackStream::StillCurrent() const {
  return stand_in_ != PA_INVALID_INDEX && connection_->StandInIndex() == stand_in_;
}

std::chrono::steady_clock::time_point PulseLoopbackStream::DueLocked() const {
  if (blocks_.empty()) return std::chrono::steady_clock::time_point::max();
  return stand_in_ == PA_INVALID_INDEX ? blocks_.front().arrived : blocks_.front().arrived + kLevelHold;
}

WaitResult PulseLoopbackStream::WaitForData(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto until = std::min(std::chrono::steady_clock::now() + timeout, DueLocked());
  cv_.wait_until(lock, until, [this] { return readable_ || failed_; });
  if (failed_) return WaitResult::kError;
  return readable_ || std::chrono::steady_clock::now() >= DueLocked() ? WaitResult::kData : WaitResult::kTimeout;
}

bool PulseLoopbackStream::TakeIn() {
  const pa_stream_state_t state = pa_stream_get_state(stream_);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) return false;
  const size_t align = format_.BlockAlign();
  for (;;) {
    const void* data = nullptr;
    size_t size = 0;
    if (pa_stream_peek(stream_, &data, &size) < 0) return false;
    if (size == 0) {
      std::lock_guard<std::mutex> guard(mutex_);
      readable_ = false;
      return true;
    }
    Block block;
    block.arrived = std::chrono::steady_clock::now();
    block.frames = static_cast<uint32_t>(size / align);
    // A hole in the record buffer is silence the server never wrote.
    if (data != nullptr) {
      block.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + block.frames * align);
    }
    pa_stream_drop(stream_);
    std::lock_guard<std::mutex> guard(mutex_);
    blocks_.push_back(std::move(block));
  }
}

ReadResult PulseLoopbackStream::ReadPacket(CapturePacket* packet) {
  {
    PulseClient::Locked lock(&connection_->client());
    if (!TakeIn()) return ReadResult::kError;
  }
  // Only this thread takes blocks out: the oldest one stays the oldest meanwhile.
  std::chrono::steady_clock::time_point arrived;
  std::chrono::steady_clock::time_point due;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    due = DueLocked();
    if (blocks_.empty() || std::chrono::steady_clock::now() < due) return ReadResult::kEmpty;
    arrived = blocks_.front().arrived;
  }
  std::optional<float> gain = 1.0f;
  if (stand_in_ != PA_INVALID_INDEX) {
    gain = connection_->StandInBlockGain(stand_in_, arrived);
    if (!gain) {
      if (std::chrono::steady_clock::now() < due + kUndecidedLimit) return ReadResult::kEmpty;
      gain = 0.0f;
    }
  }
  Block block;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    block = std::move(blocks_.front());
    blocks_.pop_front();
  }
  if (*gain != 1.0f) {
    const size_t count = block.bytes.size() / sizeof(float);
    for (size_t n = 0; n < count; ++n) {
      float sample;
      std::memcpy(&sample, block.bytes.data() + n * sizeof(float), sizeof sample);
      sample *= *gain;
      std::memcpy(block.bytes.data() + n * sizeof(float), &sample, sizeof sample);
    }
  }
  buffer_ = std::move(block.bytes);
  packet->frames = block.frames;
  // A hole, and a packet of zero samples (what a sink renders while nothing plays),
  // are dropped like a packet the system marks silent, so that nothing is sent while
  // the computer is silent.
  packet->silent = buffer_.empty() || IsDigitalSilence(buffer_.data(), buffer_.size(), format_.type);
  packet->data = buffer_.empty() ? nullptr : buffer_.data();
  return ReadResult::kPacket;
}

void PulseLoopbackStream::OnState(pa_stream* s, void* userdata) {
  auto* self = static_cast<PulseLoopbackStream*>(userdata);
  pa_stream_state_t state = pa_stream_get_state(s);
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (state == PA_STREAM_READY) self->ready_ = true;
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->failed_ = true;
  self->cv_.notify_all();
}

void PulseLoopbackStream::OnReadable(pa_stream*, size_t, void* userdata) {
  auto* self = static_cast<PulseLoopbackStream*>(userdata);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->readable_ = true;
  self->cv_.notify_all();
}

}  // namespace platform::audio

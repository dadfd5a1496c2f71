#pragma once

#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/audio/pulse_request.h"
#include "platform/audio/pulse_sink_info.h"

namespace platform::audio {

// What a client hears from the server, on the server's loop thread, which must not wait
// on the server: the sinks, the streams and the default sink as they change.
class PulseClientEvents {
 public:
  virtual ~PulseClientEvents() = default;
  // The server's default sink, at the start and after every change of the server.
  virtual void OnDefaultSink(const std::string& name) = 0;
  // A sink came, changed or went, told as the event arrives; what it is now follows in
  // OnSink (or OnSinkGone) once fetched.
  virtual void OnSinkEvent(uint32_t index, bool removed) = 0;
  // Every sink as it is at the start (`initial`), and each one fetched after an event.
  virtual void OnSink(const SinkInfo& sink, bool initial) = 0;
  // The fetch after an event found no sink: it went before the answer.
  virtual void OnSinkGone(uint32_t index) = 0;
  // A stream that started or was moved, with the sink it plays on; fetched only while
  // the events want streams.
  virtual bool WantsStreams() = 0;
  virtual void OnStream(uint32_t index, uint32_t sink) = 0;
  virtual void OnStreamGone(uint32_t index) = 0;
};

// (stream index, sink index) of a stream that plays.
using StreamOnSink = std::pair<uint32_t, uint32_t>;

// One client of the sound server: its threaded main loop and context, and the requests
// the sound system makes, each waited for with a bound. Mechanism only: what is asked,
// and what is done with the events, is its user's.
class PulseClient {
 public:
  PulseClient() = default;
  ~PulseClient();
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  // Connects (bounded), then tells `events` the state of the server and every change of
  // it until Close.
  AudioResult Open(PulseClientEvents* events);
  // Disconnects and ends the loop thread: no event comes after it.
  void Close();
  bool Alive();

  // Holds the main loop's lock: every call into the context is made under it.
  struct Locked {
    explicit Locked(PulseClient* c) : loop(c->loop_) { pa_threaded_mainloop_lock(loop); }
    ~Locked() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };
  pa_context* context() { return context_; }
  // The address of the server connected to, the same after the server restarts.
  std::string ServerAddress();

  // Runs one call that answers with a success flag: start(context, callback, userdata)
  // issues it with the callback and user data given.
  template <typename Start>
  AudioResult Call(Start start) {
    return Ask<int>(
        [&](pa_context* context, void* userdata) { return start(context, &OnPulseSuccess, userdata); },
        nullptr);
  }

  // The server's own default sink.
  AudioResult DefaultSinkName(std::string* name);
  // All sinks (empty name) or the one of that name.
  AudioResult Sinks(const std::string& name, std::vector<SinkInfo>* sinks);
  // The sink of that index (none when it is gone).
  AudioResult SinkAt(uint32_t index, std::vector<SinkInfo>* sinks);
  AudioResult Streams(std::vector<StreamOnSink>* streams);
  // Makes the sink the default, and waits (bounded) until the server reports it.
  AudioResult SetDefaultSink(const std::string& name);
  AudioResult SetSinkMute(const std::string& name, bool muted);
  AudioResult SetSinkMuteAt(uint32_t index, bool muted);
  AudioResult SetSinkVolumeAt(uint32_t index, const pa_cvolume& volume);
  AudioResult SetSinkVolume(const std::string& name, const pa_cvolume& volume);
  // The same level on each of `channels`.
  AudioResult SetFlatVolumeAt(uint32_t index, uint8_t channels, pa_volume_t level);
  AudioResult SuspendSinkAt(uint32_t index, bool suspended);
  AudioResult LoadModule(const std::string& name, const std::string& args, uint32_t* index);
  AudioResult UnloadModule(uint32_t index);
  AudioResult MoveStream(uint32_t stream, uint32_t to);
  // Loop thread: the sink unmuted, the answer not waited for.
  void UnmuteSinkAtOnce(uint32_t index);

 private:
  // Sends one request and waits (bounded) for its answer: start(context, userdata)
  // issues it with the answer callback for T and returns its operation. The answer's
  // value is copied to *value (when given) once the request succeeded.
  template <typename T, typename Start>
  AudioResult Ask(Start start, T* value) {
    auto request = std::make_shared<PulseRequest<T>>();
    {
      Locked lock(this);
      auto* holder = new PulseRequestHolder<T>(request);
      pa_operation* op = start(context_, holder);
      if (op == nullptr) {
        delete holder;
        return AudioResult::kFailed;
      }
      Unref(op);
    }
    AudioResult r = request->Wait();
    if (r == AudioResult::kOk && value != nullptr) {
      std::lock_guard<std::mutex> lock(request->mutex);
      *value = request->value;
    }
    return r;
  }

  static void Unref(pa_operation* op) {
    if (op != nullptr) pa_operation_unref(op);
  }

  // One fetch of a sink after its event, which tells whether the sink was found.
  struct SinkFetch {
    PulseClient* client;
    uint32_t index;
    bool found;
  };

  static void OnState(pa_context* c, void* userdata);
  static void OnEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* userdata);
  static void OnServerInfo(pa_context*, const pa_server_info* i, void* userdata);
  static void OnSinkFetched(pa_context*, const pa_sink_info* i, int eol, void* userdata);
  static void OnSinkSeen(pa_context*, const pa_sink_info* i, int eol, void* userdata);
  static void OnStreamFetched(pa_context*, const pa_sink_input_info* i, int eol, void* userdata);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
  PulseClientEvents* events_ = nullptr;
  // The fetches under way (loop thread): a disconnect cancels them unanswered, and
  // Close frees them then.
  std::set<SinkFetch*> fetches_;
  std::mutex state_mutex_;
  std::condition_variable state_cv_;
  pa_context_state_t state_ = PA_CONTEXT_UNCONNECTED;
};

}  // namespace platform::audio

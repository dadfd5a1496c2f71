/*
 * Runs a PulseAudio context on a threaded main loop and turns the server's notifications into
 * calls on PulseClientEvents. Open connects without autospawn, waits for the context to settle,
 * subscribes to sink, server and sink-input changes, and seeds the handler with the current
 * default sink and every sink. Queries and changes go through Ask and Call. Callbacks run on the
 * loop thread. Sink fetches started there are tracked in fetches_ until they finish or Close frees
 * them. Close stops the loop, and the destructor then releases the context and the loop.
 */
#include "platform/audio/pulse_client.h"

#include <chrono>
#include <thread>

namespace platform::audio {

namespace {

// The name the server lists this connection under.
const char* const kClientName = "Castora";
// Bounds how long Open waits for the context to leave its connecting states.
constexpr std::chrono::seconds kConnectTimeout{2};
// How long a new default may take to be reported (a server that keeps another one has
// its reasons: the wait ends there).
constexpr std::chrono::seconds kDefaultSettleTime{1};

}  // namespace

// Close runs first so that the loop thread has stopped before the context and loop go. A failed
// Open may still leave either of them allocated, so both are freed here whether or not the loop
// ran.
PulseClient::~PulseClient() {
  Close();
  if (context_ != nullptr) pa_context_unref(context_);
  if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

void PulseClient::Close() {
  // Does nothing if the loop was never started or is already closed. running_ becomes true only
  // once the loop thread is running.
  if (loop_ == nullptr || !running_) return;
  pa_threaded_mainloop_lock(loop_);
  if (context_ != nullptr) {
    // The callbacks are cleared under the loop lock, so disconnecting reports no state change or
    // event to this object.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
  }
  pa_threaded_mainloop_unlock(loop_);
  // The loop is stopped only after unlocking, as the threaded main loop requires.
  pa_threaded_mainloop_stop(loop_);
  running_ = false;
  // With the loop thread stopped, pending sink fetches can no longer complete, so they are freed
  // here.
  for (SinkFetch* fetch : fetches_) delete fetch;
  fetches_.clear();
}

AudioResult PulseClient::Open(PulseClientEvents* events) {
  // Stored before the loop starts, because callbacks may use it from then on.
  events_ = events;
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return AudioResult::kFailed;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
  if (context_ == nullptr) return AudioResult::kFailed;
  pa_context_set_state_callback(context_, &PulseClient::OnState, this);
  // PA_CONTEXT_NOAUTOSPAWN means no server is started when none is running: the call fails at once
  // and the result is kNoServer.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return AudioResult::kNoServer;
  }
  if (pa_threaded_mainloop_start(loop_) < 0) return AudioResult::kFailed;
  running_ = true;
  {
    std::unique_lock<std::mutex> lock(state_mutex_);
    // The wait ends at a settled state (READY, FAILED or TERMINATED) or after two seconds.
    // Anything but READY, including a timeout while still connecting, counts as no server.
    state_cv_.wait_for(lock, kConnectTimeout, [this] { return state_ != PA_CONTEXT_UNCONNECTED &&
                                                               state_ != PA_CONTEXT_CONNECTING &&
                                                               state_ != PA_CONTEXT_AUTHORIZING &&
                                                               state_ != PA_CONTEXT_SETTING_NAME; });
    if (state_ != PA_CONTEXT_READY) return AudioResult::kNoServer;
  }
  Locked lock(this);
  pa_context_set_subscribe_callback(context_, &PulseClient::OnEvent, this);
  // Subscribes to sink, server and sink-input changes, all of which OnEvent handles.
  Unref(pa_context_subscribe(
      context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER |
                                          PA_SUBSCRIPTION_MASK_SINK_INPUT),
      nullptr, nullptr));
  // These requests seed the handler with the current default sink and every existing sink;
  // OnSinkSeen passes true for these.
  Unref(pa_context_get_server_info(context_, &PulseClient::OnServerInfo, this));
  Unref(pa_context_get_sink_info_list(context_, &PulseClient::OnSinkSeen, this));
  return AudioResult::kOk;
}

std::string PulseClient::ServerAddress() {
  Locked lock(this);
  const char* server = pa_context_get_server(context_);
  return server != nullptr ? server : "";
}

bool PulseClient::Alive() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return state_ == PA_CONTEXT_READY;
}

AudioResult PulseClient::DefaultSinkName(std::string* name) {
  std::string value;
  AudioResult r = Ask<std::string>(
      [](pa_context* ctx, void* holder) { return pa_context_get_server_info(ctx, &OnPulseServerInfo, holder); },
      &value);
  if (r != AudioResult::kOk) return r;
  // A server with no default sink reports an empty name, which counts as no device.
  if (value.empty()) return AudioResult::kNoDevice;
  *name = value;
  return AudioResult::kOk;
}

AudioResult PulseClient::Sinks(const std::string& name, std::vector<SinkInfo>* sinks) {
  return Ask<std::vector<SinkInfo>>(
      [&](pa_context* ctx, void* holder) {
        // An empty name lists every sink; any other name asks for that one sink only.
        return name.empty() ? pa_context_get_sink_info_list(ctx, &OnPulseSinkInfo, holder)
                            : pa_context_get_sink_info_by_name(ctx, name.c_str(), &OnPulseSinkInfo, holder);
      },
      sinks);
}

AudioResult PulseClient::SinkAt(uint32_t index, std::vector<SinkInfo>* sinks) {
  // An invalid index is refused without asking the server.
  if (index == PA_INVALID_INDEX) return AudioResult::kFailed;
  return Ask<std::vector<SinkInfo>>(
      [&](pa_context* ctx, void* holder) { return pa_context_get_sink_info_by_index(ctx, index, &OnPulseSinkInfo, holder); },
      sinks);
}

AudioResult PulseClient::Streams(std::vector<StreamOnSink>* streams) {
  return Ask<std::vector<StreamOnSink>>(
      [](pa_context* ctx, void* holder) { return pa_context_get_sink_input_info_list(ctx, &OnPulseSinkInputInfo, holder); },
      streams);
}

AudioResult PulseClient::SetDefaultSink(const std::string& name) {
  AudioResult r = Call([&](pa_context* ctx, pa_context_success_cb_t done, void* holder) {
    return pa_context_set_default_sink(ctx, name.c_str(), done, holder);
  });
  if (r != AudioResult::kOk) return r;
  // PipeWire's PulseAudio server answers before its session manager has made the sink
  // the default, and reports the one before until then: what is read next (the
  // endpoint, a diversion's output) must not take that for the user's.
  const auto until = std::chrono::steady_clock::now() + kDefaultSettleTime;
  std::string now;
  // Polls every 10 ms for up to one second. It stops early once the default matches, or if the
  // read fails. The result of the set call is returned either way, so a server that keeps another
  // default still yields kOk.
  while (DefaultSinkName(&now) == AudioResult::kOk && now != name && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return r;
}

AudioResult PulseClient::SetSinkMute(const std::string& name, bool muted) {
  return Call([&](pa_context* ctx, pa_context_success_cb_t done, void* holder) {
    return pa_context_set_sink_mute_by_name(ctx, name.c_str(), muted ? 1 : 0, done, holder);
  });
}

AudioResult PulseClient::SetSinkMuteAt(uint32_t index, bool muted) {
  return Call([&](pa_context* ctx, pa_context_success_cb_t done, void* holder) {
    return pa_context_set_sink_mute_by_index(ctx, index, muted ? 1 : 0, done, holder);
  });
}

AudioResult PulseClient::SetSinkVolumeAt(uint32_t index, const pa_cvolume& volume) {
  return Call([&](pa_context* ctx, pa_context_success_cb_t done, void* holder) {
    return pa_context_set_sink_volume_by_index(ctx, index, &volume, done, holder);
  });
}

AudioResult PulseClient::SetSinkVolume(const std::string& name, const pa_cvolume& volume) {
  return Call([&](pa_context* ctx, pa_context_success_cb_t done, void* holder) {
    return pa_context_set_sink_volume_by_name(ctx, name.c_str(), &volume, done, holder);
  });
}

AudioResult PulseClient::SetFlatVolumeAt(uint32_t index, uint8_t channels, pa_volume_t level) {
  pa_cvolume flat;
  pa_cvolume_set(&flat, channels, level);
  return SetSinkVolumeAt(index, flat);
}

AudioResult PulseClient::SuspendSinkAt(uint32_t index, bool suspended) {
  return Call([&](pa_context* ctx, pa_context_success_cb_t done, void* holder) {
    return pa_context_suspend_sink_by_index(ctx, index, suspended ? 1 : 0, done, holder);
  });
}

AudioResult PulseClient::LoadModule(const std::string& name, const std::string& args, uint32_t* index) {
  return Ask<uint32_t>(
      [&](pa_context* ctx, void* holder) {
        return pa_context_load_module(ctx, name.c_str(), args.c_str(), &OnPulseModuleLoaded, holder);
      },
      index);
}

AudioResult PulseClient::UnloadModule(uint32_t index) {
  // Nothing was loaded at an invalid index, so unloading it counts as success.
  if (index == PA_INVALID_INDEX) return AudioResult::kOk;
  return Call([&](pa_context* ctx, pa_context_success_cb_t done, void* holder) {
    return pa_context_unload_module(ctx, index, done, holder);
  });
}

AudioResult PulseClient::MoveStream(uint32_t stream, uint32_t to) {
  if (to == PA_INVALID_INDEX) return AudioResult::kFailed;
  return Call([&](pa_context* ctx, pa_context_success_cb_t done, void* holder) {
    return pa_context_move_sink_input_by_index(ctx, stream, to, done, holder);
  });
}

void PulseClient::UnmuteSinkAtOnce(uint32_t index) {
  // Sends the request without waiting or asking for an answer; the operation reference is dropped
  // at once.
  Unref(pa_context_set_sink_mute_by_index(context_, index, 0, nullptr, nullptr));
}

void PulseClient::OnState(pa_context* c, void* userdata) {
  auto* self = static_cast<PulseClient*>(userdata);
  std::lock_guard<std::mutex> lock(self->state_mutex_);
  // Runs on the loop thread. The notify wakes the wait in Open, and Alive reads the same state
  // under the same mutex.
  self->state_ = pa_context_get_state(c);
  self->state_cv_.notify_all();
}

// Loop thread: a sink, a stream or the server changed; fetch what changed.
void PulseClient::OnEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* userdata) {
  auto* self = static_cast<PulseClient*>(userdata);
  const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const bool removed = (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    Unref(pa_context_get_server_info(c, &PulseClient::OnServerInfo, userdata));
  } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
    // Every sink event is passed on first. For a new or changed sink, its info is then fetched. If
    // the fetch cannot even be started, the sink is reported as gone.
    self->events_->OnSinkEvent(index, removed);
    if (!removed) {
      // Allocated per fetch and kept in fetches_, so that Close can free any fetch still pending.
      auto* fetch = new SinkFetch{self, index, false};
      pa_operation* op = pa_context_get_sink_info_by_index(c, index, &PulseClient::OnSinkFetched, fetch);
      if (op == nullptr) {
        delete fetch;
        self->events_->OnSinkGone(index);
      } else {
        self->fetches_.insert(fetch);
        Unref(op);
      }
    }
  } else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
    if (removed) {
      self->events_->OnStreamGone(index);
    } else if (self->events_->WantsStreams()) {
      // Stream details are fetched only when the handler asks for streams; removals are always
      // reported.
      Unref(pa_context_get_sink_input_info(c, index, &PulseClient::OnStreamFetched, userdata));
    }
  }
}

void PulseClient::OnServerInfo(pa_context*, const pa_server_info* i, void* userdata) {
  auto* self = static_cast<PulseClient*>(userdata);
  // A server without a default sink is not reported.
  if (i == nullptr || i->default_sink_name == nullptr) return;
  self->events_->OnDefaultSink(i->default_sink_name);
}

void PulseClient::OnSinkFetched(pa_context*, const pa_sink_info* i, int eol, void* userdata) {
  auto* fetch = static_cast<SinkFetch*>(userdata);
  PulseClient* self = fetch->client;
  // The callback runs once per sink found and then once with eol set. If the sink vanished between
  // the event and the query, no sink arrives before eol and it is reported as gone. The fetch is
  // freed at that final call.
  if (eol == 0 && i != nullptr) {
    fetch->found = true;
    self->events_->OnSink(FromPa(i), false);
    return;
  }
  if (!fetch->found) self->events_->OnSinkGone(fetch->index);
  self->fetches_.erase(fetch);
  delete fetch;
}

void PulseClient::OnSinkSeen(pa_context*, const pa_sink_info* i, int eol, void* userdata) {
  auto* self = static_cast<PulseClient*>(userdata);
  // The end-of-list call and nameless entries are skipped.
  if (eol != 0 || i == nullptr || i->name == nullptr) return;
  self->events_->OnSink(FromPa(i), true);
}

void PulseClient::OnStreamFetched(pa_context*, const pa_sink_input_info* i, int eol, void* userdata) {
  auto* self = static_cast<PulseClient*>(userdata);
  // A stream not attached to any sink is ignored.
  if (eol != 0 || i == nullptr || i->sink == PA_INVALID_INDEX) return;
  self->events_->OnStream(i->index, i->sink);
}

}  // namespace platform::audio

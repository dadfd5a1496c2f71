#include "platform/audio/pulse_connection.h"

#include "platform/audio/pulse_diversion.h"

namespace platform::audio {

PulseConnection::~PulseConnection() { client_.Close(); }

AudioResult PulseConnection::Open() { return client_.Open(this); }

AudioResult PulseConnection::DefaultSinkName(std::string* name) {
  AudioResult r = client_.DefaultSinkName(name);
  if (r != AudioResult::kOk) return r;
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  // Any stand-in: one that is taking over from another is made the default a moment
  // after it becomes ours.
  if (!guarded_.output.empty() && IsStandInName(*name)) *name = guarded_.output;
  return AudioResult::kOk;
}

bool PulseConnection::IsDiverted(const std::string& sink) {
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  return !guarded_.output.empty() && guarded_.output == sink;
}

bool PulseConnection::Diverting() {
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  return !guarded_.output.empty();
}

PulseConnection::Diversion PulseConnection::CurrentDiversion() {
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  return Diversion{guarded_.output, guarded_.output_index, guarded_.stand_in};
}

std::string PulseConnection::DivertedOutput(std::string* record_token) {
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  *record_token = guarded_.stand_in ? guarded_.stand_in->token() : std::string();
  return guarded_.output;
}

void PulseConnection::SetWantedOutput(const std::string& name) {
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  guarded_.wanted_output = name;
}

uint32_t PulseConnection::StandInIndex() {
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  return guarded_.stand_in ? guarded_.stand_in->index() : PA_INVALID_INDEX;
}

std::optional<float> PulseConnection::StandInBlockGain(uint32_t stand_in, std::chrono::steady_clock::time_point arrived) {
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  if (!guarded_.stand_in || guarded_.stand_in->index() != stand_in) return std::nullopt;
  return BlockGain(guarded_.levels.changes(), arrived);
}

bool PulseConnection::DivertedMonitor(const std::string& sink, std::string* monitor, uint32_t* stand_in) {
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  if (guarded_.output.empty() || guarded_.output != sink || !guarded_.stand_in) return false;
  *monitor = guarded_.stand_in->name() + ".monitor";
  *stand_in = guarded_.stand_in->index();
  return true;
}

void PulseConnection::ReaderConnected(uint32_t stand_in) {
  // Under the diversion's lock: the stand-in stays loaded meanwhile.
  std::lock_guard<std::mutex> op(divert_op_mutex_);
  const Diversion now = CurrentDiversion();
  if (now.stand_in && now.stand_in->index() == stand_in) now.stand_in->CatchUpWithReader();
}

AudioResult PulseConnection::DefaultSink(SinkInfo* sink) {
  std::string name;
  AudioResult r = DefaultSinkName(&name);
  if (r != AudioResult::kOk) return r;
  std::vector<SinkInfo> sinks;
  r = client_.Sinks(name, &sinks);
  if (r != AudioResult::kOk) return r;
  if (sinks.empty()) return AudioResult::kNoDevice;
  *sink = sinks.front();
  return AudioResult::kOk;
}

AudioResult PulseConnection::SetDefaultEndpoint(const std::string& name) {
  std::lock_guard<std::mutex> op(divert_op_mutex_);
  if (IsStandInName(name)) return AudioResult::kFailed;
  if (!Diverting()) return client_.SetDefaultSink(name);
  {
    // The user's own pick.
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    guarded_.wanted_output.clear();
  }
  std::vector<SinkInfo> sinks;
  AudioResult r = client_.Sinks(name, &sinks);
  if (r != AudioResult::kOk) return r;
  if (sinks.empty()) return AudioResult::kFailed;
  return RetargetLocked(sinks.front());
}

void PulseConnection::SetHeld(bool held) {
  std::lock_guard<std::mutex> op(divert_op_mutex_);
  held_ = held;
  if (held) return;
  const Diversion now = CurrentDiversion();
  if (now.output.empty()) return;
  // Muted before its streams come back, so that nothing sounds in between.
  client_.SetSinkMute(now.output, true);
  UndivertLocked();
}

AudioResult PulseConnection::Mute(const SinkInfo& sink) {
  std::lock_guard<std::mutex> op(divert_op_mutex_);
  if (held_) return DivertLocked(sink);
  return client_.SetSinkMute(sink.name, true);
}

AudioResult PulseConnection::Unmute(const SinkInfo& sink) {
  std::lock_guard<std::mutex> op(divert_op_mutex_);
  // A diversion is always the endpoint's own (it follows the default). Ending it gives
  // the output back its own mute, as the user left it: an output picked while diverted
  // that was muted stays muted.
  if (Diverting()) return UndivertLocked();
  if (!sink.muted) return AudioResult::kOk;
  return client_.SetSinkMute(sink.name, false);
}

AudioResult PulseConnection::Undivert() {
  std::lock_guard<std::mutex> op(divert_op_mutex_);
  return UndivertLocked();
}

AudioResult PulseConnection::DivertLocked(const SinkInfo& sink) {
  const Diversion before = CurrentDiversion();
  if (before.output == sink.name) return AudioResult::kOk;
  // One stand-in for the whole share.
  if (!before.output.empty()) return RetargetLocked(sink);
  std::shared_ptr<const PulseStandIn> stand_in;
  AudioResult r = PulseStandIn::Load(client_, sink, &stand_in);
  if (r != AudioResult::kOk) return r;
  const pa_volume_t level = pa_cvolume_max(&sink.volume);
  {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    guarded_.output = sink.name;
    guarded_.output_index = sink.index;
    guarded_.output_volume = VolumeScalar(sink.volume);
    guarded_.stand_in = stand_in;
    guarded_.synced_volume = level;
    guarded_.levels = StandInLevels(level);
  }
  // Moved while the output is still the default, the streams stay on the stand-in when
  // the default changes later; streams that start meanwhile land on the new default and
  // are caught from there.
  CatchStreamsLocked(false);
  r = client_.SetDefaultSink(stand_in->name());
  if (r != AudioResult::kOk) {
    UndivertLocked();
    return r;
  }
  notifier_->Post(PulseEvent{true, sink.name, true, VolumeScalar(sink.volume)});
  // The loopback now records the stand-in's monitor.
  PostEndpointChanged();
  {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    if (!guarded_.wanted_output.empty()) PostWhileAlive(&PulseConnection::FollowDefault);
  }
  return AudioResult::kOk;
}

AudioResult PulseConnection::RetargetLocked(const SinkInfo& sink) {
  const Diversion before = CurrentDiversion();
  // The record first: a run that ends from here on gives the default to this output.
  if (sink.name != before.output) before.stand_in->StandFor(sink.name);
  const pa_volume_t level = pa_cvolume_max(&sink.volume);
  {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    guarded_.output = sink.name;
    guarded_.output_index = sink.index;
    guarded_.output_volume = VolumeScalar(sink.volume);
    guarded_.synced_volume = level;
  }
  // The desk shows, and its keys step from, the new output's volume (its samples get
  // the gain of that level as the server tells of it).
  client_.SetFlatVolumeAt(before.stand_in->index(), before.stand_in->channels(), level);
  AudioResult r = client_.SetDefaultSink(before.stand_in->name());
  ReturnCaughtStreamsLocked(sink.name);
  CatchStreamsLocked(true);
  notifier_->Post(PulseEvent{true, sink.name, true, VolumeScalar(sink.volume)});
  PostEndpointChanged();
  return r;
}

void PulseConnection::SyncVolume() {
  std::lock_guard<std::mutex> op(divert_op_mutex_);
  const Diversion now = CurrentDiversion();
  if (now.output.empty()) return;
  // A key pressed while this runs is compared by the loop thread with the level stored
  // before it is set; one that comes between the read and the store is seen by the
  // next round, which reads both again. Bounded: a desk that keeps changing both gets
  // a task for each change anyway.
  for (int round = 0; round < 4; ++round) {
    std::vector<SinkInfo> stand_in;
    std::vector<SinkInfo> output;
    if (client_.SinkAt(now.stand_in->index(), &stand_in) != AudioResult::kOk || stand_in.empty() ||
        client_.SinkAt(now.output_index, &output) != AudioResult::kOk || output.empty()) {
      return;
    }
    const pa_volume_t key = pa_cvolume_max(&stand_in.front().volume);
    const pa_volume_t own = pa_cvolume_max(&output.front().volume);
    pa_volume_t synced;
    {
      std::lock_guard<std::mutex> lock(guarded_mutex_);
      synced = guarded_.synced_volume;
    }
    const VolumeSync sync = DecideVolumeSync(key, own, synced);
    if (sync == VolumeSync::kNone && key != own) return;
    const pa_volume_t level = sync == VolumeSync::kOutputToStandIn ? own : key;
    {
      std::lock_guard<std::mutex> lock(guarded_mutex_);
      guarded_.synced_volume = level;
    }
    if (sync == VolumeSync::kNone) return;
    if (sync == VolumeSync::kStandInToOutput) {
      // The output's channels scaled together, so that its balance stays.
      pa_cvolume volume = output.front().volume;
      pa_cvolume_scale(&volume, key);
      client_.SetSinkVolumeAt(now.output_index, volume);
    } else {
      client_.SetFlatVolumeAt(now.stand_in->index(), now.stand_in->channels(), own);
    }
  }
}

AudioResult PulseConnection::UndivertLocked() {
  const Diversion now = CurrentDiversion();
  const std::string& sink = now.output;
  if (sink.empty()) return AudioResult::kOk;
  // The stand-in's streams as they are before the default goes back, which moves those
  // that follow it.
  std::vector<StreamOnSink> streams;
  if (client_.Streams(&streams) != AudioResult::kOk) streams.clear();
  std::string real;
  if (client_.DefaultSinkName(&real) == AudioResult::kOk && IsStandInName(real)) client_.SetDefaultSink(sink);
  // Each goes to the output (moved to the default, it follows the default again), or
  // one caught from the output it was played on by name back there while it is plugged in.
  std::map<uint32_t, std::string> origin;
  {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    origin.swap(guarded_.stream_origin);
  }
  std::vector<SinkInfo> outputs;
  if (!streams.empty() && client_.Sinks(std::string(), &outputs) == AudioResult::kOk) {
    for (const StreamOnSink& move : StreamsBack(streams, now.stand_in->index(), origin, outputs, now.output_index)) {
      client_.MoveStream(move.first, move.second);
    }
  }
  // Unloading moves whatever is left on the null sink to the default.
  AudioResult r = now.stand_in->Unload();
  {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    guarded_ = Guarded();
  }
  std::vector<SinkInfo> restored;
  if (client_.Sinks(sink, &restored) == AudioResult::kOk && !restored.empty()) {
    notifier_->Post(PulseEvent{true, sink, restored.front().muted, VolumeScalar(restored.front().volume)});
  }
  PostEndpointChanged();
  return r;
}

void PulseConnection::FollowDefault() {
  std::lock_guard<std::mutex> op(divert_op_mutex_);
  const Diversion now = CurrentDiversion();
  if (now.output.empty()) return;
  std::string real;
  std::vector<SinkInfo> sinks;
  if (client_.DefaultSinkName(&real) != AudioResult::kOk || client_.Sinks(std::string(), &sinks) != AudioResult::kOk) {
    return;
  }
  std::string wanted;
  {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    wanted = guarded_.wanted_output;
  }
  const FollowDecision decision = DecideFollow(sinks, real, wanted, now.output_index);
  if (decision.wanted_came) {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    guarded_.wanted_output.clear();
  }
  if (decision.to != nullptr) RetargetLocked(*decision.to);
}

void PulseConnection::PostWhileAlive(void (PulseConnection::*task)()) {
  std::weak_ptr<PulseConnection> weak = weak_from_this();
  notifier_->PostTask([weak, task] {
    if (auto self = weak.lock()) {
      if (self->Alive()) ((*self).*task)();
    }
  });
}

void PulseConnection::CatchStreamsLocked(bool remember) {
  const Diversion now = CurrentDiversion();
  if (now.output.empty() || !now.stand_in) return;
  std::vector<StreamOnSink> streams;
  if (client_.Streams(&streams) != AudioResult::kOk) return;
  // Only the user's output is muted: streams of other outputs play on there.
  for (uint32_t stream : StreamsToCatch(streams, now.output_index)) {
    if (remember) {
      std::lock_guard<std::mutex> lock(guarded_mutex_);
      guarded_.stream_origin[stream] = now.output;
    }
    client_.MoveStream(stream, now.stand_in->index());
  }
}

void PulseConnection::ReturnCaughtStreamsLocked(const std::string& output) {
  const Diversion now = CurrentDiversion();
  std::map<uint32_t, std::string> elsewhere;
  {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    for (auto it = guarded_.stream_origin.begin(); it != guarded_.stream_origin.end();) {
      if (it->second == output) {
        ++it;
        continue;
      }
      elsewhere.insert(*it);
      it = guarded_.stream_origin.erase(it);
    }
  }
  if (elsewhere.empty()) return;
  std::vector<SinkInfo> sinks;
  std::vector<StreamOnSink> streams;
  if (client_.Sinks(std::string(), &sinks) != AudioResult::kOk || client_.Streams(&streams) != AudioResult::kOk) {
    return;
  }
  // Only from the stand-in: one the user has moved on meanwhile stays where it is.
  for (const StreamOnSink& move : StreamsBack(streams, now.stand_in->index(), elsewhere, sinks, PA_INVALID_INDEX)) {
    client_.MoveStream(move.first, move.second);
  }
}

void PulseConnection::CatchStreams() {
  std::lock_guard<std::mutex> op(divert_op_mutex_);
  CatchStreamsLocked(true);
}

void PulseConnection::PostEndpointChanged() { notifier_->Post(PulseEvent{false, std::string(), false, 1.0f}); }

AudioResult PulseConnection::RemoveLeftoverStandIns() {
  std::lock_guard<std::mutex> op(divert_op_mutex_);
  const Diversion now = CurrentDiversion();
  return platform::audio::RemoveLeftoverStandIns(client_, now.stand_in.get());
}

void PulseConnection::OnStreamGone(uint32_t index) {
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  guarded_.stream_origin.erase(index);
}

void PulseConnection::OnSinkEvent(uint32_t index, bool removed) {
  if (!removed) {
    // Perhaps the stand-in's level: its blocks from about now on wait for it.
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    if (guarded_.stand_in && index == guarded_.stand_in->index()) guarded_.levels.Told(std::chrono::steady_clock::now());
    return;
  }
  loop_thread_only_.last_volume.erase(index);
  // Perhaps the diverted output was unplugged.
  if (Diverting()) PostWhileAlive(&PulseConnection::FollowDefault);
}

void PulseConnection::OnDefaultSink(const std::string& server_default) {
  std::string name = server_default;
  {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    if (!guarded_.output.empty()) {
      if (!IsStandInName(name)) {
        // The user picked another output while diverted: the diversion moves to it,
        // and then it is the endpoint.
        PostWhileAlive(&PulseConnection::FollowDefault);
        return;
      }
      name = guarded_.output;
    }
  }
  LoopThreadOnly& loop = loop_thread_only_;
  if (loop.have_default && name == loop.default_sink) return;
  const bool first = !loop.have_default;
  loop.have_default = true;
  loop.default_sink = name;
  if (!first) PostEndpointChanged();
}

void PulseConnection::OnSinkGone(uint32_t index) {
  std::lock_guard<std::mutex> lock(guarded_mutex_);
  if (guarded_.stand_in && index == guarded_.stand_in->index()) guarded_.levels.NothingChanged();
}

void PulseConnection::OnSink(const SinkInfo& sink, bool initial) {
  // Sinks report many kinds of change; only mute and volume are passed on.
  const std::pair<bool, float> now(sink.muted, VolumeScalar(sink.volume));
  auto& last_volume = loop_thread_only_.last_volume;
  auto it = last_volume.find(sink.index);
  const bool first = it == last_volume.end();
  const std::pair<bool, float> before = first ? now : it->second;
  last_volume[sink.index] = now;
  if (initial) return;
  std::string diverted;
  float diverted_volume;
  bool stand_in;
  bool out_of_sync;
  {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    diverted = guarded_.output;
    stand_in = guarded_.stand_in && sink.index == guarded_.stand_in->index();
    if (stand_in) guarded_.levels.Fetched(pa_cvolume_max(&sink.volume), std::chrono::steady_clock::now());
    const bool output = !diverted.empty() && sink.index == guarded_.output_index;
    if (output) guarded_.output_volume = now.second;
    diverted_volume = guarded_.output_volume;
    out_of_sync = (stand_in || output) && pa_cvolume_max(&sink.volume) != guarded_.synced_volume;
  }
  // A volume key on the stand-in goes to the output, a change of the output to the
  // stand-in (pulse_diversion.h).
  if (out_of_sync) PostWhileAlive(&PulseConnection::SyncVolume);
  if (stand_in) {
    if (diverted.empty()) return;
    // The stand-in is the server's default, so a desk's mute key mutes it; muted it
    // would silence the capture. It is unmuted at once, and the key counts as a touch
    // of the output's control, which reads as muted all along.
    if (now.first) client_.UnmuteSinkAtOnce(sink.index);
    if (!first && (now.first || now.second != before.second)) {
      notifier_->Post(PulseEvent{true, diverted, true, diverted_volume});
    }
    return;
  }
  // Another stand-in: one left by an earlier run.
  if (IsStandInName(sink.name)) return;
  if (first) {
    // A new output; perhaps the first one again after the diverted one went away.
    if (!diverted.empty()) PostWhileAlive(&PulseConnection::FollowDefault);
    return;
  }
  if (now == before) return;
  notifier_->Post(PulseEvent{true, sink.name, now.first || sink.name == diverted, now.second});
}

void PulseConnection::OnStream(uint32_t, uint32_t sink) {
  {
    std::lock_guard<std::mutex> lock(guarded_mutex_);
    // Only a stream on the user's output is caught.
    if (guarded_.output.empty() || sink != guarded_.output_index) return;
  }
  PostWhileAlive(&PulseConnection::CatchStreams);
}

}  // namespace platform::audio

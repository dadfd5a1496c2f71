#include "platform/audio/pulse_stand_in.h"

#include <vector>

#include "platform/audio/pulse_diversion.h"

namespace platform::audio {

AudioResult PulseStandIn::Load(PulseClient& client, const SinkInfo& output,
                               std::shared_ptr<const PulseStandIn>* loaded) {
  const std::string token = DiversionRecord::NewToken();
  const std::string server = client.ServerAddress();
  DiversionRecord::Write(token, output.name, server);
  std::string properties = "device.description=Castora-muted-output";
  // Sink names are plain (letters, digits and a few marks), so a double-quoted value
  // inside the single-quoted argument needs no escaping; a name that would (none the
  // server accepts) is left out, and a later recovery reads the record alone.
  if (output.name.find_first_of("'\"\\ ") == std::string::npos) {
    properties += std::string(" ") + kDivertedFromProperty + "=\"" + output.name + "\"";
  }
  properties += std::string(" ") + kDivertedRecordProperty + "=\"" + token + "\"";
  const std::string args = std::string("sink_name=") + kMutedSinkName + " rate=" + std::to_string(output.spec.rate) +
                           " channels=" + std::to_string(output.spec.channels) + " format=float32le sink_properties='" +
                           properties + "'";
  uint32_t module = PA_INVALID_INDEX;
  AudioResult r = client.LoadModule("module-null-sink", args, &module);
  if (r != AudioResult::kOk) {
    DiversionRecord::Remove(token);
    return r;
  }
  // Found by its module: a server may number the name, or not, while another sink has it.
  std::vector<SinkInfo> sinks;
  r = client.Sinks(std::string(), &sinks);
  const SinkInfo* sink = nullptr;
  for (const SinkInfo& s : sinks) {
    if (s.owner_module == module) sink = &s;
  }
  if (r == AudioResult::kOk && sink == nullptr) r = AudioResult::kFailed;
  if (r != AudioResult::kOk) {
    client.UnloadModule(module);
    DiversionRecord::Remove(token);
    return r;
  }
  // A server that restores a sink's state by its name may give the stand-in the mute
  // or volume of an earlier one; it reads as the output.
  client.SetSinkMuteAt(sink->index, false);
  client.SetFlatVolumeAt(sink->index, sink->spec.channels, pa_cvolume_max(&output.volume));
  loaded->reset(new PulseStandIn(client, module, sink->index, sink->name, sink->spec.channels, token, server));
  return AudioResult::kOk;
}

void PulseStandIn::StandFor(const std::string& output) const { DiversionRecord::Write(token_, output, server_); }

AudioResult PulseStandIn::Unload() const {
  AudioResult r = client_.UnloadModule(module_);
  DiversionRecord::Remove(token_);
  return r;
}

void PulseStandIn::CatchUpWithReader() const {
  // Further ahead than any reader asks for: a block under way from before it had one.
  constexpr pa_usec_t kAheadOfItsLatency = 200 * PA_USEC_PER_MSEC;
  std::vector<SinkInfo> now;
  if (client_.SinkAt(index_, &now) != AudioResult::kOk || now.empty()) return;
  if (now.front().latency <= now.front().configured_latency + kAheadOfItsLatency) return;
  client_.SuspendSinkAt(index_, true);
  client_.SuspendSinkAt(index_, false);
}

AudioResult RemoveLeftoverStandIns(PulseClient& client, const PulseStandIn* ours) {
  std::vector<SinkInfo> sinks;
  AudioResult r = client.Sinks(std::string(), &sinks);
  if (r != AudioResult::kOk) return r;
  for (const SinkInfo& left : sinks) {
    if (!IsStandIn(left) || (ours != nullptr && left.owner_module == ours->module())) continue;
    // The output it stood in for last, by its record, else the one it was loaded for.
    std::string recorded;
    const bool has_record = DiversionRecord::Read(left.diverted_record, &recorded);
    const SinkInfo* output = nullptr;
    for (const std::string& name : {has_record ? recorded : std::string(), left.diverted_from}) {
      for (const SinkInfo& s : sinks) {
        if (output == nullptr && !name.empty() && !IsStandIn(s) && s.name == name) output = &s;
      }
    }
    if (output != nullptr) {
      std::string now;
      if (client.DefaultSinkName(&now) == AudioResult::kOk && now == left.name) client.SetDefaultSink(output->name);
      std::vector<StreamOnSink> streams;
      if (client.Streams(&streams) == AudioResult::kOk) {
        for (const StreamOnSink& stream : streams) {
          if (stream.second == left.index) client.MoveStream(stream.first, output->index);
        }
      }
    }
    AudioResult u = client.UnloadModule(left.owner_module);
    if (u != AudioResult::kOk) r = u;
    DiversionRecord::Remove(left.diverted_record);
  }
  // The records whose stand-in is gone, read once the leftovers are, the newest last.
  if (client.Sinks(std::string(), &sinks) != AudioResult::kOk) return AudioResult::kFailed;
  for (const std::string& token : DiversionRecord::Tokens(client.ServerAddress())) {
    bool carried = ours != nullptr && token == ours->token();
    for (const SinkInfo& s : sinks) carried = carried || s.diverted_record == token;
    if (carried) continue;
    std::string recorded;
    std::string now;
    if (DiversionRecord::Read(token, &recorded) && client.DefaultSinkName(&now) == AudioResult::kOk &&
        now != recorded) {
      for (const SinkInfo& s : sinks) {
        if (!IsStandIn(s) && s.name == recorded) client.SetDefaultSink(recorded);
      }
    }
    DiversionRecord::Remove(token);
  }
  return r;
}

}  // namespace platform::audio

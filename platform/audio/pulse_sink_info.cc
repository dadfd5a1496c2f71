#include "platform/audio/pulse_sink_info.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform::audio {

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char matters because std::tolower is undefined for negative values other
  // than EOF, and bytes above 127 are negative where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The hardware an endpoint is connected to, in the "vid_xxxx&pid_xxxx" form of USB
// instance ids, so that the same device list matches on every platform.
std::string ConnectedId(const pa_sink_info* i) {
  const char* bus = pa_proplist_gets(i->proplist, PA_PROP_DEVICE_BUS);
  const char* vendor = pa_proplist_gets(i->proplist, PA_PROP_DEVICE_VENDOR_ID);
  const char* product = pa_proplist_gets(i->proplist, PA_PROP_DEVICE_PRODUCT_ID);
  // USB vendor and product ids are lowercased, so bus "usb", vendor "046D" and product "0A44" give
  // "usb#vid_046d&pid_0a44" whatever case the server used. Without all three, the bus path is
  // used, then the sink name, then an empty string.
  if (bus != nullptr && std::strcmp(bus, "usb") == 0 && vendor != nullptr && product != nullptr) {
    return "usb#vid_" + Lower(vendor) + "&pid_" + Lower(product);
  }
  const char* path = pa_proplist_gets(i->proplist, PA_PROP_DEVICE_BUS_PATH);
  if (path != nullptr) return path;
  return i->name != nullptr ? i->name : "";
}

}  // namespace

float VolumeScalar(const pa_cvolume& v) {
  // pa_cvolume_max picks the loudest channel, and dividing by PA_VOLUME_NORM makes the norm 1. A
  // volume whose loudest channel is PA_VOLUME_NORM / 2 gives 0.5.
  return static_cast<float>(pa_cvolume_max(&v)) / static_cast<float>(PA_VOLUME_NORM);
}

SinkInfo FromPa(const pa_sink_info* i) {
  SinkInfo s;
  s.index = i->index;
  s.name = i->name != nullptr ? i->name : "";
  s.monitor = i->monitor_source_name != nullptr ? i->monitor_source_name : "";
  s.connected = ConnectedId(i);
  s.spec = i->sample_spec;
  s.volume = i->volume;
  s.muted = i->mute != 0;
  s.hw_volume = (i->flags & PA_SINK_HW_VOLUME_CTRL) != 0;
  s.owner_module = i->owner_module;
  s.latency = i->latency;
  s.configured_latency = i->configured_latency;
  // An absent property leaves the field empty, and IsStandIn relies on that emptiness.
  const char* diverted_from = pa_proplist_gets(i->proplist, kDivertedFromProperty);
  if (diverted_from != nullptr) s.diverted_from = diverted_from;
  const char* diverted_record = pa_proplist_gets(i->proplist, kDivertedRecordProperty);
  if (diverted_record != nullptr) s.diverted_record = diverted_record;
  return s;
}

bool IsStandInName(const std::string& name) {
  // The name must equal kMutedSinkName exactly, or start with kMutedSinkName followed by a dot.
  // kMutedSinkName + ".2" matches; a name that only begins with kMutedSinkName, with no dot after
  // it, does not.
  const std::string prefix = std::string(kMutedSinkName) + ".";
  return name == kMutedSinkName || name.compare(0, prefix.size(), prefix) == 0;
}

bool IsStandIn(const SinkInfo& sink) {
  return IsStandInName(sink.name) && (!sink.diverted_from.empty() || !sink.diverted_record.empty());
}

pa_channel_map WaveLayout(uint32_t channels) {
  // Each row is indexed by channel count and lists the positions for that count. Row 0 is empty.
  static const pa_channel_position_t k[9][8] = {
      {},
      {PA_CHANNEL_POSITION_MONO},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_REAR_LEFT,
       PA_CHANNEL_POSITION_REAR_RIGHT},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
       PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
       PA_CHANNEL_POSITION_LFE, PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
       PA_CHANNEL_POSITION_LFE, PA_CHANNEL_POSITION_REAR_CENTER, PA_CHANNEL_POSITION_SIDE_LEFT,
       PA_CHANNEL_POSITION_SIDE_RIGHT},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
       PA_CHANNEL_POSITION_LFE, PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT,
       PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT},
  };
  pa_channel_map map;
  pa_channel_map_init(&map);
  map.channels = static_cast<uint8_t>(channels);
  // Copies the first `channels` entries of row `channels`. For 6 that gives front left, front
  // right, front center, LFE, rear left and rear right.
  for (uint32_t c = 0; c < channels; ++c) map.map[c] = k[channels][c];
  return map;
}

}  // namespace platform::audio

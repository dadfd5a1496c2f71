// Plays the receiver on the audio command link: the input is a list of commands (see
// command_stream.h) sent to a command session that, depending on the first byte, has a
// sender (of a source that stays silent) and has asked for a start and waits for the
// answer. Every body is read by the session: the
// start answer, the receiver's start and stop, the stop answer and the unknown ones.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "crcp/config.h"
#include "fuzz/command_stream.h"
#include "fuzz/loopback_peer.h"
#include "services/audio/audio_sender.h"
#include "services/audio/client_command_session.h"
#include "services/audio/client_listener.h"
#include "services/audio/packet_type.h"
#include "services/audio/source/i_audio_source.h"
#include "services/media_link/video_packet.h"
#include "utils/logger.h"

namespace {

using namespace crcp::audio;

// Every input ends with a receiver stop, the one command the session answers whatever
// its status: once the client has answered every receiver stop of the input, the
// session has handled every packet (one worker, in order). So a share the input brought
// up ends by that stop, not by the session's destruction.
constexpr auto kWait = std::chrono::seconds(2);

// Takes the whole packets off the front of `bytes` and counts those of command `id`.
size_t TakeCommands(std::vector<uint8_t>* bytes, uint16_t id) {
  size_t count = 0;
  size_t at = 0;
  crcp::video::VideoPacket header;
  while (crcp::video::ParseVideoPacketHeader(bytes->data() + at, bytes->size() - at, &header) &&
         bytes->size() - at - crcp::video::kVideoPacketHeaderSize >= header.length) {
    if ((header.type & 0xFFFF) == id) ++count;
    at += crcp::video::kVideoPacketHeaderSize + header.length;
  }
  bytes->erase(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(at));
  return count;
}

// Reads what the client sends until `count` packets of command `id` have come, the link
// ends or the wait is over.
void AwaitCommands(int socket, uint16_t id, size_t count) {
  const auto until = std::chrono::steady_clock::now() + kWait;
  std::vector<uint8_t> pending;
  while (count > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd wait{socket, POLLIN, 0};
    if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) != 1) return;
    uint8_t buffer[4096];
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.insert(pending.end(), buffer, buffer + n);
    count -= std::min(count, TakeCommands(&pending, id));
  }
}

// Never delivers a packet: the sender's loops start and stop, nothing is sent.
class SilentSource : public audiosource::IAudioSource {
 public:
  void Start() override {}
  void Stop() override {}
  void SetSink(Sink) override {}
  uint32_t GetSampleRate() override { return 48000; }
  uint32_t GetChannelCount() override { return 2; }
  uint32_t GetFrameCountPerPacket() override { return 1920; }
  void SetMuteLocalOutput(bool) override {}
};

class Listener : public ClientListener {
 public:
  void OnError(int) override {}
  void OnPlay() override {}
  void OnTeardown() override {}
};

}  // namespace

// The session logs every rejected body; the fuzzer would only fill log files.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zorvax::utils::logger::GetLogger("ZORVAX")->set_level(spdlog::level::off);
  crcp::Config::Instance().SetBindAddress("127.0.0.1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  auto stream = fuzz::FrameCommands(data + 1, size - 1,
                                    {kStartResponse, kStopResponse, kReceiverStart, kReceiverStop});
  const auto mark = crcp::video::SerializeVideoPacket(kReceiverStop, 0, nullptr, 0);
  stream.insert(stream.end(), mark.begin(), mark.end());
  std::vector<uint8_t> framed = stream;
  const size_t stops = TakeCommands(&framed, kReceiverStop);

  auto listener = std::make_shared<Listener>();
  {
    ClientCommandSession session;
    session.SetListener(listener);
    session.SetCodec("OPUS");
    session.SetAudioFormat(48000, 2, 960);
    session.SetSendCount(data[0] & 3);
    if (data[0] & 8) {
      auto sender = std::make_shared<AudioSender>(std::make_shared<SilentSource>());
      sender->Connect({9, fuzz::LoopbackPeer::kAddress});  // discard port; nothing is sent
      session.SetSender(sender);
    }
    auto& peer = fuzz::LoopbackPeer::Instance();
    if (session.Connect(fuzz::LoopbackPeer::kAddress, peer.Port()) != 0) std::abort();
    const int socket = peer.Accept();
    if (data[0] & 4) session.SetupMirrorStart(data[0] >> 4);
    fuzz::LoopbackPeer::Write(socket, stream.data(), stream.size());
    AwaitCommands(socket, kReceiverStopResponse, stops);
    fuzz::LoopbackPeer::Reset(socket);
  }
  return 0;
}

/*
 * Starts and drives sound servers for the audio tests. PulseTestServer reuses a server that
 * PULSE_SERVER names and that answers, or it launches a private pulseaudio or a PipeWire stack
 * (session bus, core, session manager, PulseAudio server). A private server runs in a temporary
 * folder, with an environment stripped of the user's session, and PULSE_SERVER is pointed at its
 * socket. Child pids are kept in pids_ in start order, so Stop ends them newest first and a
 * restart can keep the bus. TonePlayer plays a tone or near-silence on its own thread, RecordPeak
 * measures a source, and the User* helpers act on the server as another client would, each through
 * a ServerSession that runs a plain main loop until its answers come or five seconds pass.
 */
#include "tests/platform/audio/pulse_test_server.h"

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/audio/pulse_audio_system.h"
#include "platform/audio/pulse_sink_info.h"

// The process's own environment, copied by PrivateEnvironment; declared here because the standard
// headers need not declare it.
extern char** environ;

namespace {

// Asked as another program would: a PulseAudioSystem's first connection removes the
// stand-in of a share that runs on across a restart of the server.
bool Answers() { return !QueryServer().default_sink.empty(); }

bool InPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string all = path;
  size_t at = 0;
  // Walks each PATH entry split at ':'. An empty entry yields the candidate "/program", and the
  // loop ends once at passes the string's end (size + 1 after the last entry).
  while (at <= all.size()) {
    size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    std::string candidate = all.substr(at, end - at) + "/" + program;
    // X_OK: the candidate must be executable by this process, not merely present.
    if (access(candidate.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// This process's environment without the variables that point a sound server or its
// clients at the user's own session, then `own`.
std::vector<std::string> PrivateEnvironment(const std::vector<std::string>& own) {
  // These match as prefixes: "XDG_" drops every XDG variable, while HOME= and the bus address drop
  // only those names. Callers add their own HOME and folders back through own.
  static const char* const kDropped[] = {"HOME=", "XDG_", "PULSE_", "PIPEWIRE_", "DBUS_SESSION_BUS_ADDRESS="};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool dropped = false;
    for (const char* prefix : kDropped) dropped = dropped || std::strncmp(*e, prefix, std::strlen(prefix)) == 0;
    if (!dropped) env.emplace_back(*e);
  }
  // Each variable the callers here pass falls under a dropped prefix, so none of them appears
  // twice.
  env.insert(env.end(), own.begin(), own.end());
  return env;
}

// Starts a program with its output appended to `log` (or dropped) and SIGTERM sent
// to it when the calling thread ends, so that a test killed at its time-out leaves no
// server behind. -1 when it cannot be started.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& log) {
  // argv and envp point into the by-value args and env, which stay alive in this frame through
  // fork and exec. Both lists end with the null that execvpe expects.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // O_CLOEXEC keeps these descriptors out of other children, and dup2 below gives this child
  // copies without the flag on 0, 1 and 2. O_APPEND makes a restart add to the same log, and mode
  // 0600 applies only when the log is created.
  const int out = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) {
    if (out >= 0) close(out);
    if (in >= 0) close(in);
    return -1;
  }
  // Taken before fork so the child can tell whether its parent ended before the death signal was
  // armed.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on: the test process has threads.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, no signal will ever come, so the child exits
    // instead of running on.
    if (getppid() != parent) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // On success execvpe does not return; 127 is the exit status a shell gives a command it could
    // not run.
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent keeps no copies of the descriptors. A failed fork (pid -1) also reaches here and is
  // returned as -1.
  close(out);
  close(in);
  return pid;
}

// Ends a process started by Spawn: SIGTERM, then SIGKILL after two seconds.
void End(pid_t pid) {
  // Reaps with WNOHANG every 20 ms. The final blocking waitpid after SIGKILL also reaps, so no
  // zombie remains either way.
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Reaps the child when it has ended, so a caller that sees true must not wait on that pid again;
// the callers drop it from pids_ for that reason.
bool Exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

bool WriteFile(const std::string& path, const std::string& text) {
  std::error_code error;
  // Parent folders are made first with errors ignored; any failure shows as the file not opening,
  // which the flush result reports.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::ofstream file(path);
  file << text;
  return static_cast<bool>(file.flush());
}

// The last lines a program logged, for a message.
std::string Tail(const std::string& log) {
  // Keeps only the last non-empty line. A missing or empty log yields an empty string, so the
  // message ends with no detail.
  std::ifstream file(log);
  std::string line, last;
  while (std::getline(file, line)) {
    if (!line.empty()) last = line;
  }
  return last.empty() ? std::string() : ": " + last;
}

// 44100 Hz stereo 16-bit: the format the live loopback test expects the default output's stream to
// report.
constexpr char kSpeakerSink[] = "module-null-sink sink_name=castora_speaker rate=44100 channels=2 format=s16le";
// A second output in another format, whose bus, vendor and product properties the endpoint test
// reads back as its connected device id.
constexpr char kUsbSink[] =
    "module-null-sink sink_name=castora_usb rate=48000 channels=2 format=float32le "
    "sink_properties='device.bus=usb device.vendor.id=2e5a device.product.id=0b57'";

// Declared ahead because StartPipeWireServer loads the null sinks through it; the definition comes
// further down.
bool LoadModule(const std::string& line);

}  // namespace

PulseTestServer::~PulseTestServer() {
  // Ends every child, the bus included.
  Stop(false);
  // A folder of our own means PULSE_SERVER was ours too (or not set).
  if (dir_.empty()) return;
  unsetenv("PULSE_SERVER");
  std::error_code error;
  // Errors are ignored, so a folder that is already gone, or only partly removable, does not fail
  // the teardown.
  std::filesystem::remove_all(dir_, error);
}

void PulseTestServer::Stop(bool keep_bus) {
  // kept is 1 only when a PipeWire server restarts. The bus daemon was pushed first, so popping
  // from the back ends the servers and leaves the bus for the new ones.
  const size_t kept = keep_bus && spec_.program == SoundServer::kPipeWire ? 1 : 0;
  while (pids_.size() > kept) {
    End(pids_.back());
    pids_.pop_back();
  }
}

bool PulseTestServer::StartPrivate(std::string* why, const ServerSpec& spec) {
  // Reset on each call, so Unavailable() describes this attempt only.
  unavailable_ = false;
  if (kPulseUnderThreadSanitizer) {
    unavailable_ = true;
    *why = "libpulse is not instrumented for ThreadSanitizer";
    return false;
  }
  spec_ = spec;
  // A partly started PipeWire stack is ended at once, so no process outlives the failure.
  if (spec.program == SoundServer::kPipeWire) {
    if (!StartPipeWire(why)) {
      Stop(false);
      return false;
    }
    return true;
  }
  // Start may reuse a server that PULSE_SERVER already names. When Private() is false the attempt
  // counts as unavailable, so callers skip instead of failing.
  if (!Start(why)) return false;
  if (!Private()) {
    unavailable_ = true;
    *why = "changes the output: private server only";
    return false;
  }
  return true;
}

bool PulseTestServer::Start(std::string* why) {
  unavailable_ = false;
  // A reachable server named by PULSE_SERVER is reused as it is. dir_ stays empty, so the
  // destructor leaves the variable alone and removes no folder.
  if (std::getenv("PULSE_SERVER") != nullptr && Answers()) return true;
  if (!InPath("pulseaudio")) {
    unavailable_ = true;
    *why = "no sound server and no pulseaudio program to start one";
    return false;
  }
  // mkdtemp replaces the Xs in place, which is why the template is a writable array.
  char tmpl[] = "/tmp/castora-pulse-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    *why = "no temporary folder";
    return false;
  }
  dir_ = tmpl;
  // dir_ is already set on failure, so the destructor still removes the folder and unsets
  // PULSE_SERVER.
  if (!StartPulseAudio(why)) return false;
  // The server prefers the sink it likes best; the tests want the speaker.
  platform::audio::PulseAudioSystem system;
  // Sets the default through the code under test, over the socket that PULSE_SERVER now names.
  if (system.SetDefaultEndpoint("castora_speaker") != platform::audio::AudioResult::kOk) {
    *why = "pulseaudio did not take the speaker as its default";
    return false;
  }
  return true;
}

bool PulseTestServer::StartPulseAudio(std::string* why) {
  // The socket lives in the private folder; auth-anonymous=1 lets the test clients connect without
  // a cookie.
  const std::string socket = dir_ + "/native";
  std::vector<std::string> args = {
      "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
      "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
  };
  // Before the sinks, as a desk's configuration has them: a sink restores its volume
  // and mute as it appears.
  if (spec_.restore_modules) {
    for (const char* module : {"module-device-restore", "module-stream-restore", "module-default-device-restore"}) {
      args.push_back(std::string("--load=") + module);
    }
  }
  args.push_back(std::string("--load=") + kSpeakerSink);
  args.push_back(std::string("--load=") + kUsbSink);
  // An empty log sends the server's output to /dev/null. HOME and XDG_RUNTIME_DIR point into the
  // private folder, so the server's state and runtime files stay there.
  const pid_t pid = Spawn(args, PrivateEnvironment({"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_}), std::string());
  if (pid < 0) {
    *why = "pulseaudio could not be started";
    return false;
  }
  pids_.push_back(pid);
  // Set before polling, because Answers connects to whichever server PULSE_SERVER names.
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  // Polls up to 100 times at 50 ms, five seconds in all. The socket file can exist before the
  // server answers queries, hence both checks.
  for (int i = 0; i < 100; ++i) {
    if (Exited(pid)) {
      // Exited already reaped the child, so it leaves pids_ and Stop never signals a pid that may
      // have been reused.
      pids_.pop_back();
      *why = "pulseaudio ended at once";
      return false;
    }
    if (access(socket.c_str(), F_OK) == 0 && Answers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *why = "pulseaudio did not answer";
  // The child that is still running stays in pids_ for Stop or the destructor to end.
  return false;
}

bool PulseTestServer::StartPipeWire(std::string* why) {
  std::string missing;
  // Collects every missing program in one pass, so the skip message names them all.
  for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"}) {
    if (!InPath(program)) missing += std::string(missing.empty() ? "" : ", ") + program;
  }
  if (!missing.empty()) {
    unavailable_ = true;
    *why = "PipeWire's PulseAudio server cannot be started here: no " + missing + " program";
    return false;
  }
  char tmpl[] = "/tmp/castora-pipewire-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    *why = "no temporary folder";
    return false;
  }
  dir_ = tmpl;
  // A session bus that starts no services: the desk's own (portals, a second sound
  // server) stay out of it.
  const std::string bus = dir_ + "/bus";
  // The policy lets any client own any name and send to any name. This bus serves only the
  // processes started here, and it lists no service folders, so nothing is activated on demand.
  const bool written =
      WriteFile(dir_ + "/bus.conf",
                "<busconfig><type>session</type><listen>unix:path=" + bus +
                    "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                    "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n") &&
      // The session manager leaves the machine's sound cards, cameras and Bluetooth
      // alone: the tests' outputs are their null sinks.
      WriteFile(dir_ + "/config/wireplumber/main.lua.d/51-castora-test.lua",
                "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n") &&
      WriteFile(dir_ + "/config/wireplumber/bluetooth.lua.d/51-castora-test.lua", "bluez_monitor.enabled = false\n");
  if (!written) {
    *why = "the private server's configuration could not be written";
    return false;
  }
  // With --nofork the pid stays the daemon's own, so End reaches it; its log explains an early
  // exit.
  const pid_t bus_pid = Spawn({"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile"},
                              PrivateEnvironment({"HOME=" + dir_}), dir_ + "/dbus.log");
  if (bus_pid < 0) {
    *why = "dbus-daemon could not be started";
    return false;
  }
  pids_.push_back(bus_pid);
  // Waits up to two seconds (100 × 20 ms) for the bus socket, checking each round whether the
  // daemon has died.
  for (int i = 0; i < 100 && access(bus.c_str(), F_OK) != 0; ++i) {
    if (Exited(bus_pid)) {
      pids_.pop_back();
      *why = "the private session bus ended at once" + Tail(dir_ + "/dbus.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reached with no socket only by time-out, since a daemon that exited has already returned
  // above.
  if (access(bus.c_str(), F_OK) != 0) {
    *why = "the private session bus did not start";
    return false;
  }
  if (!StartPipeWireServer(why)) return false;
  // The first start makes the speaker the default, as the user has it; a restart keeps
  // what the session manager restores.
  for (int i = 0; i < 100; ++i) {
    // The default is set and read back in the same round. A round in which the query still reports
    // another sink retries, for up to 100 × 50 ms.
    if (UserSetDefault("castora_speaker") && QueryServer().default_sink == "castora_speaker") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *why = "PipeWire's PulseAudio server did not take the speaker as its default";
  return false;
}

bool PulseTestServer::StartPipeWireServer(std::string* why) {
  // Every variable that locates runtime, config, state and the bus points into the private folder,
  // so the three programs find the files written above and each other's sockets.
  const std::vector<std::string> env =
      PrivateEnvironment({"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "PIPEWIRE_RUNTIME_DIR=" + dir_,
                          "XDG_CONFIG_HOME=" + dir_ + "/config", "XDG_STATE_HOME=" + dir_ + "/state",
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/bus"});
  // The core's socket and the PulseAudio server's socket, both inside the runtime folder.
  const std::string core = dir_ + "/pipewire-0";
  const std::string socket = dir_ + "/pulse/native";
  // A restart finds the sockets of the processes before it.
  unlink(core.c_str());
  unlink(socket.c_str());
  // The core first: the session manager and the PulseAudio server connect to it.
  static const char* const kPrograms[] = {"pipewire", "wireplumber", "pipewire-pulse"};
  // first is the index in pids_ where the three programs begin, after the bus daemon.
  const size_t first = pids_.size();
  for (const char* program : kPrograms) {
    const pid_t pid = Spawn({program}, env, dir_ + "/" + program + ".log");
    if (pid < 0) {
      *why = std::string(program) + " could not be started";
      return false;
    }
    pids_.push_back(pid);
    // Waits only after the core, when exactly one of the three has been pushed, for up to two
    // seconds for its socket; the other two start at once.
    for (int i = 0; pids_.size() == first + 1 && i < 100 && access(core.c_str(), F_OK) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Points PULSE_SERVER at the compatible server's socket before polling, because Answers connects
  // through it.
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  bool answers = false;
  for (int i = 0; i < 100 && !answers; ++i) {
    // Each round checks all three programs for an early exit, so a crash ends the wait with that
    // program's log line instead of a time-out.
    for (size_t n = 0; n < 3; ++n) {
      if (Exited(pids_[first + n])) {
        // Already reaped by Exited, so it is removed from pids_; the others stay there for Stop.
        pids_.erase(pids_.begin() + static_cast<std::ptrdiff_t>(first + n));
        const std::string log = dir_ + "/" + kPrograms[n] + ".log";
        *why = std::string(kPrograms[n]) + " ended at once" + Tail(log);
        return false;
      }
    }
    answers = access(socket.c_str(), F_OK) == 0 && Answers();
    if (!answers) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!answers) {
    *why = "PipeWire's PulseAudio server did not answer" + Tail(dir_ + "/pipewire-pulse.log");
    return false;
  }
  // The null sinks are loaded through the compatible server once it answers, and a restart loads
  // them anew.
  if (!LoadModule(kSpeakerSink) || !LoadModule(kUsbSink)) {
    *why = "PipeWire's PulseAudio server did not load the null sinks";
    return false;
  }
  return true;
}

bool PulseTestServer::Restart(std::string* why) {
  // An empty pids_ means no private server is running, so there is nothing to restart.
  if (pids_.empty()) {
    *why = "no private server to restart";
    return false;
  }
  // The bus survives a PipeWire restart. dir_ and spec_ carry over, so the new processes reuse the
  // same folder and append to the same logs.
  Stop(true);
  return spec_.program == SoundServer::kPipeWire ? StartPipeWireServer(why) : StartPulseAudio(why);
}

namespace {

// The player's samples, 441 frames (10 ms) at a time, the tone's phase carried on.
class ToneSamples {
 public:
  // 882 samples: 441 interleaved stereo frames.
  explicit ToneSamples(TonePlayer::Sound sound) : sound_(sound), buffer_(441 * 2) {}
  const std::vector<int16_t>& Next() {
    for (int i = 0; i < 441; ++i) {
      // Amplitude 10000 of 32767, about 0.305 of full scale; both channels get the same value.
      const auto v = static_cast<int16_t>(10000 * std::sin(phase_));
      // A step of 2π·1000/44100 per frame gives 1 kHz at 44100 Hz. fmod keeps the phase within [0,
      // 2π), so it does not grow and lose precision over a long run.
      phase_ = std::fmod(phase_ + 2 * M_PI * 1000 / 44100, 2 * M_PI);
      // kTone writes the sine; every other sound zeroes the block.
      buffer_[2 * i] = buffer_[2 * i + 1] = sound_ == TonePlayer::Sound::kTone ? v : 0;
    }
    // Index 441 is the right channel of frame 220, so each otherwise silent block carries one
    // sample of value 1.
    if (sound_ == TonePlayer::Sound::kOneSampleEvery10ms) buffer_[441] = 1;
    return buffer_;
  }

 private:
  TonePlayer::Sound sound_;
  std::vector<int16_t> buffer_;
  double phase_ = 0.0;
};

// A player that asks for no low latency, as most players do: the asynchronous
// interface with a buffer of two seconds, without PA_STREAM_ADJUST_LATENCY (as paplay
// plays). Runs on the calling thread until `stop`; `opened` is called once with
// whether the stream plays.
void PlayWithoutLatency(ToneSamples* samples, const std::string& sink, const std::atomic<bool>& stop,
                        const std::function<void(bool)>& opened) {
  // A main loop and context of this thread's own; the null server in connect means the one
  // PULSE_SERVER names.
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "castora-test");
  pa_stream* stream = nullptr;
  bool ready = false;
  // The connection comes up without blocking; the loop below drives it for up to five seconds or
  // until stop.
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stop && std::chrono::steady_clock::now() < end) {
      pa_mainloop_iterate(loop, 0, nullptr);
      const pa_context_state_t cs = pa_context_get_state(context);
      if (cs == PA_CONTEXT_FAILED || cs == PA_CONTEXT_TERMINATED) break;
      // The stream is created once, on the first iteration that finds the context ready.
      if (cs == PA_CONTEXT_READY && stream == nullptr) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        // tlength is in bytes: 44100 frames × 4 bytes (two 16-bit channels) × 2 gives two seconds;
        // the other fields are left to the server.
        attr.tlength = 44100 * 4 * 2;  // 2 s
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        stream = pa_stream_new(context, "tone", &spec, nullptr);
        if (stream == nullptr ||
            pa_stream_connect_playback(stream, sink.empty() ? nullptr : sink.c_str(), &attr,
                                       static_cast<pa_stream_flags_t>(0), nullptr, nullptr) < 0) {
          // A failed create or connect leaves ready false; the cleanup below still frees whatever
          // exists.
          break;
        }
      }
      if (stream != nullptr) {
        const pa_stream_state_t ss = pa_stream_get_state(stream);
        if (ss == PA_STREAM_FAILED || ss == PA_STREAM_TERMINATED) break;
        if (ss == PA_STREAM_READY) {
          ready = true;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Called exactly once whatever the outcome, so the waiting constructor is always released.
  opened(ready);
  // Plays until stop is set or the server ends the stream.
  while (ready && !stop && pa_stream_get_state(stream) == PA_STREAM_READY) {
    // Fills whatever the server will take, in whole 10 ms blocks (441 × 4 bytes), before iterating
    // the loop once.
    while (pa_stream_writable_size(stream) >= 441 * 4) {
      const std::vector<int16_t>& next = samples->Next();
      pa_stream_write(stream, next.data(), next.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
    }
    pa_mainloop_iterate(loop, 0, nullptr);
    // The 2 ms pause keeps this non-blocking loop from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Runs on every path, including failures before the stream was ready.
  if (stream != nullptr) {
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
}

}  // namespace

TonePlayer::TonePlayer(Sound sound, const std::string& sink, Latency latency) {
  std::mutex m;
  std::condition_variable cv;
  bool opened = false;
  // sound, sink and latency are copied into the thread; m, cv and opened are the constructor's
  // locals, captured by reference.
  thread_ = std::thread([&, this, sound, sink, latency] {
    // Touches m, cv and opened only before it signals.
    auto signal = [&](bool ok) {
      std::lock_guard<std::mutex> lock(m);
      // ok_ is written under m before opened is set, so the constructor reads it only after its
      // wait.
      ok_ = ok;
      opened = true;
      cv.notify_all();
    };
    ToneSamples samples(sound);
    if (latency == Latency::kNoLowLatency) {
      // The asynchronous player takes signal as its opened callback.
      PlayWithoutLatency(&samples, sink, stop_, signal);
      return;
    }
    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    // 44100 × 4 bytes is one second of audio, so dividing by five gives 200 ms.
    attr.tlength = 44100 * 4 / 5;  // 200 ms
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    // Blocking simple interface; the null server again means the one PULSE_SERVER names.
    pa_simple* s = pa_simple_new(nullptr, "castora-test", PA_STREAM_PLAYBACK,
                                 sink.empty() ? nullptr : sink.c_str(), "tone", &spec, nullptr, &attr, &error);
    // Signalled only after the open attempt, with whether it succeeded.
    signal(s != nullptr);
    if (s == nullptr) return;
    // pa_simple_write blocks until the server takes the block, which paces this loop at the
    // playback rate; a write error ends playback.
    while (!stop_) {
      const std::vector<int16_t>& next = samples.Next();
      if (pa_simple_write(s, next.data(), next.size() * 2, &error) < 0) break;
    }
    pa_simple_free(s);
  });
  std::unique_lock<std::mutex> lock(m);
  // Waits at most ten seconds for the thread's signal.
  cv.wait_for(lock, std::chrono::seconds(10), [&] { return opened; });
  // The thread touches m, cv and opened only before it signals, so they may go now.
  if (!opened) ok_ = false;
}

TonePlayer::~TonePlayer() {
  // stop_ ends whichever playing loop runs, and join waits for the thread to free its stream and
  // connection.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// Returns the largest absolute 16-bit sample recorded from source over ms milliseconds, read in 10
// ms blocks, and stops early once the peak reaches enough; -1 when the recording cannot open. For
// example, ms 300 reads 30 blocks, and the steady tone gives a peak of about 10000.
int RecordPeak(const std::string& source, int ms, int enough) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
  // Fragments of 10 ms: by default the server hands a quiet null sink's monitor over in
  // blocks of seconds.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = 441 * 4;
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "castora-test", PA_STREAM_RECORD, source.c_str(), "peak", &spec, nullptr,
                               &attr, &error);
  if (s == nullptr) return -1;
  std::vector<int16_t> buffer(441 * 2);
  int peak = 0;
  // An ms below 10 reads nothing and returns 0.
  for (int i = 0; i < ms / 10 && peak < enough; ++i) {
    // Each read blocks until a full 10 ms block has come; a read error returns the peak so far.
    if (pa_simple_read(s, buffer.data(), buffer.size() * 2, &error) < 0) break;
    for (int16_t v : buffer) peak = std::max(peak, std::abs(static_cast<int>(v)));
  }
  pa_simple_free(s);
  return peak;
}

namespace {

// A connection of its own on a plain main loop, for one exchange at a time.
class ServerSession {
 public:
  // The deadline starts before connecting and covers the whole handshake. A failed connect or a
  // time-out leaves ready_ false, and every Run then returns false at once.
  ServerSession() : loop_(pa_mainloop_new()), context_(pa_context_new(pa_mainloop_get_api(loop_), "castora-test")) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    while (std::chrono::steady_clock::now() < end) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) {
        ready_ = true;
        return;
      }
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return;
      // Iterates without blocking, with a 1 ms pause, so the deadline is checked between steps.
      pa_mainloop_iterate(loop_, 0, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~ServerSession() {
    // Runs whether or not the connection came up.
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
  }

  // Issues requests with start(context) (each answer's callback decrements *pending)
  // and runs the loop until every answer has come; false after five seconds.
  template <typename Start>
  bool Run(int* pending, Start start) {
    if (!ready_) return false;
    start(context_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (*pending > 0 && std::chrono::steady_clock::now() < end) {
      pa_mainloop_iterate(loop_, 0, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // True only when every expected answer has come; an answer that would come after the time-out
    // is not waited for.
    return *pending == 0;
  }

  // One request answered with a success flag.
  template <typename Start>
  bool Do(Start start) {
    struct Answer {
      // pending starts at 1 because start issues exactly one request.
      int pending = 1;
      bool ok = false;
    } answer;
    // Captures nothing, so it converts to the plain pa_context_success_cb_t that start passes on;
    // userdata carries the Answer.
    auto done = [](pa_context*, int success, void* userdata) {
      auto* a = static_cast<Answer*>(userdata);
      a->ok = success != 0;
      --a->pending;
    };
    return Run(&answer.pending, [&](pa_context* c) {
             pa_operation* op = start(c, done, &answer);
             // A request that could not be sent returns no operation. pending goes to 0 so Run
             // returns at once, and ok stays false.
             if (op == nullptr) {
               answer.pending = 0;
               return;
             }
             // Dropping the reference does not cancel the request; the callback still comes.
             pa_operation_unref(op);
           }) &&
           answer.ok;
  }

 private:
  pa_mainloop* loop_;
  pa_context* context_;
  bool ready_ = false;
};

// Collects one server-info answer and one sink list; pending counts the two.
struct Query {
  ServerState state;
  int pending = 0;
};

void OnQueryServerInfo(pa_context*, const pa_server_info* i, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  // Missing info or no default leaves default_sink empty, which Answers reads as no server.
  if (i != nullptr && i->default_sink_name != nullptr) q->state.default_sink = i->default_sink_name;
  --q->pending;
}

void OnQuerySink(pa_context*, const pa_sink_info* i, int eol, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  if (eol == 0 && i != nullptr && i->name != nullptr) {
    q->state.sinks.emplace_back(i->name);
    const char* record = pa_proplist_gets(i->proplist, platform::audio::kDivertedRecordProperty);
    q->state.sink_states[i->name] = SinkState{
        i->mute != 0, static_cast<double>(pa_cvolume_max(&i->volume)) / PA_VOLUME_NORM, record != nullptr ? record : ""};
  }
  // A list ends with one call that has eol set, and only that call counts as the list's answer.
  if (eol != 0) --q->pending;
}

}  // namespace

ServerState QueryServer() {
  Query query;
  // Two answers are expected: the server info and the sink list.
  query.pending = 2;
  ServerSession session;
  const bool answered = session.Run(&query.pending, [&](pa_context* c) {
    pa_operation_unref(pa_context_get_server_info(c, &OnQueryServerInfo, &query));
    pa_operation_unref(pa_context_get_sink_info_list(c, &OnQuerySink, &query));
  });
  // A failed connection or a missing answer yields an empty state, never a partial one.
  return answered ? query.state : ServerState{};
}

bool UserSetMute(const std::string& sink, bool muted) {
  // Each User* helper opens its own connection, as a separate client would.
  return ServerSession().Do([&](pa_context* c, pa_context_success_cb_t done, void* userdata) {
    return pa_context_set_sink_mute_by_name(c, sink.c_str(), muted ? 1 : 0, done, userdata);
  });
}

bool UserSetVolume(const std::string& sink, double level) {
  pa_cvolume volume;
  // Both channels get the same level: 0.5 becomes PA_VOLUME_NORM / 2, and levels above 1 amplify.
  pa_cvolume_set(&volume, 2, static_cast<pa_volume_t>(level * PA_VOLUME_NORM));
  return ServerSession().Do([&](pa_context* c, pa_context_success_cb_t done, void* userdata) {
    return pa_context_set_sink_volume_by_name(c, sink.c_str(), &volume, done, userdata);
  });
}

bool UserSetDefault(const std::string& sink) {
  return ServerSession().Do([&](pa_context* c, pa_context_success_cb_t done, void* userdata) {
    return pa_context_set_default_sink(c, sink.c_str(), done, userdata);
  });
}

// Moves every playing stream, whatever its sink, to sink. Each move is tried even after one fails,
// and any failure makes the result false; with no streams the result is true.
bool UserMoveStreams(const std::string& sink) {
  ServerSession session;
  struct Found {
    int pending = 1;
    std::vector<uint32_t> inputs;
  } found;
  auto on_input = [](pa_context*, const pa_sink_input_info* i, int eol, void* userdata) {
    auto* f = static_cast<Found*>(userdata);
    if (eol == 0 && i != nullptr) f->inputs.push_back(i->index);
    if (eol != 0) --f->pending;
  };
  if (!session.Run(&found.pending, [&](pa_context* c) {
        pa_operation_unref(pa_context_get_sink_input_info_list(c, on_input, &found));
      })) {
    return false;
  }
  bool ok = true;
  for (uint32_t input : found.inputs) {
    ok = session.Do([&](pa_context* c, pa_context_success_cb_t done, void* userdata) {
      return pa_context_move_sink_input_by_name(c, input, sink.c_str(), done, userdata);
    }) && ok;
  }
  return ok;
}

namespace {

// Loads a module, its name then its arguments as one line; true once loaded.
bool LoadModule(const std::string& line) {
  struct Loaded {
    int pending = 1;
    // module stays invalid unless the answer carries an index, which is how a failed load shows.
    uint32_t module = PA_INVALID_INDEX;
  } loaded;
  auto on_loaded = [](pa_context*, uint32_t index, void* userdata) {
    auto* l = static_cast<Loaded*>(userdata);
    l->module = index;
    --l->pending;
  };
  // The module name runs to the first space, and the rest goes through unchanged as its arguments;
  // a line with no space has no arguments.
  const size_t space = line.find(' ');
  const std::string name = line.substr(0, space);
  const std::string args = space == std::string::npos ? std::string() : line.substr(space + 1);
  return ServerSession().Run(&loaded.pending,
                             [&](pa_context* c) {
                               pa_operation_unref(
                                   pa_context_load_module(c, name.c_str(), args.c_str(), on_loaded, &loaded));
                             }) &&
         loaded.module != PA_INVALID_INDEX;
}

}  // namespace

bool UserPlugIn(const std::string& sink, const std::string& properties) {
  // A 48 kHz 16-bit stereo null sink. properties, when given, go inside one quoted sink_properties
  // argument.
  return LoadModule("module-null-sink sink_name=" + sink + " rate=48000 channels=2 format=s16le" +
                    (properties.empty() ? std::string() : " sink_properties='" + properties + "'"));
}

// Finds the module that owns the sink and unloads it, which removes the sink; false when no sink
// has that name.
bool UserUnplug(const std::string& sink) {
  ServerSession session;
  struct Found {
    int pending = 1;
    uint32_t module = PA_INVALID_INDEX;
  } found;
  auto on_sink = [](pa_context*, const pa_sink_info* i, int eol, void* userdata) {
    auto* f = static_cast<Found*>(userdata);
    if (eol == 0 && i != nullptr) f->module = i->owner_module;
    if (eol != 0) --f->pending;
  };
  if (!session.Run(&found.pending, [&](pa_context* c) {
        pa_operation_unref(pa_context_get_sink_info_by_name(c, sink.c_str(), on_sink, &found));
      }) ||
      found.module == PA_INVALID_INDEX) {
    return false;
  }
  return session.Do([&](pa_context* c, pa_context_success_cb_t done, void* userdata) {
    return pa_context_unload_module(c, found.module, done, userdata);
  });
}

// Kills every client whose name matches exactly. The result is false when none matches or any kill
// fails, and every kill is still tried.
bool UserKillClients(const std::string& name) {
  ServerSession session;
  struct Found {
    int pending = 1;
    std::string name;
    std::vector<uint32_t> clients;
  } found;
  found.name = name;
  auto on_client = [](pa_context*, const pa_client_info* i, int eol, void* userdata) {
    auto* f = static_cast<Found*>(userdata);
    if (eol == 0 && i != nullptr && i->name != nullptr && f->name == i->name) f->clients.push_back(i->index);
    if (eol != 0) --f->pending;
  };
  if (!session.Run(&found.pending, [&](pa_context* c) {
        pa_operation_unref(pa_context_get_client_info_list(c, on_client, &found));
      }) ||
      found.clients.empty()) {
    return false;
  }
  bool ok = true;
  for (uint32_t client : found.clients) {
    ok = session.Do([&](pa_context* c, pa_context_success_cb_t done, void* userdata) {
      return pa_context_kill_client(c, client, done, userdata);
    }) && ok;
  }
  return ok;
}

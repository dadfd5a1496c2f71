/*
 * Runs one control session's protocol on its own asio worker thread. MessageDispatch parses each
 * message on the caller's thread, looks up a handler by id and posts it to the worker, so handlers
 * run one at a time in arrival order. The owner's Start and Stop and the peer's requests change
 * owner_started_ and the sink's switch under state_mutex_, and add their messages to outbox_.
 * SendQueued then writes those messages with the lock released. Failures of any kind reach the
 * listener's OnError.
 */
#include "services/remote_input/server_session.h"

#include <climits>
#include <exception>
#include <optional>
#include <utility>

#include <asio/post.hpp>

#include "services/remote_input/control_message.h"
#include "utils/log_limit.h"
#include "utils/logger.h"

namespace crcp::ril {

namespace {
const char* const kLogTag = "REMOTE_INPUT::server session";
using ::zorvax::utils::logger::Excerpt;
}  // namespace

// guard_ keeps io_.run() from returning while the queue is empty. The worker is started last, once
// io_ and every handler are in place.
ServerSession::ServerSession(std::string session_id, std::shared_ptr<IDataSink> sink, Sender sender)
    : session_id_(std::move(session_id)),
      sink_(std::move(sink)),
      sender_(std::move(sender)),
      guard_(asio::make_work_guard(io_)) {
  // The handlers capture this; they run only on the worker, which the destructor joins before any
  // member is destroyed.
  handlers_[control::kStartRequest] = [this](const nlohmann::json& c) { DoStart(c); };
  handlers_[control::kStopRequest] = [this](const nlohmann::json& c) { DoStop(c); };
  handlers_[control::kStartResponse] = [this](const nlohmann::json& c) { OnStart(c); };
  handlers_[control::kStopResponse] = [this](const nlohmann::json& c) { OnStop(c); };
  handlers_[control::kError] = [this](const nlohmann::json& c) { OnErrorMessage(c); };
  thread_ = std::thread([this] { RunWorker(); });
}

ServerSession::~ServerSession() {
  // Posted handlers still run: the worker leaves run() once the queue is empty. They
  // use this object's members, so the join comes before any member goes away.
  guard_.reset();
  if (thread_.joinable()) thread_.join();
}

void ServerSession::SetListener(std::shared_ptr<IServerListener> listener) {
  std::lock_guard<std::mutex> lock(listener_mutex_);
  listener_ = std::move(listener);
}

std::shared_ptr<IServerListener> ServerSession::Listener() const {
  std::lock_guard<std::mutex> lock(listener_mutex_);
  return listener_;
}

// Only queues the request. The server calls SendQueued once every session has switched, outside
// its owner lock.
void ServerSession::Start() {
  LOG_INFO("send start request to client");
  std::lock_guard<std::mutex> lock(state_mutex_);
  owner_started_ = true;
  SetSinkEnabled(true);
  Queue(EncodeControlMessage(control::kStartRequest));
}

void ServerSession::Stop() {
  LOG_INFO("send stop request to client");
  std::lock_guard<std::mutex> lock(state_mutex_);
  owner_started_ = false;
  SetSinkEnabled(false);
  Queue(EncodeControlMessage(control::kStopRequest));
}

// sending_ lets a single thread drain the queue. A call made while another call is draining
// returns at once, and its messages go out in that loop, in queue order. The lock is dropped for
// each send, so Start and Stop can still queue during a slow write. A send that throws is logged,
// and the next message is still tried.
void ServerSession::SendQueued() {
  std::unique_lock<std::mutex> lock(state_mutex_);
  if (sending_) return;
  sending_ = true;
  while (!outbox_.empty()) {
    const std::string message = std::move(outbox_.front());
    outbox_.pop_front();
    lock.unlock();
    try {
      if (sender_) sender_(message);
    } catch (const std::exception& e) {
      LOG_ERROR("Fail to send {}: {}", message, e.what());
    } catch (...) {
      LOG_ERROR("Fail to send {}", message);
    }
    lock.lock();
  }
  sending_ = false;
}

void ServerSession::MessageDispatch(const std::string& message) {
  ControlMessage parsed;
  std::string error;
  if (!ParseControlMessage(message, parsed, error)) {
    LOG_ERROR_LIMITED("Illegal message {}: {}", Excerpt(message), Excerpt(error));
    PostError(kErrorIllegalMessage);
    return;
  }
  auto handler = handlers_.find(parsed.id);
  if (handler == handlers_.end()) {
    LOG_ERROR_LIMITED("unknown message id: {}", parsed.id);
    PostError(kErrorUnknownMessage);
    return;
  }
  LOG_INFO_LIMITED("dispatch message {} with content: {}", parsed.id,
                   Excerpt(parsed.content.dump()));
  Handler& run = handler->second;
  // The reference into handlers_ stays valid because the map is only filled in the constructor.
  Post(parsed.id, [&run, content = std::move(parsed.content)] { run(content); });
}

void ServerSession::DoStart(const nlohmann::json&) {
  LOG_INFO_LIMITED("receive start request from client");
  bool taken;
  {
    // The check and the enabling are one step with the owner's Stop: a stop in between
    // would leave injection on after it.
    std::lock_guard<std::mutex> lock(state_mutex_);
    taken = owner_started_;
    if (taken) {
      SetSinkEnabled(true);
      Queue(EncodeControlMessage(control::kStartResponse));
    } else {
      // Nothing is shared, or the user does not let the receiver's touches in: the
      // receiver gets the refusal it would give, and the session goes on.
      LOG_WARN_LIMITED("start request refused: touch is not part of the share");
      Queue(EncodeStartRefusal());
    }
  }
  // Sent outside the lock. The listener hears OnStart only after the response is on its way, and
  // only for a request that was taken.
  SendQueued();
  if (!taken) return;
  if (auto listener = Listener()) listener->OnStart();
}

void ServerSession::DoStop(const nlohmann::json&) {
  LOG_INFO_LIMITED("receive stop request from client");
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    SetSinkEnabled(false);
    Queue(EncodeControlMessage(control::kStopResponse));
  }
  SendQueued();
  if (auto listener = Listener()) listener->OnStop();
}

void ServerSession::OnStart(const nlohmann::json& content) {
  LOG_INFO_LIMITED("received start response from client");
  // The sink is left alone: Start enabled it when it sent the request, and a refusal
  // does not take that back.
  const auto result = content.is_object() ? content.find("result") : content.end();
  if (!content.is_object() || result == content.end() || !result->is_boolean()) {
    LOG_ERROR_LIMITED("Bad message content: {}: {}", Excerpt(content.dump()),
                      "\"result\" must be a boolean member");
    ReportError(kErrorIllegalMessage);
    return;
  }
  if (result->get<bool>()) {
    if (auto listener = Listener()) listener->OnStart();
  } else {
    // A refusal is reported with its own code, separate from malformed content.
    ReportError(kErrorStartRefused);
  }
}

void ServerSession::OnStop(const nlohmann::json&) {
  LOG_INFO_LIMITED("received stop response from client");
  if (auto listener = Listener()) listener->OnStop();
}

void ServerSession::OnErrorMessage(const nlohmann::json& content) {
  std::optional<int64_t> code;
  if (content.is_object()) {
    const auto member = content.find("code");
    // The bound keeps the value within int, so the cast below cannot overflow. An absent member,
    // or one JsonToInteger rejects, leaves code empty.
    if (member != content.end()) code = JsonToInteger(*member, INT_MIN, INT_MAX);
  }
  if (!code) {
    LOG_ERROR_LIMITED("Bad message content: {}: {}", Excerpt(content.dump()),
                      "\"code\" must be an integer member");
    ReportError(kErrorIllegalMessage);
    return;
  }
  ReportError(static_cast<int>(*code));
}

// A handler that throws is reported as an illegal message, and the worker goes on with the next
// post.
void ServerSession::Post(uint16_t id, std::function<void()> work) {
  asio::post(io_, [this, id, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      LOG_ERROR_LIMITED("Handling of message {} failed: {}", id, e.what());
      ReportError(kErrorIllegalMessage);
    } catch (...) {
      LOG_ERROR_LIMITED("Handling of message {} failed", id);
      ReportError(kErrorIllegalMessage);
    }
  });
}

// Errors found while parsing also reach the listener on the worker thread, in order with the
// handlers already posted.
void ServerSession::PostError(int code) {
  asio::post(io_, [this, code] { ReportError(code); });
}

void ServerSession::ReportError(int code) {
  auto listener = Listener();
  if (!listener) return;
  try {
    listener->OnError(code);
  } catch (const std::exception& e) {
    LOG_ERROR("Listener failed on error {}: {}", code, e.what());
  } catch (...) {
    LOG_ERROR("Listener failed on error {}", code);
  }
}

// Every caller shown holds state_mutex_ when it calls this.
void ServerSession::Queue(std::string message) { outbox_.push_back(std::move(message)); }

void ServerSession::SetSinkEnabled(bool enabled) {
  if (sink_) sink_->SetEnabled(enabled);
}

// run() returns only after the destructor resets guard_ and the queue is empty. After an
// exception, run() is entered again so that the remaining posts still run.
void ServerSession::RunWorker() {
  // Handlers catch their own exceptions; this only keeps a stray one from ending the
  // process with the thread.
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& e) {
      LOG_ERROR("Exception on the session worker: {}", e.what());
    } catch (...) {
      LOG_ERROR("Unknown exception on the session worker");
    }
  }
}

}  // namespace crcp::ril

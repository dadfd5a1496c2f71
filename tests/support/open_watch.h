#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QStringList>

namespace testing_support {

// The kernel counts each open of the watched files as it happens, the start of a
// program included (exec opens it; a mere look at the file, as a safety check's, does
// not): once everything that could have started one of them has ended, no open means
// none was started, without a wait that could end too early.
class OpenWatch {
 public:
  explicit OpenWatch(const QStringList& paths) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    valid_ = fd_ >= 0;
    for (const QString& path : paths)
      valid_ =
          valid_ && ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool valid() const { return valid_; }

  // The opens so far.
  int Opens() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + i);
        if (event->mask & IN_OPEN) ++opens_;
        i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }

 private:
  int fd_;
  bool valid_ = false;
  int opens_ = 0;
};

}  // namespace testing_support

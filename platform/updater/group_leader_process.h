#pragma once

#include <QProcess>

namespace platform::updater {

// A process that leads a process group of its own, so that one that does not end can
// be ended with whatever it started (a child that hangs would otherwise outlive it).
class GroupLeaderProcess : public QProcess {
 public:
  using QProcess::QProcess;

  // Kills every process of the group, the leader included.
  void KillGroup();

 protected:
  void setupChildProcess() override;
};

}  // namespace platform::updater

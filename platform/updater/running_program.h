#pragma once

#include <QList>
#include <QString>

namespace platform::updater {

// The process ids of this user's processes that run `program`: those whose program
// file is `program` (by its canonical path), also when the file was replaced or
// removed since they started. Empty when the program cannot be found.
QList<qint64> ProcessesRunning(const QString& program);

}  // namespace platform::updater

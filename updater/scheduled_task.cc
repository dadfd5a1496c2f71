#include "updater/scheduled_task.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextStream>

#include "platform/updater/private_temp_folder.h"
#include "platform/updater/task_tool.h"
#include "updater/updater_logger.h"
#include "utils/safe_path.h"

// The resource lives in a static library: it must be registered by name before use.
static void InitScheduledTaskResource() { Q_INIT_RESOURCE(updater_core); }

namespace {

const char* const kLogTag = kScheduledTaskLogTag;
const QString kTemplatePath = QStringLiteral(":/other/scheduled_task_template.xml");

// Text placed into an element of the task document. Paths with '&' or '<' must not
// break it; ordinary values come out unchanged.
QString XmlText(const QString& value) { return value.toHtmlEscaped(); }

}  // namespace

QString ScheduledTaskCommand() {
  // No folder: the task tool finds the copy in the private temporary folder of the
  // user and environment that start the task, where PrepareInstall put it. A folder
  // fixed here would be the registering user's (root's, for a package script) or
  // another environment's.
  return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

bool GenerateScheduledTaskXml(const QString& folder, QString* xml_path, QString* why) {
  InitScheduledTaskResource();
  *xml_path = folder + QStringLiteral("/update_scheduled_task.xml");
  const auto fail = [&](const QString& reason) {
    if (why) *why = reason;
    return false;
  };

  QFile source(kTemplatePath);
  if (!source.open(QIODevice::ReadOnly)) return fail(QStringLiteral("the template cannot be read"));
  QTextStream in(&source);
  in.setCodec(QTextCodec::codecForName("UTF-16"));
  const QString text = in.readAll().arg(
      XmlText(QStringLiteral("Zorvax")),
      XmlText(QStringLiteral("Start the zorvax update program as an administrator.")),
      XmlText(ScheduledTaskCommand()), XmlText(QStringLiteral("Install")));

  QFile target(*xml_path);
  if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return fail(QStringLiteral("\"%1\" cannot be written: %2").arg(*xml_path, target.errorString()));
  QTextStream out(&target);
  out.setCodec(QTextCodec::codecForName("UTF-16LE"));
  out.setGenerateByteOrderMark(true);
  out << text;
  out.flush();
  target.close();
  if (out.status() != QTextStream::Ok || target.error() != QFileDevice::NoError)
    return fail(QStringLiteral("\"%1\" cannot be written: %2").arg(*xml_path, target.errorString()));
  return true;
}

ScopedDocumentFolder::ScopedDocumentFolder() {
  if (::geteuid() != 0) {
    path_ = platform::updater::PrivateTempFolder(&why_);
    return;
  }
  // Root: a package script may have kept a user's HOME, XDG folders and TMPDIR, and
  // nothing of root's may appear there. A folder of this registration's own, made
  // where no other user can take its name first.
  const utils::PathUser root = utils::PathUser::Current();
  QStringList reasons;
  for (const QString& parent : {QStringLiteral("/tmp"), QCoreApplication::applicationDirPath()}) {
    QByteArray name = QFile::encodeName(parent + QStringLiteral("/renovix-task-XXXXXX"));
    if (::mkdtemp(name.data()) == nullptr) {
      reasons << QStringLiteral("no folder can be made in \"%1\": %2")
                     .arg(parent, QString::fromLocal8Bit(std::strerror(errno)));
      continue;
    }
    std::string reason;
    if (utils::IsSafePath(name.toStdString(), root, utils::PathEnd::kPrivateFolder, &reason)) {
      path_ = QFile::decodeName(name);
      made_ = true;
      return;
    }
    ::rmdir(name.constData());
    reasons << QString::fromLocal8Bit(reason.c_str());
  }
  why_ = reasons.join(QStringLiteral("; "));
}

ScopedDocumentFolder::~ScopedDocumentFolder() {
  if (made_) QDir(path_).removeRecursively();
}

bool CreateScheduledTask() {
  const ScopedDocumentFolder folder;
  QString xml_path;
  QString why = folder.why();
  if (folder.path().isEmpty() || !GenerateScheduledTaskXml(folder.path(), &xml_path, &why)) {
    LogError(kLogTag, "Generate scheduled task xml failed: " + why.toStdString());
    // The tool is not asked without a document: its usage text would be all that a
    // package script saw.
    LogError(kLogTag, "Register scheduled task failed: the task document could not be written");
    return false;
  }
  LogInfo(kLogTag, "Generate scheduled task xml successfully");
  QString failure;
  const int code = platform::updater::RunTaskTool(
      {QStringLiteral("/create"), QStringLiteral("/tn"), QLatin1String(kScheduledTaskName),
       QStringLiteral("/xml"), xml_path, QStringLiteral("/f")},
      60000, &failure);
  QFile::remove(xml_path);
  if (code != 0) {
    LogError(kLogTag, "Register scheduled task failed: " + failure.toStdString());
    return false;
  }
  LogInfo(kLogTag, "Register scheduled task successfully");
  return true;
}

QString QueryScheduledTask(QString* failure) {
  QString output;
  const int code = platform::updater::RunTaskTool(
      {QStringLiteral("/query"), QStringLiteral("/tn"), QLatin1String(kScheduledTaskName)}, 60000, failure,
      &output);
  if (code != 0) return QString();
  const QString program = output.section(QLatin1Char('\n'), 0, 0).trimmed();
  if (program.isEmpty()) *failure = QStringLiteral("the task tool named no program");
  return program;
}

bool ScheduledTaskStarts(const QString& program, QString* failure) {
  const auto starts = [&](const QString& started) {
    return !started.isEmpty() && QFileInfo(started).canonicalFilePath() == QFileInfo(program).canonicalFilePath();
  };
  QString started = QueryScheduledTask(failure);
  if (started.isEmpty()) return false;
  if (starts(started)) return true;
  // Only a task the user registered with an older build names another program (a
  // path of its own time, or of another data folder); the installation's names the
  // program by its file name, found where this copy is. Asking again would fail at
  // every Update: the user's own task is replaced by one that works.
  LogWarn(kLogTag, fmt::format("The scheduled task starts \"{}\", not the update program \"{}\": it is registered "
                               "again for this user",
                               started.toStdString(), program.toStdString()));
  if (CreateScheduledTask()) {
    started = QueryScheduledTask(failure);
    if (started.isEmpty()) return false;
    if (starts(started)) return true;
  }
  *failure = QStringLiteral("the scheduled task starts \"%1\", not the update program \"%2\"").arg(started, program);
  return false;
}

bool RunScheduledTask() {
  QString failure;
  const int code = platform::updater::RunTaskTool(
      {QStringLiteral("/run"), QStringLiteral("/tn"), QLatin1String(kScheduledTaskName)}, 60000, &failure);
  if (code != 0) {
    LogError(kLogTag, "Run scheduled task failed: " + failure.toStdString());
    return false;
  }
  LogInfo(kLogTag, "Run scheduled task successfully");
  return true;
}

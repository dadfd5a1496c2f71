/*
 * Builds a temporary installation for the Renovix updater, runs the program in it as a child
 * process, and drives a helper process that plays the client over its stdin and stdout.
 * UpdaterRun's constructor lays out the folder tree, places the program and two recording shell
 * scripts, and prepares an environment that points every per-user folder, the temporary folder and
 * the task tool into that tree. Later calls may swap in real programs or hand folders to the
 * second user before Start or Run launch the program with that environment. Tests then read what a
 * run left behind from the log folders and from the files the scripts append to. FakeClient
 * collects the helper's output as whole lines, so tests can wait for a line, send commands, and
 * quit it together with an updater.
 */
#include "tests/updater/updater_run.h"

#include <unistd.h>

#include <signal.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "platform/updater/running_program.h"
#include "tests/support/second_user.h"
#include "updater/updater_logger.h"
#include "updater/updater_settings.h"
#include "utils/runtime_folder.h"

namespace {

// The program is placed as a hard link where the file system allows it (the build
// tree's programs are large), else copied: it must be a file of its own in the
// installation folder, since the updater finds its neighbours beside its own binary.
bool PlaceProgram(const QString& source, const QString& target) {
  // link() fails across file systems or when the target already exists, and then the copy is
  // tried. QFile::copy also refuses an existing target, so callers that replace a file remove it
  // first, as PlaceClient does.
  if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0) return true;
  return QFile::copy(source, target);
}

// All the log files in `folder`, in name order (which is their time order).
QString LogFiles(const QString& folder) {
  // A folder that is missing or cannot be listed gives an empty string, and each file that cannot
  // be read adds nothing.
  const QDir logs(folder);
  QString text;
  // QDir::Files leaves out subfolders and the "." and ".." entries, so only the files' texts are
  // joined.
  for (const QString& name : logs.entryList(QDir::Files, QDir::Name)) text += ReadAll(logs.filePath(name));
  return text;
}

}  // namespace

// Truncate drops any earlier content, so a rewritten script holds only the new text. The
// permissions are set after close, and once the file is open the result is that of setPermissions.
bool WriteScript(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write(text);
  file.close();
  return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString ReadAll(const QString& path) {
  QFile file(path);
  // A file that is missing or cannot be opened gives the same empty string as an empty file.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString InProcessLog() {
  // Flushing first puts this process's buffered log lines into the files before they are read. The
  // folder comes from this process's own APPDATA, not from any UpdaterRun's environment.
  FlushLogger();
  return LogFiles(qEnvironmentVariable("APPDATA") + QStringLiteral("/CastoraUpdate/log"));
}

UpdaterRun::UpdaterRun(bool with_version_config)
    : dir_(QStringLiteral(RENOVIX_TEST_WORK_DIR "/run-XXXXXX")) {
  // When the temporary folder cannot be made, nothing is placed, valid_ stays false and env_ stays
  // empty.
  if (!dir_.isValid()) return;
  for (const char* sub : {"install", "tmp", "data", "runtime", "appdata"})
    QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
  // The runtime folder is made owner-only, as the XDG base directory rules expect of
  // XDG_RUNTIME_DIR.
  QFile::setPermissions(Path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Open to every user, as /tmp is, for the run's "/tmp".
  ::chmod(QFile::encodeName(Path(QStringLiteral("tmp"))).constData(), 01777);
  // Each later step runs only while ok is still true, so the first failure skips the rest and
  // leaves valid() false.
  bool ok = PlaceProgram(QStringLiteral(RENOVIX_PROGRAM), InstallDir() + QStringLiteral("/Renovix"));
  if (with_version_config)
    ok = ok && QFile::copy(QStringLiteral(RENOVIX_VERSION_CONFIG), InstallDir() + QStringLiteral("/VersionConfig.json"));
  // Each start appends one line: the script's own path, its arguments and, when
  // RENOVIX_UPDATE_FAILED is set and not empty, "(failed: value)" right after them. For example, a
  // start with "--x" after failure "2" appends ".../install/Castora --x(failed: 2)".
  ok = ok && WriteScript(InstallDir() + QStringLiteral("/Castora"),
                         "#!/bin/sh\necho \"$0 $*${RENOVIX_UPDATE_FAILED:+(failed: $RENOVIX_UPDATE_FAILED)}\" >> \"" +
                             Path(QStringLiteral("client-starts")).toLocal8Bit() + "\"\n");
  // Asked which program the task starts, it names the copy in the run's runtime
  // folder, unless RENOVIX_TEST_TOOL_QUERY names another; RENOVIX_TEST_TOOL_RUN_EXIT
  // makes only the start fail.
  ok = ok && WriteScript(Path(QStringLiteral("task-tool")),
                         "#!/bin/sh\necho \"$*\" >> \"" + Path(QStringLiteral("tool-calls")).toLocal8Bit() +
                             "\"\n"
                             "case \"$1\" in\n"
                             "/query) echo \"${RENOVIX_TEST_TOOL_QUERY:-" +
                             (PrivateTempDir() + QStringLiteral("/Renovix")).toLocal8Bit() +
                             "}\" ;;\n"
                             "/run) exit ${RENOVIX_TEST_TOOL_RUN_EXIT:-${RENOVIX_TEST_TOOL_EXIT:-0}} ;;\n"
                             "esac\n"
                             "exit ${RENOVIX_TEST_TOOL_EXIT:-0}\n");
  // valid_ covers only the placed files; the environment below is prepared either way.
  valid_ = ok;

  // The run starts from this process's environment, so PATH and the like reach the program. Each
  // folder the program writes to is then overridden, so nothing lands in the real user's folders.
  env_ = QProcessEnvironment::systemEnvironment();
  UseTempFolder(Path(QStringLiteral("tmp")));
  env_.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
  env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
  env_.insert(QStringLiteral("APPDATA"), Path(QStringLiteral("appdata")));
  env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env_.insert(QStringLiteral("RENOVIX_TASK_TOOL"), Path(QStringLiteral("task-tool")));
  // Nothing listens here: a run that asks the server finds no update.
  env_.insert(QStringLiteral("RENOVIX_UPDATE_SERVER"), QStringLiteral("http://127.0.0.1:9"));
  // Without LOGLEVEL the program logs at its default level, whatever the test's own environment
  // says.
  env_.remove(QStringLiteral("LOGLEVEL"));
}

void UpdaterRun::UseTempFolder(const QString& folder) {
  // Both variables get the same folder, so the program and any script it starts agree on it.
  env_.insert(QStringLiteral("TMPDIR"), folder);
  env_.insert(QString::fromLatin1(utils::kTmpFolderVariable), folder);
}

bool UpdaterRun::PlacePendingPackage(const QByteArray& installer) {
  // When the installer cannot be written, the call returns before the settings are touched, so no
  // pending update is recorded without its file.
  if (!QDir().mkpath(QFileInfo(InstallerPath()).path()) || !WriteScript(InstallerPath(), installer)) return false;
  UpdaterSettings settings(SettingsPath());
  settings.SetUpdateAtNextStartup(true);
  settings.SetUpdateDescription(QStringLiteral("Bug fixes."));
  // The stored MD5 is the lower-case hex digest of exactly the bytes written as the installer.
  settings.SetLastDownloadFileMd5(
      QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex()));
  // The check date is today's local date in yyyy-MM-dd form.
  settings.SetLastCheckUpdateDate(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  return true;
}

bool UpdaterRun::PlaceClient(const QString& program) {
  const QString target = InstallDir() + QStringLiteral("/Castora");
  // The old file is removed first, because neither link nor QFile::copy replaces an existing
  // target.
  QFile::remove(target);
  return PlaceProgram(program, target);
}

bool UpdaterRun::PlaceTaskTool(const QString& program) {
  // With the variable gone, the program has to find renovix-tasks in the installation folder. The
  // recording script stays on disk but is no longer named.
  env_.remove(QStringLiteral("RENOVIX_TASK_TOOL"));
  return PlaceProgram(program, InstallDir() + QStringLiteral("/renovix-tasks"));
}

bool UpdaterRun::RunAsSecondUser() {
  // The flag is set before any change, so Start switches user even when a change below failed.
  second_user_ = true;
  // The installation stays ours, readable by all, as an installed program is.
  bool ok = QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther);
  // Writing "&& ok" last still runs GiveToSecondUser on every folder after an earlier failure.
  // Only the top folder's mode changes here; install and tmp keep theirs.
  for (const char* sub : {"data", "runtime", "appdata"})
    ok = testing_support::GiveToSecondUser(Path(QString::fromLatin1(sub))) && ok;
  return ok;
}

void UpdaterRun::Start(QProcess& process, const QStringList& arguments, QProcess::ProcessChannelMode channels) {
  // The environment and channel mode are set before either way of starting.
  process.setProcessEnvironment(env_);
  process.setProcessChannelMode(channels);
  const QString program = InstallDir() + QStringLiteral("/Renovix");
  // The testing_support helper fills in the program and arguments on the process, so the start()
  // without arguments is used here.
  if (second_user_) {
    testing_support::RunAsSecondUser(process, program, arguments);
    process.start();
  } else {
    process.start(program, arguments);
  }
}

int UpdaterRun::Run(const QStringList& arguments, int timeout_ms, QString* error_output) {
  QProcess process;
  // ForwardedOutputChannel keeps stderr in the pipe so it can be read after the end. Without
  // error_output, both channels go to the test's own.
  Start(process, arguments, error_output ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
  const bool ended = process.waitForFinished(timeout_ms);
  // A process that times out is killed and waited for up to 5 seconds, so it does not outlive the
  // QProcess. Its stderr is still collected, but -1 is returned.
  if (!ended) {
    process.kill();
    process.waitForFinished(5000);
  }
  if (error_output) *error_output = QString::fromLocal8Bit(process.readAllStandardError());
  if (!ended) return -1;
  // A crash also gives -1, just as a timeout does.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// This is the same folder layout that InProcessLog reads, but under the run's own appdata.
QString UpdaterRun::Log() const { return LogFiles(Path(QStringLiteral("appdata/CastoraUpdate/log"))); }

QString UpdaterRun::InstalledVersion() const {
  QFile config(InstallDir() + QStringLiteral("/VersionConfig.json"));
  if (!config.open(QIODevice::ReadOnly)) return QString();
  // An unreadable or invalid file, or a "version" that is missing or not a string, gives an empty
  // string.
  return QJsonDocument::fromJson(config.readAll()).object().value(QStringLiteral("version")).toString();
}

QString UpdaterRun::ToolCalls() const { return ReadAll(Path(QStringLiteral("tool-calls"))); }
QString UpdaterRun::ClientStarts() const { return ReadAll(Path(QStringLiteral("client-starts"))); }

QString UpdaterRun::ClientLog() const { return LogFiles(Path(QStringLiteral("appdata/Castora/log"))); }

int UpdaterRun::UpdatersRunning() const {
  // The count is the size of what ProcessesRunning returns for the installed binary's path.
  return platform::updater::ProcessesRunning(InstallDir() + QStringLiteral("/Renovix")).size();
}

bool ProcessEnded(qint64 pid) {
  // kill with signal 0 sends nothing; it only checks that the pid can be signalled, and a failure
  // is taken as the process having ended.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
  const QString stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
  // The state is the first field after the last ')', because the command name in parentheses may
  // itself hold spaces or ')'. For example, "123 (a) b) Z 1 ..." gives "Z".
  return stat.section(QLatin1Char(')'), -1).split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0) == QLatin1String("Z");
}

FakeClient::FakeClient(const QProcessEnvironment& env, bool second_user) {
  process_.setProcessEnvironment(env);
  // As second user, the helper is wrapped by testing_support with no arguments.
  if (second_user) testing_support::RunAsSecondUser(process_, QStringLiteral(RENOVIX_FAKE_CLIENT), {});
  else process_.setProgram(QStringLiteral(RENOVIX_FAKE_CLIENT));
  // Only stderr is forwarded, so stdout stays in the pipe for ReadLines.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FakeClient::~FakeClient() {
  // A client still running is asked to quit and is killed if it has not ended within 5 seconds, so
  // no helper outlives the test.
  if (process_.state() == QProcess::NotRunning) return;
  Command("quit");
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

bool FakeClient::Start() {
  process_.start();
  // Start succeeds only after the process started within 10 seconds and printed "ready" within
  // WaitForLine's default time.
  return process_.waitForStarted(10000) && WaitForLine(QStringLiteral("ready"));
}

void FakeClient::ReadLines() {
  // Output arrives in pieces, so the bytes after the last newline stay in pending_ until a later
  // read completes the line. For example, "ready\nsta" adds "ready" and keeps "sta".
  pending_.append(process_.readAllStandardOutput());
  for (int end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
    // Each line is decoded as Latin-1 and stored without its newline.
    lines_ << QString::fromLatin1(pending_.left(end));
    pending_.remove(0, end + 1);
  }
}

bool FakeClient::HasLine(const QString& line) {
  ReadLines();
  // lines_ holds every line seen since the start, so a line printed before this call still counts.
  return lines_.contains(line);
}

QStringList FakeClient::Lines() {
  ReadLines();
  return lines_;
}

bool FakeClient::WaitForLine(const QString& line, int timeout_ms) {
  return QTest::qWaitFor(
      [&] {
        // Each round waits at most 20 ms for output and then checks. qWaitFor runs the event loop
        // between rounds until the line appears or timeout_ms passes.
        process_.waitForReadyRead(20);
        return HasLine(line);
      },
      timeout_ms);
}

void FakeClient::Command(const QByteArray& line) {
  // The appended newline ends the command line for the helper. The write waits up to 5 seconds to
  // reach the pipe.
  process_.write(line + '\n');
  process_.waitForBytesWritten(5000);
}

bool FakeClient::WaitForExit(int timeout_ms) {
  const bool ended = process_.waitForFinished(timeout_ms);
  // Reading after the wait collects the lines printed just before the exit as well.
  ReadLines();
  return ended;
}

bool FakeClient::QuitWith(QProcess& updater) {
  Command("quit");
  // The client is waited for first; the updater then gets up to 10 seconds, and true needs both to
  // have ended.
  const bool client_ended = WaitForExit();
  return updater.waitForFinished(10000) && client_ended;
}

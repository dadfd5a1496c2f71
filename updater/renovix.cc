#include "updater/renovix.h"

#include <fmt/format.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include "client/updater_link/node_url.h"
#include "client/updater_link/update_message_type.h"
#include "platform/updater/private_temp_folder.h"
#include "platform/updater/running_program.h"
#include "updater/app_info.h"
#include "updater/installer_file.h"
#include "updater/scheduled_task.h"
#include "updater/transfer_message.h"
#include "updater/update_dialog_page.h"
#include "updater/update_info.h"
#include "updater/updater_logger.h"
#include "updater/updater_settings.h"
#include "utils/local_peer.h"
#include "utils/safe_path.h"
#include "utils/single_application.h"

namespace {

const char* const kLogTag = kRenovixLogTag;

constexpr int kFlushIntervalMs = 5000;
constexpr int kAppSocketWaitMs = 500;
// The client waits for nothing once it has our kInstallNow; what we write before we
// end must leave the process.
constexpr int kLinkFlushMs = 1000;
// How long the client's kClientExited may trail its exit: the two travel on different
// sockets.
constexpr int kClientExitedGraceMs = 5000;

// The values of Renovix::kUpdateFailedVariable.
constexpr char kFailedToStart[] = "start";
constexpr char kFailedToFinish[] = "finish";

std::string Text(const QString& text) { return text.toStdString(); }

// Copies `source` over `target`; false with the system's reason in `why`.
bool CopyFileReplacing(const QString& source, const QString& target, QString* why) {
  QFile old(target);
  if ((old.exists() || QFileInfo(target).isSymLink()) && !old.remove()) {
    *why = QStringLiteral("cannot remove the old file: %1").arg(old.errorString());
    return false;
  }
  QFile from(source);
  if (!from.copy(target)) {
    *why = from.errorString();
    return false;
  }
  return true;
}

}  // namespace

QString Renovix::AppServerName() {
  return utils::SingleApplication::ServerAddressFor(QStringLiteral("Castora"));
}

bool Renovix::ShowsWindows(const QString& run_type) {
  return run_type == QLatin1String("BackgroundRun") || run_type == QLatin1String("Install");
}

Renovix::Renovix(const QString& run_type, QObject* parent) : QObject(parent), run_type_(run_type) {
  flush_timer_.setInterval(kFlushIntervalMs);
  connect(&flush_timer_, &QTimer::timeout, this, [] { FlushLogger(); });
  flush_timer_.start();
}

Renovix::~Renovix() = default;

Interaction& Renovix::interaction() {
  if (!interaction_) interaction_ = std::make_unique<Interaction>();
  return *interaction_;
}

void Renovix::Quit() {
  quitting_ = true;
  QCoreApplication::exit(exit_code_);
}

void Renovix::Run() {
  LogInfo(kLogTag, fmt::format("Run Type: {}", Text(run_type_)));
  // The installer has no ".exe" here; it is a program of its own like the client.
  installer_path_ = QStringLiteral("%1/CastoraUpdate/%2Setup")
                        .arg(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                             AppInfo::Instance().GetAppName());
  if (run_type_ == QLatin1String("BackgroundRun")) {
    BackgroundRun();
  } else if (run_type_ == QLatin1String("Install")) {
    Install();
  } else if (run_type_ == QLatin1String("CreateScheduledTask")) {
    // The installer's package script sees the outcome: without the task no later
    // update can be installed.
    if (!CreateScheduledTask()) exit_code_ = 1;
    Quit();
  } else {
    LogError(kLogTag, fmt::format("No such run type: {}", Text(run_type_)));
    Quit();
  }
}

void Renovix::BackgroundRun() {
  // Read once and taken out of our environment, so that nothing this program starts
  // (the task, and through it the installation run) carries it on.
  const QString failed = qEnvironmentVariable(kUpdateFailedVariable);
  qunsetenv(kUpdateFailedVariable);
  if (!ConnectAppSocket()) return;
  if (!WaitTransferMessageValid()) return;

  UpdaterSettings& settings = UpdaterSettings::Instance();
  if (failed.isEmpty() && settings.GetUpdateAtNextStartup() && QFile::exists(installer_path_)) {
    // Verified in an earlier run: installed without asking, whether the user pressed
    // Cancel then or never saw the dialog.
    LogInfo(kLogTag, "Update at startup, ready to install");
    if (PrepareInstall()) return;
    // No hand-over: the client starts normally and the package stays pending for the
    // next start.
  }
  transfer_message_->SendMessage(updater_link::kNoNeedToUpdate);
  LogInfo(kLogTag, "No need to update, this program runs in the background");
  if (!failed.isEmpty() && PackageIsThere()) {
    // The client was started again after this package failed: it is offered at once,
    // saying so, and installed only when the user asks.
    failure_to_say_ = failed == QLatin1String(kFailedToFinish) ? UpdateFailure::kDidNotFinish
                                                                : UpdateFailure::kDidNotStart;
    transfer_message_->SendMessage(updater_link::kUpdateReady);
  }

  update_info_ = new UpdateInfo(this);
  downloader_ = new Downloader(this);
  connect(downloader_, &Downloader::Finished, this, &Renovix::OnDownloadFinshed);
  connect(&interaction(), &Interaction::UpdateNow, this, &Renovix::OnUpdateNow);
  connect(&check_timer_, &QTimer::timeout, this, &Renovix::CheckUpdate);
  check_timer_.setInterval(check_interval_ms_);
  check_timer_.start();
  CheckUpdate();
}

bool Renovix::ConnectAppSocket() {
  app_socket_connection_ = connect(&app_socket_, &QLocalSocket::disconnected, this, &Renovix::OnAppExited);
  app_socket_.connectToServer(AppServerName(), QIODevice::ReadWrite);
  if (!app_socket_.waitForConnected(kAppSocketWaitMs)) {
    LogError(kLogTag, fmt::format("Connect to app socket failed: {}", Text(app_socket_.errorString())));
    Quit();
    return false;
  }
  // Anyone may take the name first in the shared temporary folder: only a client of
  // this user is one whose life the updater follows.
  if (!utils::PeerIsSameUser(app_socket_)) {
    LogError(kLogTag, fmt::format("Connect to app socket failed: the server is run by {}",
                                  Text(utils::PeerText(app_socket_))));
    disconnect(app_socket_connection_);
    app_socket_.abort();
    Quit();
    return false;
  }
  LogInfo(kLogTag, "Connect to app socket: connected");
  return true;
}

bool Renovix::WaitTransferMessageValid() {
  transfer_message_ = new TransferMessage(updater_link::NodeUrl(), this);
  // Connected before the wait: a message that arrived before would be lost.
  connect(transfer_message_, &TransferMessage::NewMessage, this, &Renovix::OnNewMessage);
  LogInfo(kLogTag, "Waiting for Qtro to be valid");
  if (!transfer_message_->IsValid()) {
    QEventLoop loop;
    connect(transfer_message_, &TransferMessage::Valid, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Quitting (the client went away meanwhile) ends the wait as well.
  return !quitting_ && transfer_message_->IsValid();
}

void Renovix::CheckUpdate() {
  // The request waits in a nested event loop in which this timer keeps firing. The
  // timer also runs through a download, which ends within its deadline; a check that
  // comes meanwhile leaves the download alone.
  if (checking_ || (downloader_ != nullptr && downloader_->IsDownloading())) return;
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  UpdaterSettings& settings = UpdaterSettings::Instance();
  if (today == settings.GetLastCheckUpdateDate()) return;
  checking_ = true;
  const bool fetched = update_info_->FetchUpdateInfo();
  checking_ = false;
  // A failed request does not count: no date, so the next timeout asks again.
  if (quitting_ || !fetched) return;
  settings.SetLastCheckUpdateDate(today);
  if (update_info_->NeedUpdate()) StartDownload();
}

void Renovix::StartDownload() {
  UpdaterSettings& settings = UpdaterSettings::Instance();
  const QString url = update_info_->GetDownloadUrl();
  const QString md5 = update_info_->GetFileMd5();
  // A partial file is continued only for the very package that it belongs to.
  downloader_->SetResumable(url == settings.GetLastDownloadUrl() && md5 == settings.GetLastDownloadFileMd5());
  settings.SetLastDownloadUrl(url);
  settings.SetLastDownloadFileMd5(md5);
  downloader_->Download(QUrl(url, QUrl::TolerantMode), installer_path_);
}

void Renovix::OnDownloadFinshed(Downloader::DownloadState state) {
  // Whatever the outcome: the day is stored, so the next real check is on a later day.
  check_timer_.start();
  if (state != Downloader::kDone) return;
  if (!VerifyInstallerAndMakeExecutable(installer_path_, update_info_->GetFileMd5())) {
    LogError(kLogTag, "Installation package MD5 does not match");
    QFile::remove(installer_path_);
    return;
  }
  UpdaterSettings& settings = UpdaterSettings::Instance();
  settings.SetUpdateAtNextStartup(true);
  settings.SetUpdateDescription(update_info_->GetUpdateDescription());
  if (transfer_message_) transfer_message_->SendMessage(updater_link::kUpdateReady);
}

void Renovix::OnNewMessage(int type) {
  switch (type) {
    case updater_link::kClientExited:
      if (quitting_) return;
      if (!RunScheduledTask()) {
        LogError(kLogTag, "The installation cannot start, restart the application");
        RestartClientAfterFailure(UpdateFailure::kDidNotStart);
        return;
      }
      // Handed over. A package the user chose is no longer pending; one installed at
      // the start stays pending until the installation run has finished with it.
      if (hand_over_by_user_) UpdaterSettings::Instance().SetUpdateAtNextStartup(false);
      Quit();
      return;
    case updater_link::kShowUpdateDialog:
      // The description stored with the verified package: the answer of a check that
      // found it in an earlier run is gone.
      interaction().ShowUpdateDialog(UpdaterSettings::Instance().GetUpdateDescription());
      if (failure_to_say_) {
        SayFailure(*failure_to_say_);
        failure_to_say_.reset();
      }
      return;
    default:
      LogWarn(kLogTag, fmt::format("Unkown message: {}", Text(updater_link::KeyOf(type))));
      return;
  }
}

void Renovix::OnUpdateNow() {
  // The flag stays set until the hand-over has happened: one that cannot start while
  // the client runs leaves the package pending as it was; one that fails once the
  // client has ended has the restarted client's updater offer it again.
  hand_over_by_user_ = PrepareInstall();
  // The dialog hid itself for the hand-over; without one the user would see nothing
  // happen. The offer comes back with the failure said, and stays pending while the
  // package is there.
  if (!hand_over_by_user_) interaction().ShowUpdateFailed();
}

bool Renovix::PrepareInstall() {
  const QString app_path = QStringLiteral("%1/%2").arg(QCoreApplication::applicationDirPath(),
                                                       AppInfo::Instance().GetAppName());
  UpdaterSettings::Instance().SetAppPath(app_path);
  LogInfo(kLogTag, fmt::format("Set Application path: {}", Text(app_path)));
  // Asked before the client is asked to end, which cannot be taken back: a package
  // installed meanwhile by another run (and removed by it) leaves nothing to install.
  if (!PackageIsThere()) {
    LogError(kLogTag, fmt::format("The installation package \"{}\" is gone, there is nothing to install",
                                  Text(installer_path_)));
    UpdaterSettings::Instance().SetUpdateAtNextStartup(false);
    return false;
  }
  // Another client of this user would go on running the old program, its offer
  // standing for a package installed under it.
  if (const std::optional<qint64> other = AnotherClient(app_path)) {
    LogError(kLogTag, fmt::format("Another client of this user runs (process {}), the update is kept until it "
                                  "has ended",
                                  *other));
    return false;
  }
  const QString copy = CopyRuntimeToTemp();
  if (copy.isEmpty()) {
    // The task would have nothing to start: the client is not asked to end, and the
    // package is handed over at a later start.
    LogError(kLogTag, "Copy runtime to temp failed, the update is kept for a later start");
    return false;
  }
  // The installer and the task's copy must both be able to run; found now, while the
  // client still runs, so that a package or a task that cannot start costs the user
  // nothing. A task left by an older build is replaced on the way.
  std::string why;
  QString failure;
  if (!utils::ProgramsCanRunFrom(QFile::encodeName(QFileInfo(installer_path_).absolutePath()).toStdString(), &why)) {
    LogError(kLogTag, fmt::format("The installation package cannot be started: {}", why));
    LogError(kLogTag, "The installation cannot start, the update is kept for a later start");
    return false;
  }
  if (!ScheduledTaskStarts(copy, &failure)) {
    LogError(kLogTag, fmt::format("The scheduled task cannot start the update program: {}", Text(failure)));
    LogError(kLogTag, "The installation cannot start, the update is kept for a later start");
    return false;
  }
  // The client's coming exit is expected now and must not end the updater: its
  // kClientExited, which it sends just before, starts the installation. Only a client
  // that ends without that word (it crashed on the way out) leaves the updater waiting
  // for nothing; after a grace time the hand-over has failed.
  disconnect(app_socket_connection_);
  app_socket_connection_ = connect(&app_socket_, &QLocalSocket::disconnected, this, [this] {
    QTimer::singleShot(kClientExitedGraceMs, this, [this] {
      if (quitting_) return;
      LogError(kLogTag, "App exited without kClientExited, the installation does not start");
      RestartClientAfterFailure(UpdateFailure::kDidNotStart);
    });
  });
  transfer_message_->SendMessage(updater_link::kInstallNow);
  transfer_message_->Flush(kLinkFlushMs);
  return true;
}

QString Renovix::CopyRuntimeToTemp() {
  // Linux needs no runtime libraries beside the copy (the system's Qt serves): the
  // updater's own program and the installation's identity, which it reads from its
  // own folder.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && utils::UserRuntimeFolder().isEmpty()) {
    LogWarn(kLogTag, fmt::format("XDG_RUNTIME_DIR \"{}\" is not a folder of this user's own with mode 0700, "
                                 "it is not used",
                                 Text(runtime)));
  }
  QString no_folder;
  const QString target_dir = platform::updater::PrivateTempFolder(&no_folder);
  if (target_dir.isEmpty()) {
    LogError(kLogTag, fmt::format("No private temporary folder for the update program: {}", Text(no_folder)));
    return QString();
  }
  const QString source_dir = QCoreApplication::applicationDirPath();
  const QStringList names = {QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                             QStringLiteral("VersionConfig.json")};
  bool all = true;
  for (const QString& name : names) {
    const QString source = source_dir + QLatin1Char('/') + name;
    const QString target = target_dir + QLatin1Char('/') + name;
    QString why;
    if (CopyFileReplacing(source, target, &why)) {
      LogInfo(kLogTag, fmt::format("Copy \"{}\" to \"{}\" : true", Text(source), Text(target)));
    } else {
      LogError(kLogTag, fmt::format("Copy \"{}\" to \"{}\" : false ({})", Text(source), Text(target), Text(why)));
      all = false;
    }
  }
  return all ? target_dir + QLatin1Char('/') + names.front() : QString();
}

bool Renovix::PackageIsThere() const { return QFileInfo(installer_path_).isFile(); }

std::optional<qint64> Renovix::AnotherClient(const QString& app_path) const {
  // The client this updater follows is the process at the other end of its watch.
  const std::optional<pid_t> ours = utils::PeerPid(app_socket_);
  for (const qint64 pid : platform::updater::ProcessesRunning(app_path)) {
    if (!ours || pid != *ours) return pid;
  }
  return std::nullopt;
}

void Renovix::Install() {
  interaction().ShowUpdating();
  connect(&install_process_, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
          &Renovix::OnInstallFinished);
  connect(&install_process_, &QProcess::errorOccurred, this, &Renovix::OnInstallProcessError);
  install_timer_.setSingleShot(true);
  install_timer_.setInterval(install_bound_ms_);
  connect(&install_timer_, &QTimer::timeout, this, &Renovix::OnInstallTimeout);
  const QString install_dir = QFileInfo(UpdaterSettings::Instance().GetAppPath()).absolutePath();
  LogInfo(kLogTag, fmt::format("Installing ... (Install Package Path: \"{}\" Install Dir: \"{}\")",
                               Text(installer_path_), Text(install_dir)));
  // Started first: an installer that cannot start at all stops it at once.
  install_timer_.start();
  install_process_.start(installer_path_,
                         {QStringLiteral("/S"), QStringLiteral("/type"), QStringLiteral("update")},
                         QIODevice::ReadWrite);
}

void Renovix::OnInstallFinished(int exit_code, QProcess::ExitStatus exit_status) {
  if (install_handled_) return;
  install_handled_ = true;
  install_timer_.stop();
  if (exit_status != QProcess::NormalExit || exit_code != 0) {
    OnInstallFailed(exit_status == QProcess::NormalExit ? fmt::format("exit code {}", exit_code)
                                                        : std::string("crashed"),
                    UpdateFailure::kDidNotFinish);
    return;
  }
  LogInfo(kLogTag, "Install finished");
  interaction().FinishUpdating();
  LogInfo(kLogTag, "Remove the installation package file");
  QFile::remove(installer_path_);
}

void Renovix::OnInstallProcessError(QProcess::ProcessError error) {
  const char* key = QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
  const std::string name = key ? std::string(key) : std::to_string(static_cast<int>(error));
  LogError(kLogTag, fmt::format("Install preocess error: {}", name));
  // Only these two end the installer's run; a read or write error on its channels
  // leaves it running, and its end still comes as finished.
  if (error != QProcess::FailedToStart && error != QProcess::Crashed) return;
  if (install_handled_) return;
  install_handled_ = true;
  install_timer_.stop();
  OnInstallFailed(name, error == QProcess::FailedToStart ? UpdateFailure::kDidNotStart
                                                         : UpdateFailure::kDidNotFinish);
}

void Renovix::OnInstallTimeout() {
  if (install_handled_) return;
  install_handled_ = true;
  const std::string bound = fmt::format("{:g} s", install_bound_ms_ / 1000.0);
  LogError(kLogTag, fmt::format("The installer did not end within {}, it is ended", bound));
  install_process_.KillGroup();
  install_process_.waitForFinished(kLinkFlushMs);
  OnInstallFailed(fmt::format("did not end within {}", bound), UpdateFailure::kDidNotFinish);
}

void Renovix::OnInstallFailed(const std::string& reason, UpdateFailure failure) {
  LogError(kLogTag, fmt::format("Install failed ({}), restart the application", reason));
  RestartClientAfterFailure(failure);
}

void Renovix::RestartClientAfterFailure(UpdateFailure failure) {
  // The package stays for the user to try again, but is no longer handed over unasked:
  // the restarted client's updater would end the client again at once, and a package
  // that keeps failing would end it at every start.
  UpdaterSettings::Instance().SetUpdateAtNextStartup(false);
  // Nothing more to do here: the restarted client starts an updater of its own, which
  // must be the only one that hears it (this one would otherwise obey its
  // kClientExited too).
  quitting_ = true;
  check_timer_.stop();
  disconnect(app_socket_connection_);
  app_socket_.abort();
  if (transfer_message_) {
    transfer_message_->deleteLater();
    transfer_message_ = nullptr;
  }
  if (interaction_) interaction_->hide();  // the installation run's progress
  // That updater offers the package again and says how this try failed; one dialog,
  // shown when the client's window allows it, whose Update tries again.
  qputenv(kUpdateFailedVariable, failure == UpdateFailure::kDidNotStart ? kFailedToStart : kFailedToFinish);
  const bool started = Interaction::StartClient();
  qunsetenv(kUpdateFailedVariable);
  if (started) {
    FlushLogger();
    Quit();
    return;
  }
  // No client, so no updater of its own to say it: said here, and this program ends
  // when the user has read it (either button).
  Interaction& dialog = interaction();
  disconnect(&dialog, &Interaction::UpdateNow, this, &Renovix::OnUpdateNow);
  connect(&dialog, &Interaction::UpdateNow, this, &Renovix::Quit);
  connect(dialog.update_dialog_page()->cancel_button(), &QPushButton::clicked, this, &Renovix::Quit);
  dialog.update_dialog_page()->SetDescription(UpdaterSettings::Instance().GetUpdateDescription());
  SayFailure(failure);
  // The program may wait long for the user from here.
  FlushLogger();
}

void Renovix::SayFailure(UpdateFailure failure) {
  interaction().ShowUpdateFailed(failure);
  LogInfo(kLogTag, failure == UpdateFailure::kDidNotStart ? "Update dialog: the update could not start"
                                                          : "Update dialog: the update did not finish");
}

void Renovix::OnAppExited() {
  LogInfo(kLogTag, "App exited, update program exited");
  Quit();
}

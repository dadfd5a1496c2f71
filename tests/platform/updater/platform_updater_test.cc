/*
 * Tests the updater's platform layer. It checks how the update server address and the task tool
 * program are chosen from the environment, and which network interface supplies the hardware
 * address. It checks how the private temporary folder is checked, tightened or replaced by a
 * fallback in the user's data folder, and how UTF-16 task documents are parsed. The TaskToolTest
 * fixture copies the built task tool into its own temporary folder and runs it as a child process,
 * with the data and runtime folders pointed into that folder. Registered documents then land in a
 * store that the test can inspect and alter.
 */
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/updater/hardware_address.h"
#include "platform/updater/private_temp_folder.h"
#include "platform/updater/task_store.h"
#include "platform/updater/task_tool.h"
#include "platform/updater/update_service.h"
#include "tests/support/noexec_mount.h"
#include "tests/support/open_watch.h"
#include "tests/support/scoped_env.h"

namespace {

using platform::updater::NetworkInterfaceFacts;

using testing_support::ScopedEnv;

TEST(UpdateServiceTest, EnvironmentOverridesTheCompiledDefault) {
  const struct {
    QByteArray env;
    QString expected;
  } cases[] = {
      {QByteArray(), platform::updater::DefaultUpdateServerAddress()},
      {QByteArray(""), platform::updater::DefaultUpdateServerAddress()},
      {"http://127.0.0.1:8808", "http://127.0.0.1:8808"},
      {"https://updates.example.test/", "https://updates.example.test"},
  };
  for (const auto& c : cases) {
    ScopedEnv env(platform::updater::kUpdateServerEnv, c.env);
    EXPECT_EQ(platform::updater::UpdateServerAddress(), c.expected) << c.env.constData();
  }
  // The default obeys the same rule as an override, so callers can append a path beginning with
  // '/' to either.
  EXPECT_FALSE(platform::updater::DefaultUpdateServerAddress().endsWith('/'));
}

// The case labels show the three flags of NetworkInterfaceFacts read as up, running and loopback,
// in that order, followed by the address. An interface qualifies only when it is up, running and
// not loopback.
TEST(HardwareAddressTest, FirstUpRunningNonLoopbackInterfaceWins) {
  const QString a = QStringLiteral("AA:BB:CC:DD:EE:01");
  const QString b = QStringLiteral("AA:BB:CC:DD:EE:02");
  const struct {
    const char* what;
    std::vector<NetworkInterfaceFacts> interfaces;
    QString expected;
  } cases[] = {
      {"none", {}, QString()},
      {"loopback only", {{true, true, true, QStringLiteral("00:00:00:00:00:00")}}, QString()},
      {"down, then up", {{false, false, false, a}, {true, true, false, b}}, b},
      {"up but not running", {{true, false, false, a}, {true, true, false, b}}, b},
      {"order decides", {{true, true, true, a}, {true, true, false, a}, {true, true, false, b}}, a},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::updater::PickHardwareAddress(c.interfaces), c.expected) << c.what;

  // With this variable set to "1", the address read from the machine is expected to be empty, as
  // in the loopback-only case above.
  ScopedEnv env(platform::updater::kLoopbackOnlyEnv, "1");
  EXPECT_EQ(platform::updater::HardwareAddress(), QString());
}

// The folder is the runtime folder plus "/Renovix". It must end with mode 0700.
TEST(PrivateTempFolderTest, IsPrivateToTheUserAndNeverAFollowedLink) {
  QTemporaryDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
  const QString folder = platform::updater::PrivateTempFolder();
  EXPECT_EQ(folder, dir.path() + QStringLiteral("/Renovix"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  // Masking with 07777 keeps the setuid, setgid and sticky bits, so any extra bit fails the check
  // as well as loose permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A folder left open to others is closed again.
  ::chmod(QFile::encodeName(folder).constData(), 0777);
  // A second call returns the same path and narrows the mode back to 0700 rather than refusing the
  // folder.
  EXPECT_EQ(platform::updater::PrivateTempFolder(), folder);
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // The folder in the user's data folder serves wherever the runtime folder's does not
  // pass the check that the task tool applies to the program it starts.
  const QString fallback =
      qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/CastoraUpdate/temp");
  // Only root can hand a link to uid 4243 with lchown, so this part and the link case below run
  // only as root.
  if (::geteuid() == 0) {
    // A link of another user planted in its place is not followed.
    QTemporaryDir other;
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(other.path(), folder));
    ASSERT_EQ(::lchown(QFile::encodeName(folder).constData(), 4243, 4243), 0);
    EXPECT_EQ(platform::updater::PrivateTempFolder().toStdString(), fallback.toStdString());
    // QFile::remove deletes the link itself and leaves its target alone, so the next calls start
    // without a planted folder.
    ASSERT_TRUE(QFile::remove(folder));
  }
  // Each case builds runtime/ under parent/ in a fresh folder. Only one of the two folders is
  // loosened, or a link owned by uid 4243 is put in front of it. Every case is expected to fall
  // back to the data folder.
  struct Case {
    const char* what;
    mode_t runtime_mode;
    mode_t parent_mode;
    bool through_link;  // XDG_RUNTIME_DIR names a link to the folder
  };
  const Case cases[] = {
      {"runtime folder others can write", 0777, 0700, false},
      {"a folder above it others can write", 0700, 0777, false},
      {"reached through a link of another user", 0700, 0755, true},
  };
  for (const Case& c : cases) {
    // The link case needs lchown to another user, which only root can do.
    if (c.through_link && ::geteuid() != 0) continue;
    QTemporaryDir other_runtime;
    const QString parent = other_runtime.filePath(QStringLiteral("parent"));
    QString runtime_path = parent + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime_path));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime_path).constData(), c.runtime_mode), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), c.parent_mode), 0);
    if (c.through_link) {
      const QString link = other_runtime.filePath(QStringLiteral("link"));
      ASSERT_TRUE(QFile::link(runtime_path, link));
      ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 4243, 4243), 0);
      runtime_path = link;
    }
    ScopedEnv env("XDG_RUNTIME_DIR", runtime_path.toLocal8Bit());
    // Results are compared as std::string so that gtest can print both paths when they differ.
    EXPECT_EQ(platform::updater::PrivateTempFolder().toStdString(), fallback.toStdString()) << c.what;
  }

  // With no runtime folder, the fallback is created and given mode 0700 too.
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", QByteArray());
  EXPECT_EQ(platform::updater::PrivateTempFolder().toStdString(), fallback.toStdString());
  ASSERT_EQ(::stat(QFile::encodeName(fallback).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Without HOME and XDG_DATA_HOME the data folder would be "/.local/share": not used.
  ScopedEnv no_home("HOME", QByteArray());
  ScopedEnv no_data("XDG_DATA_HOME", QByteArray());
  QString why;
  // The function returns an empty path and fills the reason instead of building a folder from the
  // root-relative data path.
  EXPECT_TRUE(platform::updater::PrivateTempFolder(&why).isEmpty());
  EXPECT_FALSE(why.isEmpty());
}

// A copy placed where no program can be started would only be found once the client
// had ended: such a folder does not serve, and the next one is taken.
TEST(PrivateTempFolderTest, AFolderOnANoexecMountDoesNotServe) {
  // An empty string means the namespace was entered. Otherwise it holds the reason, and the test
  // is skipped because noexec mounts cannot be made.
  const QString missing = testing_support::EnterPrivateMountNamespace();
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  QTemporaryDir runtime;
  QTemporaryDir data;
  ASSERT_TRUE(testing_support::MakeNoexec(data.path()));
  ScopedEnv data_env("XDG_DATA_HOME", data.path().toLocal8Bit());
  {
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // Only the data folder is noexec at this point, so the runtime folder still serves.
    EXPECT_EQ(platform::updater::PrivateTempFolder(), runtime.path() + QStringLiteral("/Renovix"));
  }
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", QByteArray());
  QString why;
  // When the only candidate is the noexec data folder, the result is empty, and the reason names
  // noexec.
  EXPECT_TRUE(platform::updater::PrivateTempFolder(&why).isEmpty());
  EXPECT_TRUE(why.contains(QStringLiteral("noexec"))) << why.toStdString();
  testing_support::EndNoexec(data.path());
  // The roles are swapped: now the runtime folder is noexec, so the data folder's temp folder is
  // taken even though XDG_RUNTIME_DIR is set.
  ASSERT_TRUE(testing_support::MakeNoexec(runtime.path()));
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  EXPECT_EQ(platform::updater::PrivateTempFolder(), data.path() + QStringLiteral("/CastoraUpdate/temp"));
  testing_support::EndNoexec(runtime.path());
}

// Builds a minimal task document with the command and arguments HTML-escaped, so "a&b" is stored
// as "a&amp;b". It encodes the document as UTF-16 little-endian behind the FF FE byte-order mark.
// Each QChar is written low byte first, so 'A' (0x0041) becomes 41 00.
QByteArray TaskDocumentUtf16(const QString& command, const QString& arguments) {
  const QString text = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
      "<Actions Context=\"Author\"><Exec><Command>%1</Command><Arguments>%2</Arguments>"
      "</Exec></Actions></Task>\n")
                           .arg(command.toHtmlEscaped(), arguments.toHtmlEscaped());
  QByteArray bytes("\xFF\xFE", 2);
  for (QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

TEST(TaskDocumentTest, ActionIsReadAndBadDocumentsAreRefused) {
  platform::updater::TaskAction action;
  QString error;
  // The escaped '&' must come back unescaped. The quoted argument must be kept as one word, so
  // "Install \"x y\"" yields {"Install", "x y"}.
  ASSERT_TRUE(platform::updater::ParseTaskDocument(
      TaskDocumentUtf16(QStringLiteral("/run/a&b/Renovix"), QStringLiteral("Install \"x y\"")),
      &action, &error))
      << error.toStdString();
  EXPECT_EQ(action.command, QStringLiteral("/run/a&b/Renovix"));
  EXPECT_EQ(action.arguments, (QStringList{"Install", "x y"}));

  // Each entry is refused for its own reason. "not XML" carries a valid mark but only the
  // characters "xy", and "unclosed" lacks the closing Actions and Task tags.
  const struct {
    const char* what;
    QByteArray bytes;
  } bad[] = {
      {"empty", QByteArray()},
      {"not XML", QByteArray("\xFF\xFEx\0y\0", 6)},
      {"other root", "<Other><Actions><Exec><Command>/bin/true</Command></Exec></Actions></Other>"},
      {"no command", "<Task><Actions><Exec><Arguments>Install</Arguments></Exec></Actions></Task>"},
      {"empty command", TaskDocumentUtf16(QString(), QStringLiteral("Install"))},
      {"unclosed", "<Task><Actions><Exec><Command>/bin/true</Command></Exec>"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(platform::updater::ParseTaskDocument(c.bytes, &action, &error)) << c.what;
  }
}

class TaskToolTest : public testing::Test {
 protected:
  // The installer script writes its arguments one per line to "$0.args" and then renames that file
  // to "started". Because of the rename, the marker only appears once complete, so a poll that
  // sees it never reads a partial file.
  void SetUp() override {
    xml_ = dir_.filePath(QStringLiteral("task.xml"));
    marker_ = dir_.filePath(QStringLiteral("started"));
    script_ = dir_.filePath(QStringLiteral("installer.sh"));
    QFile script(script_);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nmv \"$0.args\" \"$(dirname \"$0\")/started\"\n");
    script.close();
    // Owner-only permissions keep the script from being a program other users can change, which
    // the tool would refuse.
    QFile::setPermissions(script_, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    WriteDocument(script_, QStringLiteral("Install"));
  }
  void WriteDocument(const QString& command, const QString& arguments) {
    QFile file(xml_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(TaskDocumentUtf16(command, arguments));
  }
  // Runs the built tool, placed in a folder of this test (its store for every user is
  // beside it), with the data and runtime folders of this test.
  int Tool(const QStringList& arguments, QString* output = nullptr) {
    const QString tool = dir_.filePath(QStringLiteral("bin/renovix-tasks"));
    if (!QFile::exists(tool)) {
      EXPECT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("bin"))));
      EXPECT_TRUE(QFile::copy(QStringLiteral(RENOVIX_TASKS_PROGRAM), tool));
      QDir().mkpath(dir_.filePath(QStringLiteral("runtime")));
      ::chmod(QFile::encodeName(dir_.filePath(QStringLiteral("runtime"))).constData(), 0700);
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("runtime")));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(tool, arguments);
    EXPECT_TRUE(process.waitForFinished(10000));
    if (output) *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  // Root registers for every user, beside the tool; a user for themselves.
  QString Stored(const char* name) const {
    // For root the store is bin/tasks beside the copied tool; for other users it is
    // data/CastoraUpdate/tasks.
    return dir_.filePath((::geteuid() == 0 ? QStringLiteral("bin/tasks/%1.xml")
                                           : QStringLiteral("data/CastoraUpdate/tasks/%1.xml"))
                             .arg(QLatin1String(name)));
  }

  QTemporaryDir dir_;
  QString xml_, marker_, script_;
};

TEST_F(TaskToolTest, CreateRefusesToReplaceWithoutForce) {
  EXPECT_EQ(Tool({"/create", "/tn", "Renovix", "/xml", xml_}), 0);
  EXPECT_TRUE(QFile::exists(Stored("Renovix")));
  WriteDocument(QStringLiteral("/bin/other"), QStringLiteral("Install"));
  // Without /f, a second create fails and the earlier registration stays in place.
  EXPECT_NE(Tool({"/create", "/tn", "Renovix", "/xml", xml_}), 0);
  EXPECT_NE(QFile(Stored("Renovix")).size(), 0);
  // With /f, the stored document is replaced, so parsing it yields the new command.
  EXPECT_EQ(Tool({"/create", "/tn", "Renovix", "/xml", xml_, "/f"}), 0);
  QFile stored(Stored("Renovix"));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  platform::updater::TaskAction action;
  QString error;
  ASSERT_TRUE(platform::updater::ParseTaskDocument(stored.readAll(), &action, &error));
  EXPECT_EQ(action.command, QStringLiteral("/bin/other"));
}

TEST_F(TaskToolTest, RunStartsTheCommandWithItsArguments) {
  ASSERT_EQ(Tool({"/create", "/tn", "Renovix", "/xml", xml_, "/f"}), 0);
  EXPECT_EQ(Tool({"/run", "/tn", "Renovix"}), 0);
  // The program is started without waiting, so the marker is polled for up to 100 × 50 ms = 5 s.
  for (int i = 0; i < 100 && !QFile::exists(marker_); ++i) QTest::qWait(50);
  QFile started(marker_);
  ASSERT_TRUE(started.open(QIODevice::ReadOnly));
  // printf '%s\n' writes one line per argument, so the single argument "Install" gives
  // "Install\n".
  EXPECT_EQ(started.readAll(), QByteArray("Install\n"));
}

// The program a task starts: a bare name is the user's copy in the private temporary
// folder, found when the task starts; a task document or a program that another user
// could change is refused, and nothing is started.
TEST_F(TaskToolTest, QueryNamesTheProgramAndRefusesWhatOthersCanChange) {
  // A bare command name is expected to resolve to this path under the private folder, which lies
  // inside the fixture's runtime folder.
  const QString copy = dir_.filePath(QStringLiteral("runtime/Renovix/installer.sh"));
  const QString open_folder = dir_.filePath(QStringLiteral("open"));
  const QString foreign = dir_.filePath(QStringLiteral("foreign.sh"));
  struct Case {
    const char* what;
    QString command;
    mode_t document_mode;
    QString expected;  // empty: refused
  };
  const Case cases[] = {
      {"bare name", QStringLiteral("installer.sh"), 0644, copy},
      {"own program", script_, 0644, script_},
      {"document others can write", script_, 0666, QString()},
      {"program of another user", foreign, 0644, QString()},
      {"program in a folder others can write", open_folder + QStringLiteral("/installer.sh"), 0644, QString()},
  };
  QString output;
  // Before any task is registered, the query fails.
  ASSERT_NE(Tool({"/query", "/tn", "Renovix"}, &output), 0);  // no task yet
  ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
  ASSERT_TRUE(QFile::copy(script_, copy));
  ASSERT_TRUE(QFile::copy(script_, foreign));
  ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 4243, 4243), 0);
  ASSERT_TRUE(QDir().mkpath(open_folder));
  ASSERT_TRUE(QFile::copy(script_, open_folder + QStringLiteral("/installer.sh")));
  ASSERT_EQ(::chmod(QFile::encodeName(open_folder).constData(), 0777), 0);
  // Every program a case names is watched, so the final check can show that neither a query nor a
  // refused start opened any of them.
  testing_support::OpenWatch watch({script_, copy, foreign, open_folder + QStringLiteral("/installer.sh")});
  ASSERT_TRUE(watch.valid());
  for (const Case& c : cases) {
    WriteDocument(c.command, QStringLiteral("Install"));
    ASSERT_EQ(Tool({"/create", "/tn", "Renovix", "/xml", xml_, "/f"}), 0) << c.what;
    // Only the stored document's mode changes per case. 0666 lets others write it, which must lead
    // to refusal.
    ASSERT_EQ(::chmod(QFile::encodeName(Stored("Renovix")).constData(), c.document_mode), 0);
    // The query exits with 1 on refusal and with 0 when it prints the program.
    EXPECT_EQ(Tool({"/query", "/tn", "Renovix"}, &output), c.expected.isEmpty() ? 1 : 0) << c.what;
    if (c.expected.isEmpty()) {
      EXPECT_NE(Tool({"/run", "/tn", "Renovix"}), 0) << c.what;
    } else {
      EXPECT_EQ(output, c.expected) << c.what;
    }
  }
  // A program that is not there (a path of an older build) is named by the query, so
  // that the caller sees it is not its own, and is never started.
  const QString gone = dir_.filePath(QStringLiteral("gone/installer.sh"));
  // A command path that does not exist is still printed by the query, so the caller can tell it
  // apart from its own, but it cannot be run.
  WriteDocument(gone, QStringLiteral("Install"));
  ASSERT_EQ(Tool({"/create", "/tn", "Renovix", "/xml", xml_, "/f"}), 0);
  EXPECT_EQ(Tool({"/query", "/tn", "Renovix"}, &output), 0);
  EXPECT_EQ(output, gone);
  EXPECT_NE(Tool({"/run", "/tn", "Renovix"}), 0);
  // The installation's registration comes before a user's own (one left from an
  // older installation, say), which serves where the installation has none.
  if (::geteuid() == 0) {
    // The user's own store is written directly here, pointing at the copy. The installation's
    // store is then filled through the tool.
    const QString own = dir_.filePath(QStringLiteral("data/CastoraUpdate/tasks/Renovix.xml"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(own).path()));
    QFile file(own);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(TaskDocumentUtf16(copy, QStringLiteral("Install")));
    file.close();
    WriteDocument(script_, QStringLiteral("Install"));
    ASSERT_EQ(Tool({"/create", "/tn", "Renovix", "/xml", xml_, "/f"}), 0);
    EXPECT_EQ(Tool({"/query", "/tn", "Renovix"}, &output), 0);
    EXPECT_EQ(output, script_);
    // With the installation's registration removed, the user's own registration is used.
    ASSERT_TRUE(QFile::remove(Stored("Renovix")));
    EXPECT_EQ(Tool({"/query", "/tn", "Renovix"}, &output), 0);
    EXPECT_EQ(output, copy);
  }
  // Every query and refused start has ended: none of the programs was started.
  EXPECT_EQ(watch.Opens(), 0);
}

// Each line must fail. "../escape" must not write outside the store, "/delete" finds no task in a
// fresh fixture, and "/run" does not take "/f".
TEST_F(TaskToolTest, BadCommandLinesAndUnknownTasksFail) {
  const QStringList bad[] = {
      {},
      {"/run", "/tn", "NoSuchTask"},
      {"/run"},
      {"/create", "/tn", "Renovix"},
      {"/create", "/tn", "../escape", "/xml", xml_, "/f"},
      {"/create", "/tn", "Renovix", "/xml", dir_.filePath(QStringLiteral("missing.xml"))},
      {"/delete", "/tn", "Renovix"},
      {"/run", "/tn", "Renovix", "/f"},
  };
  for (const QStringList& args : bad) EXPECT_NE(Tool(args), 0) << args.join(' ').toStdString();
  EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("data/CastoraUpdate/escape.xml"))));
}

TEST(TaskToolProgramTest, EnvironmentNamesAnotherTool) {
  {
    // The variable's value is returned as given, without checking that the program exists.
    ScopedEnv env(platform::updater::kTaskToolEnv, "/opt/recorder");
    EXPECT_EQ(platform::updater::TaskToolProgram(), QStringLiteral("/opt/recorder"));
  }
  ScopedEnv env(platform::updater::kTaskToolEnv, QByteArray());
  // With the variable null, the tool is expected beside the test binary.
  EXPECT_EQ(platform::updater::TaskToolProgram(),
            QCoreApplication::applicationDirPath() + QStringLiteral("/renovix-tasks"));
  ScopedEnv missing(platform::updater::kTaskToolEnv, "/nonexistent/tool");
  // A tool that cannot be started yields -1.
  EXPECT_EQ(platform::updater::RunTaskTool({QStringLiteral("/run")}), -1);
}

// A tool that does not end is ended after the time-out, with what it started.
TEST(TaskToolProgramTest, ToolThatHangsIsEndedWithItsChildren) {
  // The script starts a 600-second sleep in the background, records its pid and waits for it. On
  // its own, the tool would outlast the 1000 ms limit by far.
  QTemporaryDir dir;
  const QString tool = dir.filePath(QStringLiteral("tool.sh"));
  const QString pid_file = dir.filePath(QStringLiteral("child"));
  QFile script(tool);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\nsleep 600 &\necho $! > \"" + pid_file.toLocal8Bit() + "\"\nwait\n");
  script.close();
  ASSERT_TRUE(QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  ScopedEnv env(platform::updater::kTaskToolEnv, tool.toLocal8Bit());
  QString failure;
  // A time-out gives -1 and a message that names the limit in milliseconds.
  EXPECT_EQ(platform::updater::RunTaskTool({QStringLiteral("/run")}, 1000, &failure), -1);
  EXPECT_TRUE(failure.contains(QStringLiteral("did not end within 1000 ms"))) << failure.toStdString();
  QFile pid(pid_file);
  ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
  const QString stat = QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.readAll().trimmed()));
  // Gone, or ended and waiting to be reaped.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        QFile f(stat);
        // The child counts as ended when its /proc entry is gone, or when its state field, after
        // the parenthesised command name, is Z.
        return !f.open(QIODevice::ReadOnly) || f.readAll().contains(") Z ");
      },
      5000));
}

}  // namespace

// gtest strips its own flags first. XDG_DATA_HOME is set to a temporary folder before
// QCoreApplication exists, so every fallback and user store in these tests lands there. That
// folder lives until RUN_ALL_TESTS returns.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

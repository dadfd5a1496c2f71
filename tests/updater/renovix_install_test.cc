// The "Install" run inside the test process: a stub installer that records its
// arguments and ends as each case says; the client is a stub script that records its
// starts.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/updater/updater_run.h"
#include "updater/interaction.h"
#include "updater/renovix.h"
#include "updater/update_dialog_page.h"
#include "updater/update_finished_page.h"
#include "updater/updater_settings.h"

namespace {

// Only an installer that ends with 0 within the bound counts as success. Any other
// end, and an installer that does not end within the bound (ended then, with what it
// started), is a failure: no finished page, the progress is hidden, and the client is
// started again (once, even when errorOccurred and finished both report a crash),
// told how the update failed for its updater to say it; this program ends. The package
// is kept but no longer installed unasked at any start.
TEST(RenovixInstallTest, OnlyAnInstallerEndingWithZeroInItsBoundCountsAsSuccess) {
  struct Case {
    const char* name;
    const char* installer_tail;  // nullptr: no installer at all
    const char* failure;         // nullptr: success
  };
  const Case cases[] = {
      {"exit 0", "exit 0\n", nullptr},
      {"exit 1", "exit 1\n", "finish"},
      {"crash", "kill -SEGV $$\n", "finish"},
      {"missing", nullptr, "start"},
      {"never ends", "sleep 600 &\necho $! >> \"$0.pids\"\nwait\n", "finish"},
  };
  const QString installer = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QStringLiteral("/CastoraUpdate/CastoraSetup");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir(QStringLiteral(RENOVIX_TEST_WORK_DIR "/install-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString client = dir.filePath(QStringLiteral("Castora"));
    const QString starts = dir.filePath(QStringLiteral("client-starts"));
    const QString arguments = dir.filePath(QStringLiteral("installer-arguments"));
    ASSERT_TRUE(WriteScript(client, "#!/bin/sh\necho \"started $RENOVIX_UPDATE_FAILED\" >> \"" + starts.toLocal8Bit() +
                                        "\"\n"));
    QDir().mkpath(QFileInfo(installer).path());
    QFile::remove(installer);
    QFile::remove(installer + QStringLiteral(".pids"));
    if (c.installer_tail) {
      ASSERT_TRUE(WriteScript(installer, "#!/bin/sh\necho $$ > \"$0.pids\"\necho \"$*\" > \"" +
                                             arguments.toLocal8Bit() + "\"\n" + QByteArray(c.installer_tail)));
    }
    UpdaterSettings& settings = UpdaterSettings::Instance();
    settings.SetAppPath(client);
    settings.SetUpdateAtNextStartup(true);
    settings.SetUpdateDescription(QStringLiteral("Bug fixes."));

    Renovix renovix(QStringLiteral("Install"));
    renovix.SetInstallBound(2000);
    renovix.Run();
    Interaction& window = renovix.interaction();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.stack()->currentIndex(), 1);

    if (!c.failure) {
      // The bar runs to its end from where it stood, then the finished page.
      ASSERT_TRUE(QTest::qWaitFor([&] { return window.stack()->currentIndex() == 2; }, 20000));
      EXPECT_EQ(ReadAll(arguments), QStringLiteral("/S /type update\n"));
      EXPECT_FALSE(QFile::exists(installer));
      EXPECT_TRUE(ReadAll(starts).isEmpty());  // not before OK
      EXPECT_FALSE(settings.GetUpdateAtNextStartup());
      QTest::mouseClick(window.update_finished_page()->ok_button(), Qt::LeftButton);
      EXPECT_TRUE(QTest::qWaitFor([&] { return ReadAll(starts) == QStringLiteral("started \n"); }, 10000));
      EXPECT_TRUE(InProcessLog().contains(QStringLiteral("Install finished")));
      continue;
    }
    const QString started = QStringLiteral("started %1\n").arg(QString::fromLatin1(c.failure));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ReadAll(starts).isEmpty(); }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(ReadAll(starts), started);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(settings.GetUpdateAtNextStartup());
    if (c.installer_tail) {
      EXPECT_EQ(ReadAll(arguments), QStringLiteral("/S /type update\n"));
      EXPECT_TRUE(QFile::exists(installer));
      // Whatever the installer started has ended with it.
      for (const QString& pid : ReadAll(installer + QStringLiteral(".pids")).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessEnded(pid.toLongLong()); }, 5000)) << pid.toStdString();
    }
    const QString log = InProcessLog();
    EXPECT_TRUE(log.contains(QStringLiteral("[error] [RENOVIX::zorvax_update]: Install failed")));
    if (!c.installer_tail) {
      EXPECT_TRUE(log.contains(QStringLiteral("Install preocess error: FailedToStart")));
    }
    if (QByteArray(c.name) == "never ends") {
      EXPECT_TRUE(log.contains(QStringLiteral(
          "[error] [RENOVIX::zorvax_update]: The installer did not end within 2 s, it is ended")));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Start program \"%1\"").arg(client)));
  }
  QFile::remove(installer + QStringLiteral(".pids"));
}

}  // namespace

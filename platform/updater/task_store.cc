/*
 * Backs the task tool. ParseTaskDocument takes the Exec action from a task document, TaskStore
 * keeps documents in a user folder and a machine folder, and RunTaskToolCommand maps the command
 * line onto Create, Run and Find. Create validates, prepares the folder through the safety
 * utilities, writes, then checks the stored file again. Find searches the machine folder first,
 * reads through ReadSafeFile, resolves the Command and checks the program. The effective uid picks
 * both the folder written and whose checks a stored task must pass.
 */
#include "platform/updater/task_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include "platform/updater/private_temp_folder.h"
#include "utils/safe_path.h"

namespace platform::updater {

namespace {

// A task document is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxDocumentBytes = 1 << 20;

QString DecodeDocument(const QByteArray& bytes) {
  // Little-endian mark: the rest is read as 16-bit units, size / 2 of them, so a lone last byte is
  // dropped.
  if (bytes.startsWith("\xFF\xFE")) {
    const QByteArray body = bytes.mid(2);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()),
                              body.size() / 2);
  }
  // Big-endian mark: each pair is assembled high byte first, e.g. 0x00 0x54 gives 'T'; the loop
  // bound also skips a lone last byte.
  if (bytes.startsWith("\xFE\xFF")) {
    QString text;
    for (int i = 2; i + 1 < bytes.size(); i += 2) {
      text.append(QChar(static_cast<char16_t>((static_cast<uint8_t>(bytes[i]) << 8) |
                                              static_cast<uint8_t>(bytes[i + 1]))));
    }
    return text;
  }
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  return QString::fromUtf8(bytes);
}

// Nobody but root and `user` can change `path` (the project's one safety check, on the
// path as it is opened): a task or a program that another user could change would run
// their program as this user.
bool OnlyRootOrUserCanChange(const QString& path, const utils::PathUser& user, QString* why) {
  std::string reason;
  if (utils::IsSafePath(QFile::encodeName(path).toStdString(), user, utils::PathEnd::kUnchangeable, &reason))
    return true;
  *why = QString::fromLocal8Bit(reason.c_str());
  return false;
}

// Root registers for every user of the installation: its task must pass the check that
// each of them applies when they use it. A user registers for themselves.
utils::PathUser RegisteringUser() {
  return ::geteuid() == 0 ? utils::PathUser::EveryUser() : utils::PathUser::Current();
}

}  // namespace

bool ParseTaskDocument(const QByteArray& bytes, TaskAction* action, QString* error) {
  if (bytes.size() > kMaxDocumentBytes) {
    *error = QStringLiteral("the task document is too large");
    return false;
  }
  QXmlStreamReader reader(DecodeDocument(bytes));
  // Stack of open element names; joined, it gives the position, e.g. Task/Actions/Exec/Command.
  QStringList path;
  bool have_command = false;
  TaskAction found;
  QString arguments;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      // Only the very first start element is checked, as the stack is empty only then.
      if (path.isEmpty() && reader.name() != QLatin1String("Task")) {
        *error = QStringLiteral("the root element is not Task");
        return false;
      }
      path.push_back(reader.name().toString());
      const QString where = path.join(QLatin1Char('/'));
      // Only the first Command is taken and later ones are skipped; Arguments has no such guard,
      // so its last occurrence wins.
      if (where == QLatin1String("Task/Actions/Exec/Command") && !have_command) {
        found.command = reader.readElementText().trimmed();
        have_command = true;
        // readElementText has already consumed the end element, so its pop happens here.
        path.pop_back();
      } else if (where == QLatin1String("Task/Actions/Exec/Arguments")) {
        arguments = reader.readElementText();
        path.pop_back();
      }
    } else if (reader.isEndElement()) {
      path.pop_back();
    }
  }
  // A document that stops before the root closes also ends here with an error.
  if (reader.hasError()) {
    *error = QStringLiteral("not a well-formed document: %1").arg(reader.errorString());
    return false;
  }
  if (!have_command || found.command.isEmpty()) {
    *error = QStringLiteral("the task has no Exec action with a Command");
    return false;
  }
  // Quoted words stay together: an Arguments text of --dir "a b" -v gives three arguments; no
  // Arguments element gives an empty list.
  found.arguments = QProcess::splitCommand(arguments);
  *action = found;
  return true;
}

bool IsValidTaskName(const QString& name) {
  // The first character may not be '.', which rules out '.', '..' and hidden files, and no '/' is
  // allowed, so PathOf stays inside its folder. 'update.v2' passes; '.x' and a 65-character name
  // do not.
  static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,63}$"));
  return kName.match(name).hasMatch();
}

QString ResolveTaskCommand(const QString& command, QString* why) {
  // Any '/' keeps the command unchanged, a relative 'bin/x' included. Otherwise 'setup' becomes
  // '<private folder>/setup', and finding that folder may create it.
  if (command.contains(QLatin1Char('/'))) return command;
  const QString folder = PrivateTempFolder(why);
  return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + command;
}

TaskStore::TaskStore()
    : TaskStore(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                    QStringLiteral("/CastoraUpdate/tasks"),
                QCoreApplication::applicationDirPath() + QStringLiteral("/tasks")) {}

TaskStore::TaskStore(QString own_folder, QString machine_folder)
    : own_folder_(std::move(own_folder)), machine_folder_(std::move(machine_folder)) {}

// Decided by the effective uid at each call, not at construction.
const QString& TaskStore::write_folder() const {
  return ::geteuid() == 0 ? machine_folder_ : own_folder_;
}

QString TaskStore::PathOf(const QString& folder, const QString& name) {
  return folder + QLatin1Char('/') + name + QStringLiteral(".xml");
}

TaskStore::Result TaskStore::Create(const QString& name, const QString& xml_path, bool replace,
                                    QString* error) {
  if (!IsValidTaskName(name)) {
    *error = QStringLiteral("invalid task name \"%1\"").arg(name);
    return Result::kInvalid;
  }
  QFile source(xml_path);
  if (!source.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read \"%1\": %2").arg(xml_path, source.errorString());
    return Result::kIoError;
  }
  // One byte past the limit is read so that an oversized file reaches ParseTaskDocument's size
  // check instead of being cut silently.
  const QByteArray bytes = source.read(kMaxDocumentBytes + 1);
  TaskAction action;
  if (!ParseTaskDocument(bytes, &action, error)) return Result::kInvalid;
  const QString folder = write_folder();
  const QString target = PathOf(folder, name);
  // Checked before any folder is made, so a refused duplicate changes nothing on disk.
  if (!replace && QFileInfo::exists(target)) {
    *error = QStringLiteral("a task named \"%1\" exists already").arg(name);
    return Result::kExists;
  }
  // Readable by every user (the machine's store serves them all), changed only by its
  // owner, whatever the umask.
  const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
  const utils::PathUser user = RegisteringUser();
  std::string reason;
  // Folders made on the way get mode 0755; the check is for every user when root registers.
  if (!utils::MakeFoldersSafely(QFile::encodeName(folder).toStdString(), user, 0755, &reason)) {
    *error = QStringLiteral("the task is not stored, as its users would refuse it: %1")
                 .arg(QString::fromLocal8Bit(reason.c_str()));
    return Result::kUnsafe;
  }
  if (!utils::IsSafePath(QFile::encodeName(folder).toStdString(), user, utils::PathEnd::kUsersFolder, &reason)) {
    *error = QStringLiteral("the task is not stored, as its users would refuse it: %1")
                 .arg(QString::fromLocal8Bit(reason.c_str()));
    return Result::kUnsafe;
  }
  // Sets rwxr-xr-x on the folder even when it already existed.
  if (!QFile::setPermissions(folder, mode | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) {
    *error = QStringLiteral("cannot create \"%1\"").arg(folder);
    return Result::kIoError;
  }
  // QSaveFile writes a temporary file and renames it on commit, so a failed write leaves any
  // earlier task of that name untouched.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(mode) || out.write(bytes) != bytes.size() ||
      !out.commit()) {
    *error = QStringLiteral("cannot write \"%1\": %2").arg(target, out.errorString());
    return Result::kIoError;
  }
  // What every use checks, checked once more on what was stored: a registration that
  // its users would refuse is no registration.
  QString why;
  // The same user set as the folder check. On refusal the stored file is removed; with replace the
  // earlier task was already overwritten, so none remains.
  if (!OnlyRootOrUserCanChange(target, user, &why)) {
    QFile::remove(target);
    *error = QStringLiteral("the task is not stored, as its users would refuse it: %1").arg(why);
    return Result::kUnsafe;
  }
  return Result::kOk;
}

TaskStore::Result TaskStore::Find(const QString& name, TaskAction* action, QString* error, bool to_start) {
  if (!IsValidTaskName(name)) {
    *error = QStringLiteral("invalid task name \"%1\"").arg(name);
    return Result::kInvalid;
  }
  // The installation's registration first: a user's own, perhaps left from an older
  // installation, must not hide it.
  for (const QString& folder : {machine_folder_, own_folder_}) {
    const QString path = PathOf(folder, name);
    const QFileInfo info(path);
    // A dangling symlink still counts as present, so ReadSafeFile refuses it with a reason instead
    // of the search moving on to the user's store.
    if (!info.exists() && !info.isSymLink()) continue;
    // Checks are made for the user running the lookup, not for the one who registered.
    const utils::PathUser user = utils::PathUser::Current();
    std::string document;
    std::string reason;
    if (!utils::ReadSafeFile(QFile::encodeName(path).toStdString(), user, kMaxDocumentBytes, &document, &reason)) {
      *error = QStringLiteral("the task \"%1\" is not used: %2").arg(path, QString::fromLocal8Bit(reason.c_str()));
      // Any failure in the first folder found returns at once; the other folder is not tried.
      return Result::kUnsafe;
    }
    if (!ParseTaskDocument(QByteArray::fromStdString(document), action, error)) return Result::kInvalid;
    QString why;
    const QString command = ResolveTaskCommand(action->command, &why);
    if (command.isEmpty()) {
      *error = QStringLiteral("no private temporary folder for \"%1\": %2").arg(action->command, why);
      // Without a private folder a bare Command names no program, so the result is kStartFailed,
      // not kInvalid.
      return Result::kStartFailed;
    }
    const QFileInfo program(command);
    const bool missing = !program.exists() && !program.isSymLink();
    // A query for a program that is neither a file nor a symlink skips the check and returns the
    // resolved path; a start always checks.
    if ((to_start || !missing) && !OnlyRootOrUserCanChange(command, user, &why)) {
      *error = QStringLiteral("\"%1\" is not started: %2").arg(command, why);
      return Result::kUnsafe;
    }
    action->command = command;
    return Result::kOk;
  }
  *error = QStringLiteral("no task named \"%1\"").arg(name);
  return Result::kNotFound;
}

TaskStore::Result TaskStore::Run(const QString& name, QString* error) {
  TaskAction action;
  // to_start defaults to true, so the program passes the safety check before it is started.
  const Result found = Find(name, &action, error);
  if (found != Result::kOk) return found;
  // Detached: no exit status is waited for, so success means only that the process started.
  if (!QProcess::startDetached(action.command, action.arguments)) {
    *error = QStringLiteral("cannot start \"%1\"").arg(action.command);
    return Result::kStartFailed;
  }
  return Result::kOk;
}

int RunTaskToolCommand(const QStringList& arguments, TaskStore& store, QString* out,
                       QString* err) {
  const QString usage = QStringLiteral(
      "usage: renovix-tasks /create /tn <name> /xml <file> [/f]\n"
      "       renovix-tasks /run /tn <name>\n"
      "       renovix-tasks /query /tn <name>");
  if (arguments.isEmpty()) {
    *err = usage;
    return 1;
  }
  // Verb and option names are compared lowercased, while their values are kept as given, so '/RUN
  // /TN update' runs the task 'update'.
  const QString verb = arguments.front().toLower();
  QString name;
  QString xml;
  bool force = false;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString option = arguments[i].toLower();
    // An option's value is the next argument; a /tn or /xml at the very end has none and falls to
    // the error branch. A repeated option keeps its last value.
    if ((option == QLatin1String("/tn") || option == QLatin1String("/xml")) &&
        i + 1 < arguments.size()) {
      (option == QLatin1String("/tn") ? name : xml) = arguments[++i];
    } else if (option == QLatin1String("/f") && verb == QLatin1String("/create")) {
      force = true;
    } else {
      *err = QStringLiteral("ERROR: unexpected argument \"%1\"\n%2").arg(arguments[i], usage);
      return 1;
    }
  }
  QString error;
  if (verb == QLatin1String("/create") && !name.isEmpty() && !xml.isEmpty()) {
    if (store.Create(name, xml, force, &error) != TaskStore::Result::kOk) {
      *err = QStringLiteral("ERROR: %1").arg(error);
      return 1;
    }
    *out = QStringLiteral("SUCCESS: the task \"%1\" has been created.").arg(name);
    return 0;
  }
  if (verb == QLatin1String("/run") && !name.isEmpty() && xml.isEmpty()) {
    if (store.Run(name, &error) != TaskStore::Result::kOk) {
      *err = QStringLiteral("ERROR: %1").arg(error);
      return 1;
    }
    *out = QStringLiteral("SUCCESS: the task \"%1\" has been started.").arg(name);
    return 0;
  }
  if (verb == QLatin1String("/query") && !name.isEmpty() && xml.isEmpty()) {
    TaskAction action;
    if (store.Find(name, &action, &error, false) != TaskStore::Result::kOk) {
      *err = QStringLiteral("ERROR: %1").arg(error);
      return 1;
    }
    *out = action.command;
    return 0;
  }
  *err = usage;
  return 1;
}

}  // namespace platform::updater

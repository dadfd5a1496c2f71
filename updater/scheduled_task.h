#pragma once

#include <QString>

// The scheduled task "Renovix" that starts the updater's temporary copy with the run
// type "Install". Registered once from the outside (run type "CreateScheduledTask"),
// started by name when the client has exited for an installation. The task tool is
// platform::updater::TaskToolProgram().

inline constexpr char kScheduledTaskName[] = "Renovix";

// The task's Command: the updater's own file name, without a folder. The task tool
// resolves it when the task starts to the copy in the private temporary folder
// (platform::updater::PrivateTempFolder()) of the user who starts it, the folder into
// which PrepareInstall copies: one rule, at one time, for both.
QString ScheduledTaskCommand();

// Where a registration writes the task document for the tool, for as long as the
// object lives:
//   a user's registration: the user's private temporary folder
//     (platform::updater::PrivateTempFolder());
//   root's (an installer's package script, with whatever HOME, XDG_* and TMPDIR it kept
//     from a user): a folder made for this registration alone in the system's "/tmp"
//     (else beside the programs), removed again with the object. Root's registration
//     therefore writes nothing but the task in the installation, and this folder.
// Empty, with why, when there is no such place.
class ScopedDocumentFolder {
 public:
  ScopedDocumentFolder();
  ~ScopedDocumentFolder();
  ScopedDocumentFolder(const ScopedDocumentFolder&) = delete;
  ScopedDocumentFolder& operator=(const ScopedDocumentFolder&) = delete;

  const QString& path() const { return path_; }
  const QString& why() const { return why_; }

 private:
  QString path_;
  QString why_;
  bool made_ = false;  // made for this registration: removed with the object
};

// Fills the task template (values escaped for XML) and writes it as UTF-16 with a
// byte order mark to "<folder>/update_scheduled_task.xml". The path is set even when
// writing fails, with why in `why`.
bool GenerateScheduledTaskXml(const QString& folder, QString* xml_path, QString* why = nullptr);

// Generates the document (in a ScopedDocumentFolder), registers it with
// "/create /tn Renovix /xml <file> /f", deletes the document whatever the outcome;
// true when the tool reported success. Without a document the tool is not asked.
bool CreateScheduledTask();

// "/query /tn Renovix": the program the task would start now (resolved by the tool);
// empty with `failure` set when there is no such task or the tool fails.
QString QueryScheduledTask(QString* failure);

// Whether the task starts `program` now (asked of the tool). A task that names another
// program was registered by the user with an older build (a path of its own time, or
// of another data folder) and could never start it: it is registered again for this
// user, with the reason logged, and asked once more. False with `failure` set.
bool ScheduledTaskStarts(const QString& program, QString* failure);

// "/run /tn Renovix"; true when the tool reported success. Logged either way, a failure
// with the tool's reason.
bool RunScheduledTask();

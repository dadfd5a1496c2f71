#pragma once

#include <string>

namespace utils {

// The user's runtime folder, decided the same way whatever environment a program of
// the user starts from (a desktop session, `sudo -u`, `su`, cron, a scheduled task):
// the system's "/run/user/<uid>" when it is safe, else $XDG_RUNTIME_DIR (cleaned) when
// it is safe, else empty. Safe: an absolute path to a folder of the effective user's
// own with mode 0700 that only root and the user can change (utils/safe_path.h,
// kPrivateFolder), so that no other user can put or swap a file in it.
// "/run/user/<uid>" comes first because an environment without the variable finds it
// as well, even where the variable points elsewhere.
std::string RuntimeFolder();

// "/run/user/<uid>" (cleaned) when it is safe; empty otherwise.
std::string SystemRuntimeFolder();

// $XDG_RUNTIME_DIR (cleaned) when it is safe; empty otherwise.
std::string EnvironmentRuntimeFolder();

// `folder` cleaned (no "//", "." or ".." parts, no trailing "/") when it is safe as
// above; empty otherwise.
std::string SafeRuntimeFolder(const std::string& folder);

// The user's own folder in the machine's temporary folder, "/tmp/castora-<uid>": the
// same place from every environment of the user, since it follows neither $TMPDIR nor
// $XDG_RUNTIME_DIR (which sudo, su and cron give or take away). Made with mode 0700
// when it is not there; empty when it is not safe as above (another user made it
// first, say) or cannot be made.
std::string UserTempFolder();

// For tests and the demo, which must not meet the person's own programs: the folder
// named by $CASTORA_RUN_FOLDER, when set, stands for "/run" in the rule above, and the
// one named by $CASTORA_TMP_FOLDER for "/tmp". Every check of the rule still applies
// to what is found there.
inline constexpr char kRunFolderVariable[] = "CASTORA_RUN_FOLDER";
inline constexpr char kTmpFolderVariable[] = "CASTORA_TMP_FOLDER";

}  // namespace utils

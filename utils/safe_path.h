#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The one check of the project's folders and files that another user must not be able
// to change under a user's programs: the folder of the local sockets, the folder of
// the updater's copy, the tasks of the task tool and the programs they start, and the
// private cache folder of the sound's diversion record.
//
// A path is safe for user U when nobody but root and U can change what it names:
//  1. It is absolute and is walked as written, one name at a time from "/", each
//     opened in the folder before it without following a link. What is checked is
//     what is opened: no name is resolved first and opened later.
//  2. Every folder on the way ("/" included) belongs to root or to U, and nobody else
//     can write in it: it is not writable by others, and writable by its group only
//     when that group is U's private group (a group of U's name with no member but U,
//     as distributions set users up with umask 002). A folder that others may write is
//     allowed on the way when it is sticky (as /tmp): there nobody but the entry's
//     owner and the folder's can rename or remove an entry, and the next entry must be
//     root's or U's itself.
//  3. A link on the way, or at the end, is followed only when it belongs to root or to
//     U (a link of another user in a sticky folder could send us anywhere); its target
//     is walked by the same rules, from "/" or from the link's folder, at most 40 links.
//  4. The last entry passes what the use asks (PathEnd).
// Because every folder on the way is closed to others, the path names the same thing
// for as long as the check holds, and may be used by its name afterwards.
namespace utils {

// The user a path must be safe for.
struct PathUser {
  uid_t uid = 0;
  // U's private group, whose write permission counts as U's; none when U has none.
  std::optional<gid_t> private_group;

  // The effective user of this process, with its private group.
  static PathUser Current();
  // What every user of the machine accepts: root's alone (a registration made by root
  // for all users must pass the check each of them applies).
  static PathUser EveryUser();
};

// The private group of `uid`: its primary group, when that group has the user's name
// and no other member.
std::optional<gid_t> PrivateGroupOf(uid_t uid);

enum class PathEnd {
  // Root's or U's, and nobody else can write it (U's private group aside).
  kUnchangeable,
  // A folder of U's own, whatever its mode (the caller sets it).
  kUsersFolder,
  // A folder of U's own with mode 0700: nobody else can see into it or add a name.
  kPrivateFolder,
};

// An open descriptor (O_PATH, close-on-exec) of what `path` names when it is safe for
// `user`, the caller's to close; -1 otherwise, with `why` for a person.
int OpenSafePath(const std::string& path, const PathUser& user, PathEnd end, std::string* why);

// OpenSafePath, closing the descriptor.
bool IsSafePath(const std::string& path, const PathUser& user, PathEnd end,
                std::string* why = nullptr);

// Reads the regular file `path`, which must be safe for `user` (kUnchangeable), from
// the very file the check opened: at most `max_bytes` + 1 bytes, so that a caller can
// tell a file that is too large.
bool ReadSafeFile(const std::string& path, const PathUser& user, size_t max_bytes,
                  std::string* bytes, std::string* why);

// Makes the folders of the absolute `path` that are missing (with `mode`, less the
// umask), but only below a folder that is safe for `user` (kUnchangeable): nothing is
// made where another user could change it. True when `path` is a folder afterwards;
// what it is is for the caller to check.
bool MakeFoldersSafely(const std::string& path, const PathUser& user, mode_t mode,
                       std::string* why);

// Programs can be started from `folder`: false, with `why`, when it lies on a mount
// that forbids it (noexec), so that a program placed there to run later never could.
bool ProgramsCanRunFrom(const std::string& folder, std::string* why);

}  // namespace utils

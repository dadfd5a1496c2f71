/*
 * Checks a path one name at a time from "/", so that what is judged is the very entry that was
 * opened, and refuses it when anyone but root or the given user could change a folder on the way,
 * a link that is followed, or the last entry. OpenSafePath keeps a stack of open, already checked
 * folders, pops it for "..", and puts a link's target names in front of the names still to walk.
 * IsSafePath, ReadSafeFile and MakeFoldersSafely build on it. Each refusal fills the optional
 * `why` with text for a person and returns false or -1.
 */
#include "utils/safe_path.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

#include <fmt/format.h>

namespace utils {

namespace {

// As the kernel's own bound on the links of one path.
constexpr int kMaxLinks = 40;

// A descriptor that closes itself.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  // A move leaves the source at -1, so only one object ever closes a given descriptor.
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    // Without this check, a self-move would close the descriptor it is about to keep.
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A folder the walk stands in: open, checked, and its path as walked (for messages).
struct WalkedFolder {
  Descriptor fd;
  std::string path;
};

// ".." is kept for the walk to handle. Example: "a/./b//c" in front of a queue {d} gives {a, b, c,
// d}, so a link's target is walked before the rest of the path.
void SplitInto(const std::string& path, std::deque<std::string>* parts) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") found.push_back(part);
    start = end + 1;
  }
  parts->insert(parts->begin(), found.begin(), found.end());
}

std::string Join(const std::string& folder, const std::string& name) {
  // Keeps an entry under the root from becoming "//name".
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool RootOrUser(const struct stat& st, const PathUser& user) {
  return st.st_uid == 0 || st.st_uid == user.uid;
}

// Nobody but the owner can write it; the group only when it is the user's private one.
bool ClosedToOthers(const struct stat& st, const PathUser& user) {
  if ((st.st_mode & S_IWOTH) != 0) return false;
  // Mode 0775 passes only when the folder's group is the user's private group; 0777 never passes,
  // because others can write it.
  return (st.st_mode & S_IWGRP) == 0 || (user.private_group && *user.private_group == st.st_gid);
}

bool Refuse(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

std::string ChangedByAnother(const std::string& path, const struct stat& st) {
  return fmt::format("{} can be changed by another user (user {}, group {}, mode {:04o})",
                     Quoted(path), st.st_uid, st.st_gid, st.st_mode & 07777);
}

// Rule 2: a folder the walk goes into.
bool FolderOnTheWay(const std::string& path, const struct stat& st, const PathUser& user,
                    std::string* why) {
  if (!S_ISDIR(st.st_mode)) return Refuse(why, Quoted(path) + " is not a folder");
  // A folder that others may write (sticky, as /tmp) still has to belong to root or the user.
  const bool sticky = (st.st_mode & S_ISVTX) != 0;
  if (!RootOrUser(st, user) || (!sticky && !ClosedToOthers(st, user)))
    return Refuse(why, ChangedByAnother(path, st));
  return true;
}

// Rule 4.
bool LastEntry(const std::string& path, const struct stat& st, const PathUser& user, PathEnd end,
               std::string* why) {
  // This end accepts any kind of entry, a plain file included.
  if (end == PathEnd::kUnchangeable) {
    if (!RootOrUser(st, user) || !ClosedToOthers(st, user))
      return Refuse(why, ChangedByAnother(path, st));
    return true;
  }
  if (!S_ISDIR(st.st_mode)) return Refuse(why, Quoted(path) + " is not a folder");
  // Both folder ends want the user exactly, not root. With EveryUser (uid 0), this means root's
  // folder.
  if (st.st_uid != user.uid) {
    return Refuse(why, fmt::format("{} belongs to user {}, not to user {}", Quoted(path), st.st_uid,
                                   user.uid));
  }
  // Only the 0777 bits are compared, so a sticky 01700 folder still passes.
  if (end == PathEnd::kPrivateFolder && (st.st_mode & 0777) != 0700) {
    return Refuse(why,
                  fmt::format("{} has mode {:04o}, not 0700", Quoted(path), st.st_mode & 07777));
  }
  return true;
}

std::string SystemReason(const std::string& path) {
  // errno is saved before formatting can overwrite it.
  const int error = errno;
  if (error == ENOENT) return Quoted(path) + " does not exist";
  return fmt::format("{} cannot be reached: {}", Quoted(path), std::strerror(error));
}

}  // namespace

PathUser PathUser::Current() {
  const uid_t uid = ::geteuid();
  return PathUser{uid, PrivateGroupOf(uid)};
}

PathUser PathUser::EveryUser() { return PathUser{0, std::nullopt}; }

std::optional<gid_t> PrivateGroupOf(uid_t uid) {
  // sysconf gives -1 when there is no fixed bound; the buffer then starts at 16384 and doubles on
  // each ERANGE.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* user = nullptr;
  while (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &user) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (user == nullptr) return std::nullopt;
  const std::string name = user->pw_name;
  const gid_t gid = user->pw_gid;

  size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> group_buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct group gr {};
  struct group* group = nullptr;
  while (::getgrgid_r(gid, &gr, group_buffer.data(), group_buffer.size(), &group) == ERANGE) {
    group_buffer.resize(group_buffer.size() * 2);
  }
  // An empty member list passes, and so does one that lists only the user.
  if (group == nullptr || name != group->gr_name) return std::nullopt;
  for (char** member = group->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (name != *member) return std::nullopt;
  }
  return gid;
}

int OpenSafePath(const std::string& path, const PathUser& user, PathEnd end, std::string* why) {
  if (path.empty() || path[0] != '/') {
    Refuse(why, Quoted(path) + " is not an absolute path");
    return -1;
  }
  std::deque<std::string> names;
  SplitInto(path, &names);

  std::vector<WalkedFolder> folders;  // from "/" down to the folder the walk stands in
  // O_PATH lets each entry be opened and fstat'ed without read permission on it.
  Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (root.get() < 0 || ::fstat(root.get(), &st) != 0) {
    Refuse(why, SystemReason("/"));
    return -1;
  }
  // A bare "/" is not a folder on the way; it is judged as the last entry after the loop.
  if (!names.empty() && !FolderOnTheWay("/", st, user, why)) return -1;
  folders.push_back(WalkedFolder{std::move(root), "/"});

  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == "..") {
      // The folder above is the one the walk came through, checked on the way down.
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    const WalkedFolder& here = folders.back();
    const std::string entry_path = Join(here.path, name);
    // With O_NOFOLLOW, O_PATH opens a link itself, so fstat can see that it is a link.
    Descriptor entry(::openat(here.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0) {
      Refuse(why, SystemReason(entry_path));
      return -1;
    }
    if (S_ISLNK(st.st_mode)) {
      // Counted over the whole walk, targets of targets included: the 41st link is refused.
      if (++links > kMaxLinks) {
        Refuse(why, Quoted(path) + " goes through too many links");
        return -1;
      }
      if (!RootOrUser(st, user)) {
        Refuse(why, fmt::format("{} is a link of user {}", Quoted(entry_path), st.st_uid));
        return -1;
      }
      std::vector<char> target(PATH_MAX + 1);
      // An empty name reads the link that the O_PATH descriptor holds. A length that fills the
      // buffer may be cut off, so it is refused.
      const ssize_t length = ::readlinkat(entry.get(), "", target.data(), target.size());
      if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
        Refuse(why, SystemReason(entry_path));
        return -1;
      }
      const std::string text(target.data(), static_cast<size_t>(length));
      SplitInto(text, &names);
      // An absolute target restarts from the root's descriptor. A relative target is walked from
      // the folder that holds the link.
      if (text[0] == '/') folders.erase(folders.begin() + 1, folders.end());
      continue;
    }
    // More names follow, so this entry must pass as a folder before anything is opened in it.
    if (!names.empty()) {
      if (!FolderOnTheWay(entry_path, st, user, why)) return -1;
      folders.push_back(WalkedFolder{std::move(entry), entry_path});
      continue;
    }
    if (!LastEntry(entry_path, st, user, end, why)) return -1;
    // The caller now owns the descriptor; `entry` will not close it.
    return entry.Release();
  }
  // The path ended on a folder the walk already stands in ("/", "..", a link to one).
  const WalkedFolder& last = folders.back();
  if (::fstat(last.fd.get(), &st) != 0) {
    Refuse(why, SystemReason(last.path));
    return -1;
  }
  if (!LastEntry(last.path, st, user, end, why)) return -1;
  // `folders` closes its descriptors on return, so the caller gets a close-on-exec duplicate.
  const int fd = ::fcntl(last.fd.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) Refuse(why, SystemReason(last.path));
  return fd;
}

bool IsSafePath(const std::string& path, const PathUser& user, PathEnd end, std::string* why) {
  const Descriptor fd(OpenSafePath(path, user, end, why));
  return fd.get() >= 0;
}

bool ReadSafeFile(const std::string& path, const PathUser& user, size_t max_bytes,
                  std::string* bytes, std::string* why) {
  const Descriptor checked(OpenSafePath(path, user, PathEnd::kUnchangeable, why));
  if (checked.get() < 0) return false;
  struct stat st {};
  if (::fstat(checked.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return Refuse(why, Quoted(path) + " is not a file");
  // Opened again through the descriptor the check holds: the same file, whatever
  // happened to the name since.
  const std::string self = fmt::format("/proc/self/fd/{}", checked.get());
  const Descriptor file(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0)
    return Refuse(why, fmt::format("{} cannot be read: {}", Quoted(path), std::strerror(errno)));
  bytes->clear();
  char buffer[16384];
  // Stops once more than `max_bytes` are held. Example: max 10 and one 16384-byte read leave 16384
  // bytes, which are trimmed to 11 below, so the caller sees an oversize file.
  while (bytes->size() <= max_bytes) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return Refuse(why, fmt::format("{} cannot be read: {}", Quoted(path), std::strerror(errno)));
    if (n == 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  if (bytes->size() > max_bytes + 1) bytes->resize(max_bytes + 1);
  return true;
}

bool MakeFoldersSafely(const std::string& path, const PathUser& user, mode_t mode,
                       std::string* why) {
  if (path.empty() || path[0] != '/') return Refuse(why, Quoted(path) + " is not an absolute path");
  std::string existing = path;
  struct stat st {};
  // Climbs to the deepest entry that exists: for "/a/b/c" with only "/a" there, `existing` becomes
  // "/a". An error other than ENOENT stops the climb at that name.
  while (::lstat(existing.c_str(), &st) != 0 && errno == ENOENT && existing != "/") {
    const size_t slash = existing.find_last_of('/');
    existing = slash == 0 ? std::string("/") : existing.substr(0, slash);
  }
  // Nothing is made in this case; stat follows links and only asks for a folder, with no safety
  // check.
  if (existing == path) {
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Refuse(why, Quoted(path) + " is not a folder");
    return true;
  }
  // Only the deepest existing ancestor is checked, because everything new is made beneath it.
  if (!IsSafePath(existing, user, PathEnd::kUnchangeable, why)) return false;
  // Makes each deeper prefix: existing "/a" and path "/a/b/c" give "/a/b", then "/a/b/c". EEXIST
  // is accepted, for a folder made meanwhile.
  for (size_t slash = existing == "/" ? 0 : existing.size();;) {
    const size_t end = path.find('/', slash + 1);
    const std::string part = path.substr(0, end);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      return Refuse(why, fmt::format("{} cannot be made: {}", Quoted(part), std::strerror(errno)));
    }
    if (end == std::string::npos) return true;
    slash = end;
  }
}

bool ProgramsCanRunFrom(const std::string& folder, std::string* why) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return Refuse(why, SystemReason(folder));
  // A noexec mount sets ST_NOEXEC in f_flag.
  if ((vfs.f_flag & ST_NOEXEC) != 0) {
    return Refuse(
        why,
        Quoted(folder) + " is on a file system mounted noexec: no program can be started from it");
  }
  return true;
}

}  // namespace utils

// The one safety check of folders and files: a table of small trees of folders, files
// and links, each owned and opened as the row says, checked for a user given by number
// (the test runs as root, who may place anything anywhere and reach everything).
#include "utils/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using utils::PathEnd;
using utils::PathUser;

constexpr uid_t kUser = 4243;   // U, whose private group has the same number
constexpr uid_t kOther = 4244;  // another user
constexpr gid_t kOtherGroup = 4250;

// The second member is the user's private group or none; the rows check both forms.
const PathUser kWithPrivateGroup{kUser, kUser};
const PathUser kWithoutPrivateGroup{kUser, std::nullopt};

// mode is ignored for links, and target is used only for links.
struct Entry {
  enum Kind { kFolder, kFile, kLink } kind;
  std::string path;  // below the row's folder
  uid_t uid;
  gid_t gid;
  mode_t mode;         // folders and files
  std::string target;  // links: as written (an absolute target is below the row's folder)
};

Entry Folder(std::string path, uid_t uid, gid_t gid, mode_t mode) {
  return {Entry::kFolder, std::move(path), uid, gid, mode, ""};
}
Entry File(std::string path, uid_t uid, gid_t gid, mode_t mode) {
  return {Entry::kFile, std::move(path), uid, gid, mode, ""};
}
Entry Link(std::string path, uid_t uid, std::string target) {
  // A link gets a group with the same number as its owner, and its mode is 0.
  return {Entry::kLink, std::move(path), uid, uid, 0, std::move(target)};
}

// A folder of the test's own (root's, 0755) under which each row builds its tree.
class SafePathTest : public testing::Test {
 protected:
  void SetUp() override {
    // Without root the test is skipped, not failed, because lchown to other users needs root.
    // root_ then stays empty, so TearDown removes nothing.
    if (::geteuid() != 0) GTEST_SKIP() << "placing files of other users needs root";
    char name[] = "/tmp/safe_path_test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    // mkdtemp makes the folder 0700, so it is opened to 0755 as the root of every row.
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  }
  void TearDown() override {
    // The trees hold files of other users and links, and all are removed with the folder.
    if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // The row's folder, with its entries made in order.
  std::string Build(const std::string& row, const std::vector<Entry>& entries) {
    // Each row gets its own folder, so no two rows share entries.
    const std::string base = root_ + "/" + row;
    EXPECT_EQ(::mkdir(base.c_str(), 0755), 0) << base;
    // Entries are made in list order, so a row must list each folder before what goes inside it.
    for (const Entry& e : entries) {
      const std::string path = base + "/" + e.path;
      switch (e.kind) {
        case Entry::kFolder:
          // Folders and files are first made private by root, then given their owner and mode
          // below.
          EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
          break;
        case Entry::kFile: {
          const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
          EXPECT_GE(fd, 0) << path;
          EXPECT_EQ(::write(fd, "content\n", 8), 8);
          ::close(fd);
          break;
        }
        case Entry::kLink: {
          const std::string target =
              !e.target.empty() && e.target[0] == '/' ? base + e.target : e.target;
          EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
          break;
        }
      }
      // lchown changes the link itself, not its target.
      EXPECT_EQ(::lchown(path.c_str(), e.uid, e.gid), 0) << path;
      if (e.kind != Entry::kLink) {
        // chmod is skipped for links because it would follow them to their targets.
        EXPECT_EQ(::chmod(path.c_str(), e.mode), 0) << path;
      }
    }
    return base;
  }

  std::string root_;
};

TEST_F(SafePathTest, FoldersFilesAndLinksForOneUser) {
  struct Row {
    const char* what;
    std::vector<Entry> entries;
    std::string check;  // below the row's folder
    PathUser user;
    PathEnd end;
    const char* refused;  // a part of why; nullptr: safe
  };
  // The rows cover the last entry for each PathEnd, the folders on the way, links, and paths every
  // user accepts. A folder that the group can write is accepted only when PathUser names that
  // group as the user's private group. A sticky folder open to all is accepted on the way only
  // when root owns it, and never as the last entry.
  const Row rows[] = {
      // The last entry.
      {"the user's private folder",
       {Folder("u", kUser, kUser, 0700)},
       "u",
       kWithPrivateGroup,
       PathEnd::kPrivateFolder,
       nullptr},
      {"the user's folder open to all, as private",
       {Folder("u", kUser, kUser, 0755)},
       "u",
       kWithPrivateGroup,
       PathEnd::kPrivateFolder,
       "has mode 0755, not 0700"},
      {"the user's folder open to all, as the user's",
       {Folder("u", kUser, kUser, 0777)},
       "u",
       kWithPrivateGroup,
       PathEnd::kUsersFolder,
       nullptr},
      {"root's folder as the user's",
       {Folder("r", 0, 0, 0700)},
       "r",
       kWithPrivateGroup,
       PathEnd::kUsersFolder,
       "belongs to user 0, not to user 4243"},
      {"a file as the user's folder",
       {File("f", kUser, kUser, 0700)},
       "f",
       kWithPrivateGroup,
       PathEnd::kPrivateFolder,
       "is not a folder"},
      {"root's file",
       {File("f", 0, 0, 0644)},
       "f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       nullptr},
      {"the user's file",
       {File("f", kUser, kUser, 0755)},
       "f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       nullptr},
      {"another user's file",
       {File("f", kOther, kOther, 0644)},
       "f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "can be changed by another user (user 4244"},
      {"a file all can write",
       {File("f", kUser, kUser, 0666)},
       "f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "can be changed by another user"},
      {"a file of the user's private group, 0664",
       {File("f", kUser, kUser, 0664)},
       "f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       nullptr},
      {"a file its group can write, another group",
       {File("f", kUser, kOtherGroup, 0664)},
       "f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "can be changed by another user"},
      // The folders on the way.
      {"a folder above of the user's private group, 0775",
       {Folder("d", kUser, kUser, 0775), Folder("d/u", kUser, kUser, 0700)},
       "d/u",
       kWithPrivateGroup,
       PathEnd::kPrivateFolder,
       nullptr},
      {"a folder above of the user's private group, 0770",
       {Folder("d", kUser, kUser, 0770), File("d/f", kUser, kUser, 0644)},
       "d/f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       nullptr},
      {"a folder above its group can write, another group",
       {Folder("d", kUser, kOtherGroup, 0775), File("d/f", kUser, kUser, 0644)},
       "d/f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "\"d\" can be changed by another user"},
      {"a folder above its group can write, a user without a private group",
       {Folder("d", kUser, kUser, 0775), File("d/f", kUser, kUser, 0644)},
       "d/f",
       kWithoutPrivateGroup,
       PathEnd::kUnchangeable,
       "\"d\" can be changed by another user"},
      {"a folder above all can write, not sticky",
       {Folder("d", 0, 0, 0777), Folder("d/u", kUser, kUser, 0700)},
       "d/u",
       kWithPrivateGroup,
       PathEnd::kPrivateFolder,
       "\"d\" can be changed by another user (user 0, group 0, mode 0777)"},
      {"a folder above of another user",
       {Folder("d", kOther, kOther, 0755), File("d/f", kUser, kUser, 0644)},
       "d/f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "\"d\" can be changed by another user (user 4244"},
      {"a sticky folder above, as /tmp, the user's folder in it",
       {Folder("tmp", 0, 0, 01777), Folder("tmp/u", kUser, kUser, 0700)},
       "tmp/u",
       kWithPrivateGroup,
       PathEnd::kPrivateFolder,
       nullptr},
      {"a sticky folder above, another user's folder in it",
       {Folder("tmp", 0, 0, 01777), Folder("tmp/u", kOther, kOther, 0700),
        File("tmp/u/f", kUser, kUser, 0644)},
       "tmp/u/f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "\"tmp/u\" can be changed by another user (user 4244"},
      {"a sticky folder above of another user",
       {Folder("tmp", kOther, kOther, 01777), Folder("tmp/u", kUser, kUser, 0700)},
       "tmp/u",
       kWithPrivateGroup,
       PathEnd::kPrivateFolder,
       "\"tmp\" can be changed by another user"},
      {"a sticky folder as the last entry",
       {Folder("tmp", 0, 0, 01777)},
       "tmp",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "\"tmp\" can be changed by another user"},
      {"a file on the way",
       {File("f", kUser, kUser, 0644)},
       "f/x",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "\"f\" is not a folder"},
      {"nothing there",
       {},
       "missing/f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "\"missing\" does not exist"},
      // Links, on the way and at the end.
      {"the user's link to the user's folder",
       {Folder("u", kUser, kUser, 0700), Link("l", kUser, "/u")},
       "l",
       kWithPrivateGroup,
       PathEnd::kPrivateFolder,
       nullptr},
      {"root's link on the way, relative, with ..",
       {Folder("d", 0, 0, 0755), Folder("e", 0, 0, 0755), File("e/f", 0, 0, 0644),
        Link("d/l", 0, "../e")},
       "d/l/f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       nullptr},
      {"another user's link in a sticky folder, on the way",
       {Folder("tmp", 0, 0, 01777), Folder("u", kUser, kUser, 0700),
        File("u/f", kUser, kUser, 0644), Link("tmp/l", kOther, "/u")},
       "tmp/l/f",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "\"tmp/l\" is a link of user 4244"},
      {"another user's link at the end, to a safe file",
       {File("f", 0, 0, 0644), Link("l", kOther, "/f")},
       "l",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "\"l\" is a link of user 4244"},
      {"a safe link into a folder all can write",
       {Folder("open", 0, 0, 0777), File("open/f", kUser, kUser, 0644),
        Link("l", kUser, "/open/f")},
       "l",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "\"open\" can be changed by another user"},
      {"links in a circle",
       {Link("a", kUser, "b"), Link("b", kUser, "a")},
       "a",
       kWithPrivateGroup,
       PathEnd::kUnchangeable,
       "goes through too many links"},
      // What every user accepts: root's alone, without any private group.
      {"every user: root's file in root's folders",
       {Folder("d", 0, 0, 0755), File("d/f", 0, 0, 0644)},
       "d/f",
       PathUser::EveryUser(),
       PathEnd::kUnchangeable,
       nullptr},
      {"every user: root's folder its group can write",
       {Folder("d", 0, 0, 0775), File("d/f", 0, 0, 0644)},
       "d/f",
       PathUser::EveryUser(),
       PathEnd::kUnchangeable,
       "\"d\" can be changed by another user"},
      {"every user: a user's file",
       {File("f", kUser, kUser, 0644)},
       "f",
       PathUser::EveryUser(),
       PathEnd::kUnchangeable,
       "can be changed by another user (user 4243"},
  };
  // index numbers the rows, so their folders are row0, row1 and so on.
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string base = Build("row" + std::to_string(index++), row.entries);
    std::string why;
    // The full path is checked, and why is only printed when the row is accepted.
    const bool safe = utils::IsSafePath(base + "/" + row.check, row.user, row.end, &why);
    EXPECT_EQ(safe, row.refused == nullptr) << why;
    if (row.refused != nullptr) {
      // Messages name the path as walked; the rows name it below their folder.
      std::string expected = row.refused;
      // A message that starts with a quote names the path as walked, so the base is put in front
      // of it. For example, row13's "\"d\" can be changed..." becomes "\".../row13/d\" can be
      // changed...".
      if (expected[0] == '"') expected = "\"" + base + "/" + expected.substr(1);
      EXPECT_NE(why.find(expected), std::string::npos) << why << "\nwanted: " << expected;
    }
  }
}

TEST_F(SafePathTest, OnlyAbsolutePaths) {
  std::string why;
  // A relative path is refused with its own message.
  EXPECT_FALSE(utils::IsSafePath("tmp", kWithPrivateGroup, PathEnd::kUnchangeable, &why));
  EXPECT_NE(why.find("is not an absolute path"), std::string::npos) << why;
  // The test expects "/" itself to pass as unchangeable.
  EXPECT_TRUE(utils::IsSafePath("/", kWithPrivateGroup, PathEnd::kUnchangeable, &why)) << why;
}

// The file read is the one the check opened.
TEST_F(SafePathTest, ReadsOnlyASafeFile) {
  const std::string base =
      Build("read", {File("f", kUser, kUser, 0644), File("open", kUser, kUser, 0666),
                     Folder("d", kUser, kUser, 0755)});
  std::string bytes;
  std::string why;
  // The 8-byte file fits under the limit of 100 and is read whole.
  ASSERT_TRUE(utils::ReadSafeFile(base + "/f", kWithPrivateGroup, 100, &bytes, &why)) << why;
  EXPECT_EQ(bytes, "content\n");
  // With a limit of 3, the call still succeeds but returns 3 + 1 bytes.
  ASSERT_TRUE(utils::ReadSafeFile(base + "/f", kWithPrivateGroup, 3, &bytes, &why)) << why;
  EXPECT_EQ(bytes, "cont") << "a file longer than asked for shows one byte more";
  // Mode 0666 makes the file changeable by others, so it is refused; only the folder's refusal
  // message is compared.
  EXPECT_FALSE(utils::ReadSafeFile(base + "/open", kWithPrivateGroup, 100, &bytes, &why));
  EXPECT_FALSE(utils::ReadSafeFile(base + "/d", kWithPrivateGroup, 100, &bytes, &why));
  EXPECT_NE(why.find("is not a file"), std::string::npos) << why;
}

// Nothing is made below a folder that another user could change.
TEST_F(SafePathTest, FoldersAreMadeOnlyBelowASafeFolder) {
  const std::string base =
      Build("make", {Folder("safe", kUser, kUser, 0755), Folder("open", 0, 0, 0777)});
  std::string why;
  // Neither a nor b exists yet; both are made, with 0700, below the user's own 0755 folder.
  EXPECT_TRUE(utils::MakeFoldersSafely(base + "/safe/a/b", kWithPrivateGroup, 0700, &why)) << why;
  struct stat st {};
  ASSERT_EQ(::stat((base + "/safe/a/b").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Below root's 0777 folder the call fails, and the failing stat on open/a shows that not even
  // the first level was made.
  EXPECT_FALSE(utils::MakeFoldersSafely(base + "/open/a/b", kWithPrivateGroup, 0700, &why));
  EXPECT_NE(why.find("can be changed by another user"), std::string::npos) << why;
  EXPECT_NE(::stat((base + "/open/a").c_str(), &st), 0);
}

}  // namespace

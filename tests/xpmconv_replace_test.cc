// SPDX-License-Identifier: MIT
// Replacing an existing output as cp keeps it: a file the user may not write
// is refused, a folder the user may not write is named as the cause, root
// keeps the owner, group and mode, other hard links keep the old file, and a
// path long enough to be near PATH_MAX is replaced as a new file there is
// made. The permissions are tried as a second user (setpriv), since root may
// write everything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

namespace fs = std::filesystem;
using namespace Quillon::Testing;

constexpr uid_t kNobody = 65534;
constexpr const char* kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

struct PermissionCase {
  const char* name;
  const char* out;  // in the folder, which nobody may write unless "open/..."
  bool exists;      // OUT holds "old" before the run
  uid_t owner;      // of OUT
  fs::perms mode;   // of OUT
  int status;
  const char* err;
};

const PermissionCase kPermissions[] = {
    {"ReadOnlyFileOfAnotherInAnOpenFolder", "open/out.png", true, 0, fs::perms(0444), 1,
     "xpmconv: open/out.png: is read-only; not replaced\n"},
    {"ReadOnlyFileOfOnesOwn", "open/out.png", true, kNobody, fs::perms(0444), 1,
     "xpmconv: open/out.png: is read-only; not replaced\n"},
    {"WritableFileInALockedFolder", "locked/out.png", true, 0, fs::perms(0666), 1,
     "xpmconv: locked/out.png: cannot replace: folder locked is not writable (Permission "
     "denied)\n"},
    {"NewFileInALockedFolder", "locked/out.png", false, 0, fs::perms(0666), 1,
     "xpmconv: locked/out.png: cannot create: folder locked is not writable (Permission "
     "denied)\n"},
    {"WritableFileOfAnotherInAnOpenFolder", "open/out.png", true, 0, fs::perms(0666), 0, ""},
};

class XpmconvPermissionTest : public testing::TestWithParam<PermissionCase> {};

TEST_P(XpmconvPermissionTest, AsASecondUser) {
  const PermissionCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the files of two users";
  if (!HaveTool("setpriv")) GTEST_SKIP() << "no setpriv";
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  fs::create_directory(dir + "/open");
  fs::create_directory(dir + "/locked");
  fs::permissions(dir, fs::perms(0755));
  fs::permissions(dir + "/open", fs::perms(0777));
  fs::permissions(dir + "/locked", fs::perms(0755));
  const std::string out = dir + "/" + c.out;
  if (c.exists) {
    WriteFile(out, "old");
    ASSERT_EQ(::chown(out.c_str(), c.owner, c.owner), 0);
    fs::permissions(out, c.mode);
  }
  const std::string err = dir + ".stderr";
  const int status = RunShell("cd " + ShellQuote(dir) + " && " + kAsNobody +
                              "'" XPMCONV_PATH "' to-png a.xpm " + c.out + " 2>" + ShellQuote(err));
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(ReadFileBytes(err), c.err);
  if (c.status != 0 && c.exists) {
    EXPECT_EQ(ReadFileBytes(out), "old");
  }
  if (c.status == 0) {
    EXPECT_TRUE(ReadFileBytes(out).starts_with("\x89PNG"));
  }
  for (const char* folder : {"open", "locked"}) {
    for (const auto& entry : fs::directory_iterator(dir + "/" + folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, XpmconvPermissionTest, testing::ValuesIn(kPermissions),
                         [](const auto& info) { return std::string(info.param.name); });

// Root replacing another user's file keeps its owner, group and mode, as
// writing it in place would; a hard link to the old file keeps the old file.
TEST(XpmconvReplaceTest, KeepsOwnerGroupAndModeAndLeavesOtherLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  for (const char* out : {"out.png", "out.xpm"}) {
    SCOPED_TRACE(out);
    const std::string path = dir + "/" + out;
    WriteFile(path, "old");
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    fs::permissions(path, fs::perms(0640));
    ASSERT_EQ(::link(path.c_str(), (path + ".link").c_str()), 0);
    const std::string args = std::string(out).ends_with(".png") ? "to-png a.xpm out.png"
                                                                : "from-png out-src.png out.xpm";
    if (!std::string(out).ends_with(".png")) {
      ASSERT_EQ(Xpmconv(dir, "to-png a.xpm out-src.png").status, 0);
    }
    const Outcome outcome = Xpmconv(dir, args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNobody);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_NE(ReadFileBytes(path), "old");
    EXPECT_EQ(ReadFileBytes(path + ".link"), "old");
  }
}

// The folders `names` inside `dir`, one in the other, made relative to each
// other's descriptors (the whole path is longer than a path may be); the
// innermost's descriptor.
int MakeNestedFolders(const std::string& dir, const std::vector<std::string>& names) {
  int folder = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& name : names) {
    if (folder < 0 || ::mkdirat(folder, name.c_str(), 0755) != 0) return -1;
    const int inner = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = inner;
  }
  return folder;
}

std::string ReadAt(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// An output whose path (as given, from the folder xpmconv runs in) is a few
// bytes short of PATH_MAX: a new file is made there, and so is its
// replacement, whose temporary names are relative to the folder.
TEST(XpmconvReplaceTest, PathNearPathMax) {
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  // Folders of 100 characters, and a last one that brings the folder part
  // to PATH_MAX - 12 characters; then a name of ten.
  constexpr std::size_t kFolderPart = PATH_MAX - 12;
  std::vector<std::string> folders;
  std::string path;
  while (path.size() + 2 * 101 <= kFolderPart) {
    folders.push_back(std::string(100, static_cast<char>('a' + folders.size() % 26)));
    path += folders.back() + "/";
  }
  folders.push_back(std::string(kFolderPart - path.size() - 1, 'z'));
  path += folders.back() + "/";
  ASSERT_EQ(path.size(), kFolderPart);
  // In the folder by its path, a temporary name would be too long.
  ASSERT_GT(path.size() + std::string(".xpmconv-XXXXXX").size(), std::size_t{PATH_MAX - 1});
  const std::string name = "output.png";
  path += name;
  const int folder = MakeNestedFolders(dir, folders);
  ASSERT_GE(folder, 0);
  for (const char* round : {"new", "replaced"}) {
    SCOPED_TRACE(round);
    const Outcome outcome = Xpmconv(dir, "to-png a.xpm " + path);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(ReadAt(folder, name).starts_with("\x89PNG"));
  }
  const Outcome back = Xpmconv(dir, "from-png " + path + " a.xpm");
  EXPECT_EQ(back.status, 0) << back.err;
  ::close(folder);
}

}  // namespace

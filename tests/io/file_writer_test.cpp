/*
 * Checks that write_file either puts a complete new file in place or leaves the old state as it
 * was, and that no temporary file stays behind. A test typically prepares a directory, saves
 * through a callback that fills a stream and reports success, then compares contents, permission
 * bits and the directory listing. Further cases cover symbolic links, devices, directories without
 * write permission and concurrent saves. Some tests change process-wide state such as the umask or
 * the current directory, and put it back before making checks that could end the test early.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "io_test_serializers.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"

using vyrk::io::write_file;

namespace {

// Names in a directory, without the two dot entries. A directory that cannot be opened gives an
// empty list, the same as an empty one.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
    // readdir promises no order, so the names are sorted to make them comparable with a fixed
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

// Follows symbolic links and returns 0 when the path cannot be examined, so S_ISDIR and S_ISCHR
// are then false.
mode_t mode_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode;
}

// Reports success without looking at the stream state, so a failed write has to be noticed by
// write_file itself.
bool writes(const std::string& text, std::ostream& os) {
    os << text;
    return true;
}

auto writer(const std::string& text) {
    // The text is captured by value because callers pass temporaries, which are gone by the time a
    // stored callback might run.
    return [text](std::ostream& os) { return writes(text, os); };
}

} // namespace

TEST(WriteFile, CreatesANewFileWithUmaskPermissions) {
    const std::string dir = vyrk_test::temp_dir();
    // With this mask a new file gets 0666 & ~027 = 0640. The mask belongs to the whole process, so
    // it is restored before the first assertion can leave the test.
    const mode_t old_mask = ::umask(027);
    const bool ok = write_file(dir + "/new.txt", writer("hello\n"));
    ::umask(old_mask);
    ASSERT_TRUE(ok);
    EXPECT_EQ(vyrk_test::read_file(dir + "/new.txt"), "hello\n");
    EXPECT_EQ(mode_of(dir + "/new.txt") & 07777, 0640u);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"new.txt"}) << "no temporary is left";
}

TEST(WriteFile, ReplacesAndKeepsPermissionBits) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string file = dir + "/conf";
    vyrk_test::write_file(file, "a much longer old content that must fully go away\n");
    // An uncommon mode: a file newly created under the usual mask 022 would get 0644, so finding
    // 0604 afterwards means the old bits were carried over.
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    ASSERT_TRUE(write_file(file, writer("new\n")));
    EXPECT_EQ(vyrk_test::read_file(file), "new\n");
    EXPECT_EQ(mode_of(file) & 07777, 0604u);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"conf"});
}

TEST(WriteFile, FailingWriterLeavesTheOldFile) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string file = dir + "/keep";
    vyrk_test::write_file(file, "precious\n");
    // Some text is written before the refusal, so the test also shows that partial output never
    // reaches the old file.
    EXPECT_FALSE(write_file(file, [](std::ostream& os) {
        os << "half a docu";
        return false;
    }));
    EXPECT_EQ(vyrk_test::read_file(file), "precious\n");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"keep"});

    // No file at all before: none after.
    EXPECT_FALSE(write_file(dir + "/fresh", [](std::ostream&) { return false; }));
    EXPECT_EQ(entries(dir), std::vector<std::string>{"keep"});
}

TEST(WriteFile, ThrowingWriterLeavesTheOldFileAndNoTemporary) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string file = dir + "/keep";
    vyrk_test::write_file(file, "precious\n");
    // The writer's own exception type has to reach the caller, and the cleanup has to happen on
    // that path too.
    EXPECT_THROW(write_file(file,
                            [](std::ostream& os) -> bool {
                                os << std::string(200000,
                                                  'x'); // past the buffer: bytes hit the disk
                                throw std::runtime_error("writer gave up");
                            }),
                 std::runtime_error);
    EXPECT_EQ(vyrk_test::read_file(file), "precious\n");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"keep"});
}

TEST(WriteFile, WritesThroughASymlinkAndKeepsIt) {
    const std::string dir = vyrk_test::temp_dir();
    ASSERT_EQ(::mkdir((dir + "/real").c_str(), 0755), 0);
    vyrk_test::write_file(dir + "/real/target", "old\n");
    // A relative link target is resolved from the directory holding the link, not from the current
    // directory, so this one means real/target below the test directory.
    ASSERT_EQ(::symlink("real/target", (dir + "/link").c_str()), 0);
    ASSERT_TRUE(write_file(dir + "/link", writer("via link\n")));
    struct stat st;
    // lstat examines the link itself; stat, as used in mode_of, would report on the target.
    ASSERT_EQ(::lstat((dir + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is still a link";
    EXPECT_EQ(vyrk_test::read_file(dir + "/real/target"), "via link\n");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"link", "real"}));
    // Both directories are listed, since a temporary could have been left beside the link or
    // beside its target.
    EXPECT_EQ(entries(dir + "/real"), std::vector<std::string>{"target"});

    // A dangling link gets its target created.
    ASSERT_EQ(::symlink("real/later", (dir + "/dangling").c_str()), 0);
    ASSERT_TRUE(write_file(dir + "/dangling", writer("made\n")));
    EXPECT_EQ(vyrk_test::read_file(dir + "/real/later"), "made\n");
}

TEST(WriteFile, RelativeNameInTheCurrentDirectory) {
    const std::string dir = vyrk_test::temp_dir();
    char old[4096];
    ASSERT_TRUE(::getcwd(old, sizeof old));
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    // The result is kept and checked after changing back, so that a failure cannot leave later
    // tests in the wrong directory.
    const bool ok = write_file("plain_name", writer("here\n"));
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(vyrk_test::read_file(dir + "/plain_name"), "here\n");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"plain_name"});
}

TEST(WriteFile, UnwritablePlacesFail) {
    const std::string dir = vyrk_test::temp_dir();
    EXPECT_FALSE(write_file("", writer("x")));
    EXPECT_FALSE(write_file(dir + "/missing/f", writer("x")));
    EXPECT_FALSE(write_file(dir, writer("x"))) << "a directory is not replaced";
    EXPECT_TRUE(S_ISDIR(mode_of(dir)));
}

TEST(WriteFile, DevicesAreWrittenDirectly) {
    ASSERT_TRUE(write_file("/dev/null", writer("discarded\n")));
    // Putting a new file in place by renaming would turn the device into a regular file, which
    // this check would reveal.
    EXPECT_TRUE(S_ISCHR(mode_of("/dev/null"))) << "/dev/null was not replaced";
    // Where the device does not exist mode_of gives 0, and the checks are skipped.
    if (S_ISCHR(mode_of("/dev/full"))) {
        // Every write fails there: the lost bytes must be noticed.
        EXPECT_FALSE(write_file("/dev/full", writer(std::string(100000, 'x'))));
        // Five bytes fit in a stream buffer, so the error may not show until the flush, after the
        // callback has already returned true.
        EXPECT_FALSE(write_file("/dev/full", writer("short")));
        EXPECT_TRUE(S_ISCHR(mode_of("/dev/full")));
    }
}

TEST(WriteFile, SerializerFileFormGoesThroughIt) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string file = dir + "/doc";
    vyrk_test::write_file(file, "old\n");
    // The file form of serialize must keep the mode 0600 and leave no extra entry, just as direct
    // calls do.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    iotest::probe_serializer p;
    ASSERT_TRUE(p.serialize(vyrk::vyrk_node("n"), file));
    EXPECT_EQ(vyrk_test::read_file(file), "#probe-cookie 1\nn\n");
    EXPECT_EQ(mode_of(file) & 07777, 0600u);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"doc"});
}

namespace {

// Runs `body` in a child that cannot write to directories it does not own (root gives
// up its rights first); the child's exit code is the result, 77 when it cannot drop
// them.
int in_unprivileged_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group has to go first, because a process that has given up root can no longer change
        // it. The child leaves through _exit so that it runs none of the parent's exit handlers
        // and flushes none of its copied buffers.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 128 reports a child that did not exit normally, for instance one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace

// No temporary file can be made beside a writable file in a read-only directory: the
// file is rewritten where it stands, and a writer that refuses at once changes nothing.
TEST(WriteFile, WritableFileInReadOnlyDirectoryIsRewrittenInPlace) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string file = dir + "/conf";
    vyrk_test::write_file(file, "a much longer old content\n");
    // The child may run as another user than the file's owner, so everyone gets write access to
    // the file, while mode 0555 on the directory stops new entries from being made.
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    const int saved =
        in_unprivileged_child([&] { return write_file(file, writer("new\n")) ? 0 : 1; });
    // Both codes can come from the surroundings and not from write_file. A second child tests
    // plain access: if that works, the test goes on and the check for 0 below fails.
    if (saved == 77 || saved == 1) {
        // An unprivileged user that cannot reach the test folder at all says nothing
        // about the writer.
        if (in_unprivileged_child([&] { return ::access(file.c_str(), W_OK) == 0 ? 0 : 1; }) != 0) {
            ::chmod(dir.c_str(), 0755);
            GTEST_SKIP() << "no unprivileged access to " << dir;
        }
    }
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(vyrk_test::read_file(file), "new\n");
    // The codes are turned round here: 0 means that write_file returned false, as wanted.
    const int refused = in_unprivileged_child(
        [&] { return write_file(file, [](std::ostream&) { return false; }) ? 1 : 0; });
    EXPECT_EQ(refused, 0) << "a refusing writer must fail";
    EXPECT_EQ(vyrk_test::read_file(file), "new\n");
    EXPECT_EQ(
        in_unprivileged_child([&] { return write_file(dir + "/fresh", writer("x")) ? 1 : 0; }), 0)
        << "a new file cannot be made there";
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"conf"});
}

// A save through a dangling link that fails leaves no file at the link's target.
TEST(WriteFile, FailedSaveThroughADanglingLinkCreatesNothing) {
    const std::string dir = vyrk_test::temp_dir();
    ASSERT_EQ(::mkdir((dir + "/real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real/later", (dir + "/dangling").c_str()), 0);
    EXPECT_FALSE(write_file(dir + "/dangling", [](std::ostream& os) {
        os << "half";
        return false;
    }));
    // The same save, this time ended by an exception, since returning false and throwing leave
    // write_file by different paths.
    EXPECT_THROW(write_file(dir + "/dangling",
                            [](std::ostream&) -> bool { throw std::runtime_error("gave up"); }),
                 std::runtime_error);
    EXPECT_EQ(entries(dir + "/real"), std::vector<std::string>{});
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"dangling", "real"}));
}

// Saves from several threads at once: every file whole, nothing left over.
TEST(WriteFile, SavesFromManyThreadsAtOnce) {
    const std::string dir = vyrk_test::temp_dir();
    const std::size_t threads = 8;
    const int rounds = 10;
    std::vector<std::string> texts;
    // Each text has its own letter and length: thread 3 writes 50003 times 'd'. A file mixed from
    // two saves therefore equals none of them.
    for (std::size_t t = 0; t < threads; ++t)
        texts.push_back(std::string(50000 + t, static_cast<char>('a' + static_cast<int>(t))));
    // One slot per thread, so the threads count failures without a lock.
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
        // The index is captured by value because the loop changes it; the rest is captured by
        // reference and stays alive until the joins.
        pool.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                if (!write_file(dir + "/own" + std::to_string(t), writer(texts[t]))) ++failures[t];
                // All the threads replace this one file, while the file named after the index has
                // a single writer.
                if (!write_file(dir + "/shared", writer(texts[t]))) ++failures[t];
            }
        });
    }
    for (std::thread& th : pool) th.join();
    std::vector<std::string> expected{"shared"};
    for (std::size_t t = 0; t < threads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
        EXPECT_EQ(vyrk_test::read_file(dir + "/own" + std::to_string(t)), texts[t]);
        expected.push_back("own" + std::to_string(t));
    }
    // The list starts with "shared", which sorts after "own0" to "own7", so it needs sorting to
    // match the listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir), expected);
    // Which thread saves last is not determined, so any one complete text is accepted.
    const std::string shared = vyrk_test::read_file(dir + "/shared");
    EXPECT_NE(std::find(texts.begin(), texts.end(), shared), texts.end()) << "a mixed file";
}

// Saves in hostile places, through the real converter: planted links, the process's
// own descriptors, other users' files, modes, owners, attributes and hard links, full
// disks, refused renames, signals in the middle of a save, and the order in which the
// data reaches the disk. Cases that need two users run the converter as unprivileged
// numeric users (setpriv) and need root to set them up.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace {

using vyrk_test::process_result;

const std::string setpriv = "/usr/bin/setpriv";
const uid_t alice = 64101, bob = 64102; // no such accounts are needed, only the numbers
const gid_t staff = 64200;

std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) ADD_FAILURE() << "no " << path;
    return st;
}

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

// `args` for the converter run as `uid` (with its own number as group, and `groups`).
std::vector<std::string> as_user(uid_t uid, const std::vector<std::string>& args,
                                 const std::string& groups = "") {
    std::vector<std::string> argv{
        setpriv, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
        groups.empty() ? "--clear-groups" : "--groups=" + groups, vyrk_test::vyrkconvert_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

class Saving : public ::testing::Test {
protected:
    void SetUp() override {
        dir = vyrk_test::temp_dir();
        ::chmod(dir.c_str(), 0755);
        in = std::string(VYRK_SOURCE_DIR) + "/examples/settings.funtxt";
        const process_result r = vyrk_test::run_vyrkconvert({"-f", in, "-s", "compact"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        expected = r.out;
    }

    // Skips unless the test can act as other users: root, setpriv, and a build tree
    // that an unprivileged user can reach.
    bool can_act_as_others() {
        if (::geteuid() != 0) return false;
        if (::access(setpriv.c_str(), X_OK) != 0) return false;
        return vyrk_test::run_process(as_user(alice, {"-f", in, "-s", "compact"})).exit_code == 0;
    }

    std::string mkdir_owned(const std::string& name, mode_t mode, uid_t uid, gid_t gid) {
        const std::string d = dir + "/" + name;
        EXPECT_EQ(::mkdir(d.c_str(), 0700), 0) << d;
        EXPECT_EQ(::chown(d.c_str(), uid, gid), 0) << d;
        EXPECT_EQ(::chmod(d.c_str(), mode), 0) << d;
        return d;
    }

    std::string file_owned(const std::string& path, const std::string& text, mode_t mode, uid_t uid,
                           gid_t gid) {
        vyrk_test::write_file(path, text);
        EXPECT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
        return path;
    }

    process_result save(const std::string& out,
                        const std::map<std::string, std::string>& env = {}) {
        return vyrk_test::run_vyrkconvert({"-f", in, "-s", "compact", "-o", out}, "", env);
    }

    process_result save_as(uid_t uid, const std::string& out, const std::string& groups = "") {
        return vyrk_test::run_process(as_user(uid, {"-f", in, "-s", "compact", "-o", out}, groups));
    }

    std::string dir, in, expected;
};

#define SKIP_UNLESS_OTHERS_POSSIBLE() \
    if (!can_act_as_others())         \
    GTEST_SKIP() << "needs root, " << setpriv << " and a build tree an unprivileged user can read"

const std::string failed_save = "vyrkconvert error: Error saving output!\n";

// A save through a link is allowed exactly where a plain open(O_WRONLY) of the link is,
// and then writes the file the kernel reached, keeping the link.
TEST_F(Saving, ThroughALinkOnlyWhereAPlainOpenWould) {
    SKIP_UNLESS_OTHERS_POSSIBLE();
    // Alice's link to root's file in a folder of hers: she may not write the file.
    const std::string mine = mkdir_owned("alice", 0755, alice, alice);
    const std::string real = mkdir_owned("real", 0755, alice, alice);
    const std::string file = file_owned(real + "/file", "root's\n", 0644, 0, 0);
    ASSERT_EQ(::symlink(file.c_str(), (mine + "/link").c_str()), 0);
    process_result r = save_as(alice, mine + "/link");
    EXPECT_EQ(r.exit_code, 5) << r.err; // a plain open fails with EACCES
    EXPECT_EQ(r.err, failed_save + mine +
                         "/link: error: the file cannot be written (permission "
                         "denied)\n");
    EXPECT_EQ(vyrk_test::read_file(file), "root's\n") << "a file she may not write was replaced";
    EXPECT_EQ(stat_of(file).st_uid, 0u);
    EXPECT_TRUE(S_ISLNK(stat_of(mine + "/link").st_mode));
    EXPECT_EQ(entries(real), std::set<std::string>{"file"});

    // Once she may write it, the save goes through the link into root's file.
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    r = save_as(alice, mine + "/link");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(vyrk_test::read_file(file), expected);
    EXPECT_EQ(stat_of(file).st_uid, 0u) << "root's file stays root's";
    EXPECT_EQ(stat_of(file).st_mode & 07777, 0666u);
    EXPECT_TRUE(S_ISLNK(stat_of(mine + "/link").st_mode));
    EXPECT_EQ(entries(real), std::set<std::string>{"file"});
}

// Bob plants a link to root's secret in a sticky, world-writable folder; root saves
// there. Refused where the kernel protects such links (fs.protected_symlinks).
TEST_F(Saving, APlantedLinkInAStickyFolderIsFollowedOnlyWhereAPlainOpenWould) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
    const std::string sticky = mkdir_owned("sticky", 01777, 0, 0);
    const std::string secrets = mkdir_owned("secretdir", 0700, 0, 0);
    const std::string secret = file_owned(secrets + "/secret", "precious\n", 0600, 0, 0);
    const std::string planted = sticky + "/out.txt";
    ASSERT_EQ(::symlink(secret.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), bob, bob), 0);
    const int plain = ::open(planted.c_str(), O_WRONLY);
    const bool plain_open_works = plain >= 0;
    if (plain >= 0) ::close(plain);
    const process_result r = save(planted);
    if (plain_open_works) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(vyrk_test::read_file(secret), expected);
        GTEST_SKIP() << "fs.protected_symlinks is off on this machine: root may follow the "
                        "planted link, so only the allowed half of the sticky case ran";
    }
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_EQ(vyrk_test::read_file(secret), "precious\n");
    EXPECT_EQ(entries(secrets), std::set<std::string>{"secret"});
}

// -o /dev/stdout and its kin write through the descriptor where the shell left it:
// what was in the log, and what the shell writes before and after, stays.
TEST_F(Saving, DescriptorTargetsKeepWhatTheShellWrote) {
    struct target_case {
        std::string target; // LOG stands for the log file's own name
        std::string fd;     // the descriptor the shell sends to the log
        std::string mode;   // ">>" appends, ">" truncates
    };
    const target_case cases[] = {
        {"/dev/stdout", "1", ">>"}, {"/dev/fd/1", "1", ">>"}, {"/proc/self/fd/1", "1", ">>"},
        {"/dev/stderr", "2", ">>"}, {"LOG", "1", ">>"},       {"/dev/stdout", "1", ">"},
    };
    for (const target_case& c : cases) {
        const std::string log = dir + "/log.txt";
        vyrk_test::write_file(log, "old line\n");
        const std::string target = c.target == "LOG" ? log : c.target;
        const std::string script = "exec " + c.fd + c.mode + " \"$4\"; echo start >&" + c.fd +
                                   "; \"$1\" -f \"$2\" -s compact -o \"$3\"; rc=$?; echo end >&" +
                                   c.fd + "; exit $rc";
        const process_result r = vyrk_test::run_process(
            {"/bin/sh", "-c", script, "sh", vyrk_test::vyrkconvert_path(), in, target, log});
        EXPECT_EQ(r.exit_code, 0) << c.target << " " << c.mode << ": " << r.err;
        const std::string before = c.mode == ">" ? "" : "old line\n";
        EXPECT_EQ(vyrk_test::read_file(log), before + "start\n" + expected + "end\n")
            << c.target << " " << c.fd << c.mode;
        EXPECT_EQ(entries(dir), std::set<std::string>{"log.txt"}) << c.target;
    }
}

// A new file's mode follows the umask; an existing one keeps its mode.
TEST_F(Saving, NewFilesFollowTheUmaskExistingOnesKeepTheirMode) {
    const std::string out = dir + "/out";
    const std::string script = "umask 027; exec \"$@\"";
    std::vector<std::string> argv{"/bin/sh", "-c", script, "sh",      vyrk_test::vyrkconvert_path(),
                                  "-f",      in,   "-s",   "compact", "-o",
                                  out};
    process_result r = vyrk_test::run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stat_of(out).st_mode & 07777, 0640u);
    ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
    vyrk_test::write_file(out, "old\n");
    r = vyrk_test::run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(vyrk_test::read_file(out), expected);
    EXPECT_EQ(stat_of(out).st_mode & 07777, 0604u);
    EXPECT_EQ(entries(dir), std::set<std::string>{"out"});
}

// Root saving a set-user-ID file of another user keeps owner, group and mode (not a
// set-user-ID root file); a file with two names is written in place, both see it.
TEST_F(Saving, OwnerModeAndHardLinksAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
    const std::string setuid = file_owned(dir + "/tool", "old\n", 04755, alice, staff);
    process_result r = save(setuid);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(vyrk_test::read_file(setuid), expected);
    EXPECT_EQ(stat_of(setuid).st_uid, alice);
    EXPECT_EQ(stat_of(setuid).st_gid, staff);
    EXPECT_EQ(stat_of(setuid).st_mode & 07777, 04755u);

    const std::string first = dir + "/first", second = dir + "/second";
    vyrk_test::write_file(first,
                          "a longer old text than the new one could ever be, to be cut off "
                          "at the end of the new one, so nothing of it stays behind in it\n" +
                              std::string(2000, 'x'));
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    const ino_t inode = stat_of(first).st_ino;
    r = save(second);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(vyrk_test::read_file(first), expected);
    EXPECT_EQ(stat_of(second).st_ino, inode) << "the hard link was split";
    EXPECT_EQ(stat_of(second).st_nlink, 2u);
    EXPECT_EQ(entries(dir), (std::set<std::string>{"first", "second", "tool"}));
}

// Extended attributes and the ACL come over to the replacement.
TEST_F(Saving, ExtendedAttributesAndAclsAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to name another user in an ACL";
    const std::string out = file_owned(dir + "/out", "old\n", 0640, 0, 0);
    // An access ACL: owner rw, user alice rw, group r, mask rw, others none.
    struct entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t none = 0xffffffffu;
    const entry acl[] = {
        {0x01, 6, none}, {0x02, 6, alice}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 0, none}};
    std::string value("\x02\x00\x00\x00", 4);
    value.append(reinterpret_cast<const char*>(acl), sizeof acl);
    if (::setxattr(out.c_str(), "user.note", "kept", 4, 0) != 0 ||
        ::setxattr(out.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "the file system of " << dir << " has no user attributes or ACLs";
    const mode_t mode = stat_of(out).st_mode & 07777;

    const process_result r = save(out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(vyrk_test::read_file(out), expected);
    char got[256];
    const ssize_t n = ::getxattr(out.c_str(), "user.note", got, sizeof got);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "kept");
    const ssize_t m = ::getxattr(out.c_str(), "system.posix_acl_access", got, sizeof got);
    EXPECT_EQ(std::string(got, m > 0 ? static_cast<std::size_t>(m) : 0), value);
    EXPECT_EQ(stat_of(out).st_mode & 07777, mode);
    EXPECT_EQ(entries(dir), std::set<std::string>{"out"});
}

// Where a replacement would change the owner (another user saves a group-shared file,
// or a file in a sticky folder), the file is written in place: owner, group and mode
// stay. A file the saver may not write is refused, as a plain open refuses it.
TEST_F(Saving, OtherUsersFilesAreWrittenInPlaceOrRefused) {
    SKIP_UNLESS_OTHERS_POSSIBLE();
    struct user_case {
        const char* what;
        mode_t dir_mode;
        mode_t file_mode;
        uid_t saver;
        int exit_code;
    };
    const user_case cases[] = {
        {"group-shared file, bob in the group", 02775, 0664, bob, 0},
        {"sticky folder, alice's world-writable file", 01777, 0666, bob, 0},
        {"alice's own read-only file", 0755, 0444, alice, 5},
        {"read-only file, saved by root", 0755, 0444, 0, 0},
    };
    int serial = 0;
    for (const user_case& c : cases) {
        const std::string d = mkdir_owned("d" + std::to_string(serial++), c.dir_mode, alice, staff);
        const std::string out = file_owned(d + "/out", "old\n", c.file_mode, alice, staff);
        const process_result r =
            c.saver == 0 ? save(out) : save_as(c.saver, out, std::to_string(staff));
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
        EXPECT_EQ(vyrk_test::read_file(out), c.exit_code == 0 ? expected : "old\n") << c.what;
        const struct stat st = stat_of(out);
        EXPECT_EQ(st.st_uid, alice) << c.what;
        EXPECT_EQ(st.st_gid, staff) << c.what;
        EXPECT_EQ(st.st_mode & 07777, c.file_mode) << c.what;
        EXPECT_EQ(entries(d), std::set<std::string>{"out"}) << c.what;
    }
}

// A file system that refuses the rename: the file is written in place instead. EPERM
// (a sticky folder), EBUSY (a file bind-mounted into a container), EXDEV (a file
// mounted from another file system).
TEST_F(Saving, RefusedRenameIsWrittenInPlace) {
    for (const char* refuse : {"rename", "ebusy", "exdev"}) {
        SCOPED_TRACE(refuse);
        const std::string out = dir + "/out";
        vyrk_test::write_file(out, "old text, longer than the new one will be?" +
                                       std::string(1000, '-'));
        const ino_t inode = stat_of(out).st_ino;
        const process_result r =
            save(out, {{"LD_PRELOAD", VYRK_REFUSE_FS_PATH},
                       {"VYRK_TEST_REFUSE", refuse},
                       {"ASAN_OPTIONS", env_or("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(vyrk_test::read_file(out), expected);
        EXPECT_EQ(stat_of(out).st_ino, inode);
        EXPECT_EQ(entries(dir), std::set<std::string>{"out"});
    }
}

// Under a file-size limit that the new text would pass, the in-place road (a file with a
// second hard link; a refused rename) changes nothing and the save fails: overwriting
// would stop at the limit, leaving the new text's head on the old text's tail.
TEST_F(Saving, InPlaceUnderAFileSizeLimitLeavesTheFileUnchanged) {
    const std::string old_text(4 * expected.size(), 'o');
    const long long limit = static_cast<long long>(expected.size()) / 2;
    for (const char* road : {"hard link", "refused rename"}) {
        SCOPED_TRACE(road);
        const std::string out = dir + "/limited";
        vyrk_test::write_file(out, old_text);
        const std::string other = dir + "/other name";
        std::map<std::string, std::string> env;
        if (std::string(road) == "hard link") {
            ASSERT_EQ(::link(out.c_str(), other.c_str()), 0);
        } else {
            env = {{"LD_PRELOAD", VYRK_REFUSE_FS_PATH},
                   {"VYRK_TEST_REFUSE", "rename"},
                   {"ASAN_OPTIONS", env_or("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}};
        }
        vyrk_test::process_options o;
        o.env = env;
        o.fsize_limit = limit;
        const process_result r = vyrk_test::run_process(
            {vyrk_test::vyrkconvert_path(), "-f", in, "-s", "compact", "-o", out}, o);
        EXPECT_EQ(r.exit_code, 5) << r.err;
        EXPECT_EQ(vyrk_test::read_file(out), old_text);
        ::unlink(other.c_str());
        ::unlink(out.c_str());
    }
}

// A save killed between naming its temporary and the rename leaves a ".vyrk-XXXXXX";
// the next save in that folder removes such a file when it is surely stale: a regular
// file of this user with one link, untouched for a minute and locked by no save.
TEST_F(Saving, StaleTemporariesAreSweptByTheNextSaveInTheFolder) {
    const std::string d = dir + "/sweep";
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    const std::string out = d + "/out";
    vyrk_test::write_file(out, "old\n");
    const auto make = [&](const std::string& name, bool old) {
        vyrk_test::write_file(d + "/" + name, "left behind\n");
        if (!old) return;
        const struct timespec two_hours_ago[2] = {{::time(nullptr) - 7200, 0},
                                                  {::time(nullptr) - 7200, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (d + "/" + name).c_str(), two_hours_ago, 0), 0);
    };
    make(".vyrk-Stale1", true);
    make(".vyrk-0ld2zz", true);
    make(".vyrk-Fresh1", false); // a save may be writing it
    make(".vyrk-Lockd1", true);  // a save holds it
    make(".vyrk-Links1", true);  // and another name
    make(".vyrk-abc", true);     // not a name of ours
    make(".vyrk-abc1234", true); // nor this
    make("vyrk-Stale9", true);   // nor this
    ASSERT_EQ(::link((d + "/.vyrk-Links1").c_str(), (d + "/second").c_str()), 0);
    ASSERT_EQ(::symlink("out", (d + "/.vyrk-Symln1").c_str()), 0);
    const int locked = ::open((d + "/.vyrk-Lockd1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);
    const process_result r = save(out);
    ::close(locked);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(vyrk_test::read_file(out), expected);
    EXPECT_EQ(entries(d), (std::set<std::string>{"out", ".vyrk-Fresh1", ".vyrk-Lockd1",
                                                 ".vyrk-Links1", "second", ".vyrk-abc",
                                                 ".vyrk-abc1234", "vyrk-Stale9", ".vyrk-Symln1"}));
}

// A big document: about `megabytes` MB in compact.
std::string big_document(int megabytes) {
    vyrk::vyrk_node root("root", "Big");
    for (int i = 0; i < megabytes * 10000; ++i) {
        vyrk::vyrk_node* kid = new vyrk::vyrk_node("item", "Entry");
        kid->set("text", std::string(80, static_cast<char>('a' + i % 26)));
        root.children().push_back(kid);
    }
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer("compact"));
    std::ostringstream out;
    if (!s || !s->serialize(root, out)) ADD_FAILURE() << "cannot write the big document";
    return out.str();
}

// Where the folder allows no new file, the file is rewritten in place; on a full
// disk that means nothing at all changes. A disk of 512 KB (tmpfs, in a mount
// namespace of its own) and a file-size limit.
TEST_F(Saving, InPlaceOnAFullDiskLeavesTheFileUnchanged) {
    SKIP_UNLESS_OTHERS_POSSIBLE();
    const std::string big = dir + "/big.compact";
    vyrk_test::write_file(big, big_document(1));
    const std::string old_text = "old contents: must survive\n" + std::string(3000, 'o');

    // A file-size limit below the document's size.
    const std::string ro = mkdir_owned("ro", 0555, 0, 0);
    const std::string out = file_owned(ro + "/out", old_text, 0644, alice, alice);
    std::vector<std::string> limited{"/bin/sh", "-c",
                                     "trap '' XFSZ; exec prlimit --fsize=65536 \"$@\"", "sh"};
    const std::vector<std::string> run = as_user(alice, {"-f", big, "-s", "compact", "-o", out});
    limited.insert(limited.end(), run.begin(), run.end());
    process_result r = vyrk_test::run_process(limited);
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_EQ(vyrk_test::read_file(out), old_text);
    EXPECT_EQ(entries(ro), std::set<std::string>{"out"});
    // With a small document the same road writes it whole.
    r = save_as(alice, out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(vyrk_test::read_file(out), expected);

    // A real full disk.
    const std::string mnt = mkdir_owned("mnt", 0755, 0, 0);
    // The script gets the mount point, this folder, then the converter's command.
    const std::string script =
        "m=$1; d=$2; shift 2; set -e; mount -t tmpfs -o size=512k,mode=0555 tmpfs \"$m\"; "
        "printf 'old contents: must survive\\n' > \"$m/out\"; chown " +
        std::to_string(alice) +
        " \"$m/out\"; set +e; \"$@\" -o \"$m/out\" 2>\"$d/err\"; echo $? > \"$d/rc\"; "
        "cp \"$m/out\" \"$d/after\"; ls -A \"$m\" > \"$d/listing\"";
    std::vector<std::string> ns{"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh", mnt, dir};
    const std::vector<std::string> conv = as_user(alice, {"-f", big, "-s", "compact"});
    ns.insert(ns.end(), conv.begin(), conv.end());
    r = vyrk_test::run_process(ns);
    if (r.exit_code != 0 || !std::filesystem::exists(dir + "/rc"))
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << r.err;
    EXPECT_EQ(vyrk_test::read_file(dir + "/rc"), "5\n") << vyrk_test::read_file(dir + "/err");
    EXPECT_EQ(vyrk_test::read_file(dir + "/after"), "old contents: must survive\n");
    EXPECT_EQ(vyrk_test::read_file(dir + "/listing"), "out\n");
}

const char* const refuse_tmpfile = "tmpfile";

// SIGINT, SIGTERM or SIGHUP in the middle of a save: the converter ends on the signal,
// the target is untouched and the folder holds exactly what it held, with an unnamed
// temporary and with a named one. (A signal that comes while the rename is under way
// waits for it: then the whole new file is there.)
TEST_F(Saving, SignalDuringTheSaveLeavesNothingBehind) {
    const std::string big = dir + "/big.compact";
    vyrk_test::write_file(big, big_document(8));
    const std::string outdir = dir + "/out";
    ASSERT_EQ(::mkdir(outdir.c_str(), 0755), 0);
    const std::string out = outdir + "/doc";
    const process_result whole = vyrk_test::run_vyrkconvert({"-f", big, "-s", "funtxt"});
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    int untouched = 0;
    for (const char* refuse : {"", refuse_tmpfile}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            const std::string what = std::string(*refuse ? "named" : "unnamed") +
                                     " temporary, signal " + std::to_string(sig);
            vyrk_test::write_file(out, "old\n");
            const int pid = vyrk_test::start_process(
                {vyrk_test::vyrkconvert_path(), "-f", big, "-s", "funtxt", "-o", out},
                {{"LD_PRELOAD", VYRK_REFUSE_FS_PATH},
                 {"VYRK_TEST_REFUSE", refuse},
                 {"ASAN_OPTIONS", env_or("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}});
            bool sent = false;
            int status = -2;
            while (!sent && status == -2) {
                for (const std::string& f : vyrk_test::open_files(pid)) {
                    if (f.compare(0, outdir.size() + 1, outdir + "/") == 0 && f != out) {
                        sent = ::kill(pid, sig) == 0;
                        break;
                    }
                }
                if (!sent) status = vyrk_test::wait_process(pid, false);
            }
            if (status == -2) status = vyrk_test::wait_process(pid);
            ASSERT_TRUE(sent) << what << ": the save ended (status " << status
                              << ") before the signal could be sent";
            EXPECT_EQ(status, 128 + sig) << what;
            const std::string after = vyrk_test::read_file(out);
            EXPECT_TRUE(after == "old\n" || after == whole.out)
                << what << ": " << after.size() << " bytes of " << whole.out.size();
            untouched += after == "old\n";
            EXPECT_EQ(entries(outdir), std::set<std::string>{"doc"}) << what;
        }
    }
    EXPECT_GT(untouched, 0) << "no signal came in the middle of a save";
}

// The data is on the disk before the rename, and the folder is flushed after it:
// write, fsync of the temporary, rename, fsync of the folder. The umask is never
// touched.
TEST_F(Saving, DataReachesTheDiskBeforeTheRename) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const std::string out = dir + "/out";
    for (const char* refuse : {"", refuse_tmpfile}) {
        vyrk_test::write_file(out, "old\n");
        const std::string trace = dir + "/trace";
        const process_result r = vyrk_test::run_process(
            {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-E",
             std::string("LD_PRELOAD=") + VYRK_REFUSE_FS_PATH, "-E",
             std::string("VYRK_TEST_REFUSE=") + refuse, "-e",
             "trace=openat,write,writev,pwrite64,fsync,fdatasync,linkat,rename,renameat,renameat2,"
             "umask",
             vyrk_test::vyrkconvert_path(), "-f", in, "-s", "compact", "-o", out},
            "",
            {{"ASAN_OPTIONS",
              env_or("ASAN_OPTIONS", "") +
                  ":verify_asan_link_order=0:detect_leaks=0"}}); // no leak check under ptrace
        if (r.exit_code != 0 && r.err.find("ptrace") != std::string::npos)
            GTEST_SKIP() << "strace cannot trace here: " << r.err;
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(vyrk_test::read_file(out), expected);

        std::vector<std::string> lines;
        {
            std::istringstream t(vyrk_test::read_file(trace));
            for (std::string line; std::getline(t, line);) lines.push_back(line);
        }
        // An unnamed temporary, or (where the file system has none) a named one.
        const std::regex temp_open(
            R"re(openat\((\d+), "(\.|\.vyrk-[^"]*)", [^)]*(O_TMPFILE|O_CREAT)[^)]*\) = (\d+))re");
        bool named = false;
        std::string dirfd, tempfd;
        int opened = -1, last_write = -1, data_sync = -1, renamed = -1, dir_sync = -1;
        std::smatch m;
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            const std::string& l = lines[static_cast<std::size_t>(i)];
            // The umask is the whole process's: changing it for a moment would give the
            // files other threads create then the wrong mode.
            EXPECT_EQ(l.find("umask("), std::string::npos) << l;
            if (opened < 0 && std::regex_search(l, m, temp_open)) {
                opened = i;
                dirfd = m[1];
                named = m[3] == "O_CREAT";
                tempfd = m[4];
            } else if (opened >= 0 && std::regex_search(l, m, std::regex(R"((\w+)\((\d+)[,)])"))) {
                const std::string call = m[1], fd = m[2];
                if ((call == "write" || call == "writev" || call == "pwrite64") && fd == tempfd &&
                    renamed < 0)
                    last_write = i;
                else if ((call == "fsync" || call == "fdatasync") && fd == tempfd && renamed < 0)
                    data_sync = i;
                else if (call.compare(0, 6, "rename") == 0 && fd == dirfd &&
                         l.find("\"out\"") != std::string::npos)
                    renamed = i;
                else if (call == "fsync" && fd == dirfd && renamed >= 0 && dir_sync < 0)
                    dir_sync = i;
            }
        }
        const std::string road = *refuse ? "named temporary" : "unnamed temporary";
        ASSERT_GE(opened, 0) << road << ": no temporary in\n" << vyrk_test::read_file(trace);
        if (*refuse) {
            EXPECT_TRUE(named) << "the unnamed temporary was not refused";
        }
        EXPECT_GT(last_write, opened) << road;
        EXPECT_GT(data_sync, last_write) << road;
        EXPECT_GT(renamed, data_sync) << road;
        EXPECT_GT(dir_sync, renamed) << road << "\n" << vyrk_test::read_file(trace);
        EXPECT_EQ(entries(dir), (std::set<std::string>{"out", "trace"})) << road;
    }
}

} // namespace

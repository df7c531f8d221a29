// Saving a file so that nothing can leave it half done.
//
// The ordinary road: the target is opened as a plain open(O_WRONLY) would open it (the
// kernel follows links and checks permissions), the new text goes to a temporary file
// beside the file the kernel found (an unnamed O_TMPFILE where the file system has
// them, a named ".vyrk-XXXXXX" otherwise), which gets the old file's owner, group,
// extended attributes and mode, is flushed to disk, named and renamed over the
// target; the directory is flushed after the rename. Every failure removes the
// temporary. Where no replacement can be made that keeps everything a plain write
// keeps (more than one hard link, an owner that cannot be given back, a directory
// that allows no new file, a refused rename), the file is rewritten in place: the
// whole text is made first, the space reserved, then the file overwritten and cut.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "io/error_text.hpp"
#include "vyrk/io/data_node_io.hpp"

namespace vyrk {
namespace io {

namespace {

// ---------------------------------------------------------------- descriptors

// Owns one descriptor.
class descriptor {
public:
    explicit descriptor(int fd = -1) : m_fd(fd) {}
    ~descriptor() { reset(); }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool put_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool put_all_at(int fd, off_t at, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, data, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        at += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Flushes a file's data to the disk. Descriptors that cannot be flushed (a pipe, a
// terminal) have nothing to keep.
// The saves of a thread whose caller syncs later (write_file() with wait_for_disk
// false) do not wait for the disk.
thread_local bool t_wait_for_disk = true;
bool flushed(int fd) {
    return !t_wait_for_disk || ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

// A stream buffer over a descriptor that it does not close: large pieces go straight
// to write(), small ones are gathered first. Into a regular file, every few MB written
// are handed to the disk at once (sync_file_range, which does not wait), so that the
// flush before the rename waits for the last of them only, not for the whole text
// (148 MB: the flush took 25 to 87 ms, after the conversion's CPU work).
class descriptor_buf : public std::streambuf {
public:
    explicit descriptor_buf(int fd) : m_fd(fd), m_buf(1 << 16) {
        struct stat st;
        m_regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        reset_area();
    }
    bool failed() const { return m_failed; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n < static_cast<std::streamsize>(m_buf.size())) return std::streambuf::xsputn(s, n);
        if (!drain() || !put_all(m_fd, s, static_cast<std::size_t>(n))) {
            m_failed = true;
            return 0;
        }
        written(static_cast<std::size_t>(n));
        return n;
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    void reset_area() { setp(m_buf.data(), m_buf.data() + m_buf.size()); }
    bool drain() {
        if (m_failed) return false;
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        const bool ok = put_all(m_fd, pbase(), n);
        reset_area();
        if (!ok)
            m_failed = true;
        else
            written(n);
        return ok;
    }
    // Starts the disk writes of what is written and not yet on its way, once that is
    // a piece; a refusal changes nothing (the flush at the end writes it all).
    void written(std::size_t n) {
        static const std::size_t piece = std::size_t(8) << 20;
        m_pending += n;
        if (!m_regular || m_pending < piece) return;
        m_pending = 0;
        if (::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) m_regular = false;
    }
    int m_fd;
    std::vector<char> m_buf;
    bool m_failed = false;
    bool m_regular = false;
    std::size_t m_pending = 0; // bytes written since the last sync_file_range
};

// A stream buffer that keeps everything in memory.
class memory_buf : public std::streambuf {
public:
    explicit memory_buf(std::string& text) : m_text(text) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_text.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        m_text.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::string& m_text;
};

// Runs `write` into `buf`: true when it says so and every byte was taken.
bool render(std::streambuf& buf, const std::function<bool(std::ostream&)>& write) {
    std::ostream os(&buf);
    const bool ok = write(os);
    os.flush();
    return ok && os.good();
}

bool write_to(int fd, const std::function<bool(std::ostream&)>& write) {
    descriptor_buf buf(fd);
    return render(buf, write) && !buf.failed();
}

// ------------------------------------------------------ signals and temporaries

// Keeps every signal that can be held away from this thread while it lives: the
// steps in its scope are not cut in half by Ctrl-C.
class signals_held {
public:
    signals_held() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &m_old);
    }
    ~signals_held() { ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t m_old;
};

// While some thread overwrites a file in place, the signals whose default action ends
// the process and whose action is the default are caught for the whole process (not
// only held in the overwriting thread), so that no other thread is ended on one
// mid-overwrite; the last overwrite to end puts the default back and sends the caught
// signals again, which then end the process as they would have. A signal the program
// handles itself or ignores is left to it.
class default_ends_deferred {
public:
    default_ends_deferred() {
        std::lock_guard<std::mutex> lock(mutex());
        if (users()++ > 0) return;
        for (std::size_t i = 0; i < count; ++i) {
            installed()[i] = false;
            struct sigaction now;
            if (::sigaction(signals[i], nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) ||
                now.sa_handler != SIG_DFL)
                continue;
            struct sigaction catching {};
            catching.sa_handler = &caught;
            ::sigfillset(&catching.sa_mask);
            catching.sa_flags = SA_RESTART;
            installed()[i] = ::sigaction(signals[i], &catching, nullptr) == 0;
        }
    }
    ~default_ends_deferred() {
        std::lock_guard<std::mutex> lock(mutex());
        if (--users() > 0) return;
        for (std::size_t i = 0; i < count; ++i) {
            if (!installed()[i]) continue;
            struct sigaction now;
            // Put back only what is still ours: the program may have set its own since.
            if (::sigaction(signals[i], nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
                now.sa_handler == &caught) {
                struct sigaction original {};
                original.sa_handler = SIG_DFL;
                ::sigemptyset(&original.sa_mask);
                ::sigaction(signals[i], &original, nullptr);
            }
            installed()[i] = false;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (pending()[i].exchange(false)) ::kill(::getpid(), signals[i]);
    }
    default_ends_deferred(const default_ends_deferred&) = delete;
    default_ends_deferred& operator=(const default_ends_deferred&) = delete;

private:
    static constexpr int signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                                      SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGPOLL};
    static constexpr std::size_t count = sizeof signals / sizeof signals[0];
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static int& users() {
        static int n = 0;
        return n;
    }
    static bool* installed() {
        static bool flags[count];
        return flags;
    }
    static std::atomic<bool>* pending() {
        static std::atomic<bool> flags[count];
        return flags;
    }
    static void caught(int sig) {
        for (std::size_t i = 0; i < count; ++i)
            if (signals[i] == sig) pending()[i].store(true);
    }
};
constexpr int default_ends_deferred::signals[];

// The named temporaries on disk at this moment, for discard_save_temporaries(): a
// directory descriptor (-1 a free slot, -2 one being filled) and a name in it.
struct pending_temporary {
    std::atomic<int> dir{-1};
    char name[32];
};
constexpr int pending_slots = 16;
pending_temporary g_pending[pending_slots];

int publish(int dir, const std::string& name) {
    if (name.size() >= sizeof g_pending[0].name) return -1;
    for (int i = 0; i < pending_slots; ++i) {
        int expected = -1;
        if (!g_pending[i].dir.compare_exchange_strong(expected, -2)) continue;
        std::memcpy(g_pending[i].name, name.c_str(), name.size() + 1);
        g_pending[i].dir.store(dir);
        return i;
    }
    return -1; // more saves at once than slots: this one is not removed on a signal
}

void withdraw(int slot) {
    if (slot >= 0) g_pending[slot].dir.store(-1);
}

// Whether `name` is one that temporary_name() gives.
bool temporary_named(const char* name) {
    if (std::strncmp(name, ".vyrk-", 6) != 0) return false;
    for (int i = 6; i < 12; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return name[12] == '\0';
}

// Removes from the directory `dir` the named temporaries that a save killed between
// naming its file and the rename left behind (SIGKILL, a crash): a regular file of this
// user with one link, named as temporary_name() names them, untouched for a minute and
// locked by no one (every save holds a lock on its temporary while it lives, taken
// before the file has a name or right after it is made).
void sweep_stale_temporaries(int dir) {
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* d = ::fdopendir(listed);
    if (!d) {
        ::close(listed);
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The name is looked at before anything is opened: no device or FIFO is opened.
    const auto stale = [&](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
               now.tv_sec - st.st_mtim.tv_sec >= 60;
    };
    while (const dirent* e = ::readdir(d)) {
        if (!temporary_named(e->d_name)) continue;
        struct stat named;
        if (::fstatat(dir, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !stale(named)) continue;
        const descriptor fd(
            ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !stale(st) ||
            st.st_dev != named.st_dev || st.st_ino != named.st_ino)
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue; // a save in progress
        // Still the same file under that name.
        if (::fstatat(dir, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == st.st_dev && named.st_ino == st.st_ino)
            ::unlinkat(dir, e->d_name, 0);
    }
    ::closedir(d);
}

// ".vyrk-" and six random letters or digits.
std::string temporary_name() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<unsigned long> counter{0};
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        unsigned long x = static_cast<unsigned long>(ts.tv_nsec) ^
                          (static_cast<unsigned long>(::getpid()) << 20) ^
                          (counter++ * 2654435761ul);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(x);
            x = x * 6364136223846793005ul + 1442695040888963407ul;
            b ^= static_cast<unsigned char>(x >> 33);
        }
    }
    std::string name = ".vyrk-";
    for (unsigned char b : bytes) name += letters[b % (sizeof letters - 1)];
    return name;
}

// The temporary file of one save, in the directory `dir`: unnamed until commit() or
// named from the start; removed unless committed.
class temporary {
public:
    explicit temporary(int dir) : m_dir(dir) {}
    ~temporary() { discard(); }
    temporary(const temporary&) = delete;
    temporary& operator=(const temporary&) = delete;

    int fd() const { return m_fd.get(); }

    // Creates the file with `mode` (the kernel applies the umask); errno tells why not.
    bool create(mode_t mode) {
        const int fd = ::openat(m_dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            m_fd.reset(fd);
            // Locked while it lives, before it has a name: a later save's sweep of
            // stale temporaries passes over it.
            ::flock(fd, LOCK_EX | LOCK_NB);
            return true;
        }
        // Only a file system (or kernel) without unnamed files falls back to a name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = temporary_name();
            signals_held held; // no signal between creating the name and recording it
            const int named = ::openat(m_dir, name.c_str(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (named >= 0) {
                ::flock(named, LOCK_EX | LOCK_NB);
                m_fd.reset(named);
                m_name = name;
                m_slot = publish(m_dir, name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    // Names the file (if it has no name yet) and renames it to `target` in the same
    // directory, with signals held throughout. False with `refused` set when the
    // directory refuses the rename over an existing file (EPERM, EACCES: a sticky
    // directory; EBUSY: a file bind-mounted over another; EXDEV: a file mounted from
    // another file system); the temporary is kept then.
    bool commit(const std::string& target, bool& refused) {
        refused = false;
        signals_held held;
        if (m_name.empty() && !give_name()) return false;
        if (::renameat(m_dir, m_name.c_str(), m_dir, target.c_str()) != 0) {
            refused = errno == EPERM || errno == EACCES || errno == EBUSY || errno == EXDEV;
            return false;
        }
        withdraw(m_slot);
        m_slot = -1;
        m_name.clear();
        m_fd.reset();
        return true;
    }

    // Removes the name (if any) and closes the file.
    void discard() {
        if (!m_name.empty()) {
            signals_held held;
            ::unlinkat(m_dir, m_name.c_str(), 0);
            withdraw(m_slot);
            m_slot = -1;
            m_name.clear();
        }
        m_fd.reset();
    }

    // Gives up the name but keeps the open file, so that its text can still be read.
    void unname() {
        if (m_name.empty()) return;
        signals_held held;
        ::unlinkat(m_dir, m_name.c_str(), 0);
        withdraw(m_slot);
        m_slot = -1;
        m_name.clear();
    }

private:
    bool give_name() {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = temporary_name();
            int rc = ::linkat(AT_FDCWD, proc, m_dir, name.c_str(), AT_SYMLINK_FOLLOW);
            if (rc != 0 && errno == ENOENT) // no /proc: only privileged processes get here
                rc = ::linkat(m_fd.get(), "", m_dir, name.c_str(), AT_EMPTY_PATH);
            if (rc == 0) {
                m_name = name;
                m_slot = publish(m_dir, name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    int m_dir;
    descriptor m_fd;
    std::string m_name;
    int m_slot = -1;
};

// ----------------------------------------------------------- the file's place

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void split(const std::string& path, std::string& dir, std::string& base) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
}

bool plain_name(const std::string& base) { return !base.empty() && base != "." && base != ".."; }

// A directory, readable if possible (so that it can be flushed).
int open_directory(const std::string& dir, bool& readable) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// Where the open file `fd` stands, as a directory descriptor and a name in it: the
// given path when it names the file itself, otherwise (a link) the place the kernel
// reached. -1 when that place cannot be found for sure.
int open_place(const std::string& path, int fd, const struct stat& st, std::string& base,
               bool& readable) {
    std::string place = path;
    struct stat lst;
    if (::lstat(path.c_str(), &lst) != 0 || !same_file(lst, st)) {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        std::vector<char> buf(PATH_MAX + 1);
        const ssize_t n = ::readlink(proc, buf.data(), buf.size());
        if (n > 0 && static_cast<std::size_t>(n) < buf.size()) {
            place.assign(buf.data(), static_cast<std::size_t>(n));
        } else {
            char* real = ::realpath(path.c_str(), nullptr);
            if (!real) return -1;
            place = real;
            std::free(real);
        }
    }
    std::string dir;
    split(place, dir, base);
    if (!plain_name(base)) return -1;
    const int d = open_directory(dir, readable);
    if (d < 0) return -1;
    struct stat now;
    if (::fstatat(d, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, st)) {
        ::close(d);
        return -1;
    }
    return d;
}

// ------------------------------------------------------------ metadata copies

std::vector<std::string> attribute_names(int fd) {
    std::vector<std::string> names;
    std::vector<char> list;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0) return names;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got <= 0) return names;
        for (ssize_t i = 0; i < got;) {
            const std::string name(&list[static_cast<std::size_t>(i)]);
            names.push_back(name);
            i += static_cast<ssize_t>(name.size()) + 1;
        }
        return names;
    }
    return names;
}

// Gives `to` the extended attributes of `from` (ACLs included) where the file system
// and the caller's rights allow. File capabilities are not carried over: writing a
// file drops them too.
void copy_attributes(int from, int to) {
    const std::vector<std::string> wanted = attribute_names(from);
    for (const std::string& name : attribute_names(to)) {
        bool keep = false;
        for (const std::string& w : wanted) keep = keep || w == name;
        if (!keep) ::fremovexattr(to, name.c_str()); // a default ACL the directory gave
    }
    std::vector<char> value;
    for (const std::string& name : wanted) {
        if (name == "security.capability") continue;
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<std::size_t>(size) + 1);
        const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (got < 0) continue;
        ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0);
    }
}

// Gives the replacement the old file's owner and group; false where that is not
// allowed (then no replacement keeps what a plain write keeps).
bool take_owner(int fd, const struct stat& old) {
    struct stat now;
    if (::fstat(fd, &now) != 0) return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
    return ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

// ------------------------------------------------------------- in place

// Makes sure `n` bytes of `fd` are on the disk before anything is overwritten. The
// file keeps its contents and (after a failure) its length.
bool reserve(int fd, const struct stat& st, off_t n) {
    if (n == 0) return true;
    if (::fallocate(fd, 0, 0, n) == 0) return true;
    const int why = errno;
    if (why == EOPNOTSUPP || why == ENOSYS) {
        // The file system cannot reserve: bytes written are bytes held.
        if (n <= st.st_size) return true;
        static const char zeros[1 << 16] = {};
        for (off_t at = st.st_size; at < n;) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<off_t>(n - at, static_cast<off_t>(sizeof zeros)));
            if (!put_all_at(fd, at, zeros, piece)) {
                if (::ftruncate(fd, st.st_size) != 0) {
                    // Nothing more to undo with.
                }
                return false;
            }
            at += static_cast<off_t>(piece);
        }
        return true;
    }
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_size != st.st_size && ::ftruncate(fd, st.st_size) != 0) {
        // Nothing more to undo with.
    }
    return false;
}

// Whether the process may make a file `n` bytes long (RLIMIT_FSIZE); EFBIG if not.
bool within_size_limit(off_t n) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        static_cast<rlim_t>(n) <= limit.rlim_cur)
        return true;
    errno = EFBIG;
    return false;
}

// Overwrites the file `fd` (as found in `st`) with `n` bytes that `put` writes from
// offset 0, and cuts it behind them. Nothing is changed when the file-size limit would
// stop the text short. Signals are held throughout, in this thread and (for those
// that would end the process) in every other one, so that Ctrl-C does not leave half
// a file; a crash or a failing disk can.
bool overwrite(int fd, const struct stat& st, off_t n, const std::function<bool(int)>& put) {
    if (!within_size_limit(n)) return false;
    signals_held held;
    const default_ends_deferred deferred;
    if (!reserve(fd, st, n)) return false;
    if (!put(fd)) return false;
    if (::ftruncate(fd, n) != 0) return false;
    return flushed(fd);
}

// The whole text first, in memory: a writer that fails changes nothing.
bool rewrite_in_place(int fd, const struct stat& st,
                      const std::function<bool(std::ostream&)>& write) {
    std::string text;
    memory_buf buf(text);
    if (!render(buf, write)) return false;
    return overwrite(fd, st, static_cast<off_t>(text.size()),
                     [&](int to) { return put_all_at(to, 0, text.data(), text.size()); });
}

// The text of the temporary `from` over the file `fd`.
bool copy_in_place(int fd, const struct stat& st, int from) {
    struct stat fst;
    if (::fstat(from, &fst) != 0) return false;
    return overwrite(fd, st, fst.st_size, [&](int to) {
        std::vector<char> piece(1 << 20);
        for (off_t at = 0; at < fst.st_size;) {
            const ssize_t r = ::pread(from, piece.data(), piece.size(), at);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || !put_all_at(to, at, piece.data(), static_cast<std::size_t>(r)))
                return false;
            at += r;
        }
        return true;
    });
}

// ------------------------------------------------------------- the roads

// A descriptor of this process that `name` stands for, when it is open for writing:
// /dev/stdout and friends, /dev/fd/N, /proc/self/fd/N, or the same file as standard
// input, output or error. -1 otherwise.
int own_descriptor(const std::string& name) {
    const auto writable = [](int fd) {
        const int flags = ::fcntl(fd, F_GETFL);
        return flags >= 0 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
    };
    int fd = -1;
    if (name == "/dev/stdin")
        fd = 0;
    else if (name == "/dev/stdout")
        fd = 1;
    else if (name == "/dev/stderr")
        fd = 2;
    const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                    "/proc/" + std::to_string(::getpid()) + "/fd/"};
    for (const std::string& prefix : prefixes) {
        if (fd >= 0 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        fd = std::atoi(digits.c_str());
    }
    if (fd >= 0) return writable(fd) ? fd : -1;
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return -1;
    for (int i = 0; i <= 2; ++i) {
        struct stat s;
        if (::fstat(i, &s) == 0 && same_file(s, st) && writable(i)) return i;
    }
    return -1;
}

// A new file: made beside where it will stand, then renamed into place.
bool write_new_file(const std::string& file_name, const std::function<bool(std::ostream&)>& write) {
    std::string dir, base;
    split(file_name, dir, base);
    if (!plain_name(base)) return false;
    bool readable = false;
    const descriptor d(open_directory(dir, readable));
    if (d.get() < 0) return false;
    if (readable) sweep_stale_temporaries(d.get());
    temporary tmp(d.get());
    if (!tmp.create(0666)) return false;
    if (!write_to(tmp.fd(), write) || !flushed(tmp.fd())) return false;
    bool refused = false;
    if (!tmp.commit(base, refused)) return false;
    if (readable && t_wait_for_disk) ::fsync(d.get());
    return true;
}

// Removes the file that a save through a dangling link created, unless it succeeds.
class created_file {
public:
    created_file() = default;
    ~created_file() {
        struct stat now;
        if (m_dir >= 0 && ::fstatat(m_dir, m_base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(now, m_st) && now.st_size == 0)
            ::unlinkat(m_dir, m_base.c_str(), 0);
    }
    created_file(const created_file&) = delete;
    created_file& operator=(const created_file&) = delete;
    void watch(int dir, const std::string& base, const struct stat& st) {
        m_dir = dir;
        m_base = base;
        m_st = st;
    }
    void keep() { m_dir = -1; }

private:
    int m_dir = -1;
    std::string m_base;
    struct stat m_st {};
};

// An existing regular file, open as `fd`.
bool replace_file(const std::string& file_name, int fd, const struct stat& st, bool created,
                  const std::function<bool(std::ostream&)>& write) {
    std::string base;
    bool readable = false;
    const descriptor d(open_place(file_name, fd, st, base, readable));
    created_file made;
    if (created && d.get() >= 0) made.watch(d.get(), base, st);
    // Another name for the same file, or a place we cannot be sure of: the plain write.
    if (d.get() < 0 || st.st_nlink > 1) {
        const bool ok = rewrite_in_place(fd, st, write);
        if (ok) made.keep();
        return ok;
    }
    if (readable) sweep_stale_temporaries(d.get());
    temporary tmp(d.get());
    if (!tmp.create(0600)) {
        if (errno != EACCES && errno != EPERM && errno != EROFS) return false;
        // The directory allows no new file.
        const bool ok = rewrite_in_place(fd, st, write);
        if (ok) made.keep();
        return ok;
    }
    if (!take_owner(tmp.fd(), st)) {
        tmp.discard();
        const bool ok = rewrite_in_place(fd, st, write);
        if (ok) made.keep();
        return ok;
    }
    copy_attributes(fd, tmp.fd());
    if (!write_to(tmp.fd(), write)) return false;
    // The mode last: writing would drop set-user-ID and set-group-ID bits again.
    if (::fchmod(tmp.fd(), st.st_mode & 07777) != 0 || !flushed(tmp.fd())) return false;
    bool refused = false;
    if (!tmp.commit(base, refused)) {
        if (!refused) return false;
        tmp.unname();
        const bool ok = copy_in_place(fd, st, tmp.fd());
        if (ok) made.keep();
        return ok;
    }
    made.keep();
    if (readable && t_wait_for_disk) ::fsync(d.get());
    return true;
}

} // namespace

void discard_save_temporaries() noexcept {
    for (pending_temporary& p : g_pending) {
        const int dir = p.dir.load();
        if (dir >= 0) ::unlinkat(dir, p.name, 0);
    }
}

bool write_file(const std::string& file_name, const std::function<bool(std::ostream&)>& write) {
    if (file_name.empty()) return false;
    const int own = own_descriptor(file_name);
    if (own >= 0) {
        // Written where the descriptor stands, as the shell left it.
        const descriptor through(::fcntl(own, F_DUPFD_CLOEXEC, 3));
        return through.get() >= 0 && write_to(through.get(), write);
    }
    // Opened as a plain open would: the kernel follows links and checks the rights.
    descriptor fd(::open(file_name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    bool created = false;
    if (fd.get() < 0) {
        if (errno != ENOENT) return false;
        struct stat lst;
        if (::lstat(file_name.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode))
            return write_new_file(file_name, write);
        // A dangling link: its target is created, as a plain open would create it.
        fd.reset(::open(file_name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
        if (fd.get() < 0) return false;
        created = true;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return false;
    // Devices, FIFOs and the like cannot be replaced: they are written directly.
    if (!S_ISREG(st.st_mode)) return write_to(fd.get(), write);
    return replace_file(file_name, fd.get(), st, created, write);
}

namespace {
// Why this thread's writer refused its tree, cut to the buffer. A plain array: the exit
// save of the configuration refuses after the thread's objects are destroyed.
thread_local char t_refusal[512];
} // namespace

namespace detail {
void note_refusal(const std::string& reason) {
    const std::size_t n = std::min(reason.size(), sizeof t_refusal - 1);
    std::memcpy(t_refusal, reason.data(), n);
    t_refusal[n] = '\0';
}
std::string take_refusal() {
    std::string reason(t_refusal);
    t_refusal[0] = '\0';
    return reason;
}
} // namespace detail

// The cause is the errno of the step that failed: every road above returns as soon as
// a call fails, and what it does on the way out (closing, removing the temporary)
// leaves errno alone when it succeeds. A writer that gave false on a sound stream
// refused the tree; one whose stream failed met the error of the write below it.
bool write_file(const std::string& file_name, const std::function<bool(std::ostream&)>& write,
                save_error& error) noexcept {
    error = save_error();
    int stream_errno = 0;
    bool refused = false;
    std::string thrown;
    const auto watched = [&](std::ostream& os) {
        errno = 0;
        bool ok = false;
        try {
            ok = write(os);
        } catch (const std::exception& e) {
            thrown = e.what();
            throw;
        } catch (...) {
            thrown = "the writer failed for an unknown reason";
            throw;
        }
        if (!ok && os.good()) refused = true;
        if (!ok && !os.good()) stream_errno = errno;
        return ok;
    };
    detail::take_refusal();
    errno = 0;
    try {
        if (write_file(file_name, watched)) return true;
    } catch (...) {}
    const std::string reason = detail::take_refusal();
    const int number = stream_errno != 0 ? stream_errno : errno;
    if (!thrown.empty() || refused) {
        error.refused = true;
        error.text = !thrown.empty()  ? "the writer failed: " + thrown
                     : reason.empty() ? "the writer refused the tree"
                                      : "the writer refused the tree: " + reason;
    } else if (file_name.empty()) {
        error.text = "no file name was given";
    } else {
        error.error_number = number != 0 ? number : EIO;
        error.text =
            "the file cannot be written (" + detail::errno_clause(error.error_number) + ")";
    }
    return false;
}

bool write_file(const std::string& file_name, const std::function<bool(std::ostream&)>& write,
                bool wait_for_disk, save_error& error) noexcept {
    struct restore {
        bool before;
        ~restore() { t_wait_for_disk = before; }
    } const again{t_wait_for_disk};
    t_wait_for_disk = wait_for_disk;
    return write_file(file_name, write, error);
}

} // namespace io
} // namespace vyrk

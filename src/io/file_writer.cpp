#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <ostream>
#include <string>

#include "vyrk/io/data_node_io.hpp"

namespace vyrk {
namespace io {

namespace {

// Runs `write` over the open descriptor `fd` through a large buffer, then flushes
// and checks that every byte reached the file. Closes `fd`. With `cut`, the file was
// opened without truncating: it is cut behind the last byte written, unless nothing
// was written at all.
bool write_to_descriptor(int fd, const std::function<bool(std::ostream&)>& write, bool cut = false) {
    bool ok = false;
    {
        __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::out, 1 << 16);
        std::ostream os(&buf);
        ok = write(os);
        os.flush();
        ok = ok && os.good();
        if (cut) {
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (end < 0)
                ok = false;
            else if ((ok || end > 0) && ::ftruncate(fd, end) != 0)
                ok = false;
        }
        // The filebuf closes fd when destroyed; a failed close is caught below by
        // asking the buffer itself.
        ok = (buf.close() != nullptr) && ok;
    }
    return ok;
}

// Rewrites an existing file through its own descriptor, for a file that may be written
// in a directory that may not (no temporary file can be made beside it). Nothing is
// truncated before the writer's first byte, so a writer that refuses the tree at once
// leaves the file as it was.
bool write_in_place(const std::string& target, const std::function<bool(std::ostream&)>& write) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    return write_to_descriptor(fd, write, true);
}

std::string directory_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

bool write_file(const std::string& file_name, const std::function<bool(std::ostream&)>& write) {
    if (file_name.empty()) return false;
    std::string target = file_name;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Write the file the link points to and keep the link itself.
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (!resolved) {
            // A dangling link: create its target in place, as a plain open would.
            int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) return false;
            return write_to_descriptor(fd, write);
        }
        target = resolved;
        std::free(resolved);
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Devices, FIFOs and the like are written in place, as they cannot be replaced.
        int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return false;
        return write_to_descriptor(fd, write);
    }

    std::string tmp = directory_of(target) + "/.vyrk-XXXXXX";
    int fd = ::mkstemp(&tmp[0]);
    if (fd < 0) {
        if (exists && (errno == EACCES || errno == EPERM)) return write_in_place(target, write);
        return false;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The replacement keeps the old file's permission bits; a new file gets the
    // permissions a plain create would give it under the current umask.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    bool ok = false;
    try {
        ok = write_to_descriptor(fd, write);
    } catch (...) {
        // The writer's exception goes on to the caller; the temporary must not stay.
        ::unlink(tmp.c_str());
        throw;
    }
    if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace io
} // namespace vyrk

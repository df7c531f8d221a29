#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <ostream>
#include <string>

#include "vyrk/io/data_node_io.hpp"

namespace vyrk {
namespace io {

namespace {

// Runs `write` over the open descriptor `fd` through a large buffer, then flushes
// and checks that every byte reached the file. Closes `fd`.
bool write_to_descriptor(int fd, const std::function<bool(std::ostream&)>& write) {
    bool ok = false;
    {
        __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::out, 1 << 16);
        std::ostream os(&buf);
        ok = write(os);
        os.flush();
        ok = ok && os.good();
        // The filebuf closes fd when destroyed; a failed close is caught below by
        // asking the buffer itself.
        ok = (buf.close() != nullptr) && ok;
    }
    return ok;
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
    struct stat st;
    const bool exists = ::stat(file_name.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Devices, FIFOs and the like are written in place, as they cannot be replaced.
        int fd = ::open(file_name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return false;
        return write_to_descriptor(fd, write);
    }

    std::string tmp = directory_of(file_name) + "/.vyrk-XXXXXX";
    std::string tmpl = tmp;
    int fd = ::mkstemp(&tmpl[0]);
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    tmp = tmpl;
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
    if (!write_to_descriptor(fd, write)) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), file_name.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace io
} // namespace vyrk

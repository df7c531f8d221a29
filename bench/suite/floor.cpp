// What no reader can beat on a document:
//   vyrk_suite_floor copy IN OUT   read the whole file into memory, write it out
//   vyrk_suite_floor lines IN      count its newlines with memchr over 1 MB reads
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sizes the buffer from fstat, so it suits regular files, and loops because one read may return
// less than asked for.
bool read_all(int fd, std::vector<char>& buf) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    buf.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + done, buf.size() - done);
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Reached with done below the buffer size if the file became shorter after fstat; the unread
    // tail is cut off.
    buf.resize(done);
    return true;
}

bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        // A write of 0 bytes counts as failure too; otherwise the loop could repeat without
        // progress.
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "copy" && argc == 4) {
        const int in = ::open(argv[2], O_RDONLY);
        std::vector<char> buf;
        if (in < 0 || !read_all(in, buf)) return 1;
        ::close(in);
        // Opened only after the input is completely in memory, so O_TRUNC does no harm even when
        // IN and OUT name the same file.
        const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || !write_all(out, buf.data(), buf.size())) return 1;
        // Some file systems report a failed write only on close, so its result decides the exit
        // status.
        return ::close(out) == 0 ? 0 : 1;
    }
    if (mode == "lines" && argc == 3) {
        const int in = ::open(argv[2], O_RDONLY);
        if (in < 0) return 1;
        std::vector<char> buf(1 << 20);
        unsigned long long lines = 0;
        for (;;) {
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n < 0) return 1;
            if (n == 0) break;
            const char* p = buf.data();
            const char* end = p + n;
            // After a newline at the very end of the buffer p equals end, and memchr over zero
            // bytes returns null, which ends the loop. "a\nb" counts 1, as text after the last
            // newline adds nothing.
            while ((p = static_cast<const char*>(
                        std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
                ++lines;
                ++p;
            }
        }
        std::printf("%llu\n", lines);
        return 0;
    }
    std::fprintf(stderr, "usage: %s copy IN OUT | lines IN\n", argv[0]);
    return 2;
}

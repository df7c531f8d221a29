// Preloaded into vyrkconvert by the saving tests: a file system that refuses what
// VYRK_TEST_REFUSE names. "tmpfile": no unnamed temporary files (open with O_TMPFILE
// fails with EOPNOTSUPP, as on a file system without them). "rename": every rename
// fails with EPERM (as in a sticky directory); "ebusy": with EBUSY (a bind-mounted
// file); "exdev": with EXDEV (a file mounted from another file system).
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool refused(const char* what) {
    const char* r = std::getenv("VYRK_TEST_REFUSE");
    return r && std::strstr(r, what);
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

typedef int (*openat_fn)(int, const char*, int, ...);

int refusing_openat(const char* name, int dir, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && refused("tmpfile")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return next<openat_fn>(name)(dir, path, flags, mode);
}

mode_t mode_argument(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(ap, int))
               : 0;
}

} // namespace

extern "C" {

// openat and (where offsets are 32 bits wide by default) openat64.
#define VYRK_REFUSING_OPENAT(NAME)                             \
    int NAME(int dir, const char* path, int flags, ...) {      \
        va_list ap;                                            \
        va_start(ap, flags);                                   \
        const mode_t mode = mode_argument(flags, ap);          \
        va_end(ap);                                            \
        return refusing_openat(#NAME, dir, path, flags, mode); \
    }
VYRK_REFUSING_OPENAT(openat)
VYRK_REFUSING_OPENAT(openat64)

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    const int why = refused("ebusy")    ? EBUSY
                    : refused("exdev")  ? EXDEV
                    : refused("rename") ? EPERM
                                        : 0;
    if (why) {
        errno = why;
        return -1;
    }
    typedef int (*fn)(int, const char*, int, const char*);
    return next<fn>("renameat")(from_dir, from, to_dir, to);
}

} // extern "C"

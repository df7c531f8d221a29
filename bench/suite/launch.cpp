// Runs one program and reports what it cost:
//   vyrk_suite_launch LOG PROGRAM ARG...   prints "SECONDS MAXRSS_KIB EXIT_CODE SYS_SECONDS"
// The program's standard input and output are /dev/null, its standard error is LOG.
// This small process forks it, so the peak RSS that wait4 reports is the program's own
// and not that of a large parent (the kernel folds the pre-exec resident set of the
// forked image into ru_maxrss).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LOG PROGRAM ARG...\n", argv[0]);
        return 2;
    }
    const int log = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (log < 0 || null_in < 0 || null_out < 0) return 2;
    timespec t0, t1;
    ::clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        ::dup2(null_in, 0);
        ::dup2(null_out, 1);
        ::dup2(log, 2);
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage;
    if (::wait4(pid, &status, 0, &usage) != pid) return 2;
    ::clock_gettime(CLOCK_MONOTONIC, &t1);
    const double secs = static_cast<double>(t1.tv_sec - t0.tv_sec) +
                        static_cast<double>(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double sys_secs = static_cast<double>(usage.ru_stime.tv_sec) +
                            static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
    std::printf("%.6f %ld %d %.6f\n", secs, usage.ru_maxrss, code, sys_secs);
    return 0;
}

/*
 * Turns an argument list into a forked and exec'd converter process and its outcome. start()
 * prepares the arguments, forks and returns the pid with the path of that child's stderr file;
 * reap() takes both, waits, and collects exit code, peak memory and error text. Every started
 * child has to be reaped once, since reaping also deletes its stderr file.
 */
#include "hostile/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "exit_codes.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"

namespace hostile {

namespace {
// Runs between fork and exec, so failure leaves through _exit, which skips the parent's atexit
// handlers and stdio buffers copied by fork. The parent sees it as exit code 126.
int open_or_die(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) ::_exit(126);
    return fd;
}

// The time limit of one child; VYRK_TEST_TIMEOUT_SCALE stretches it for slow runs
// (valgrind).
unsigned timeout_for(const child_options& options) {
    // An unset, zero or non-numeric scale counts as 1; with a scale of 10, a 60 s limit becomes
    // 600 s.
    const char* scale = std::getenv("VYRK_TEST_TIMEOUT_SCALE");
    const unsigned factor = scale ? static_cast<unsigned>(std::strtoul(scale, nullptr, 10)) : 1;
    return options.timeout_s * (factor ? factor : 1);
}

struct started_child {
    pid_t pid;
    std::string err_path;
};

started_child start(const std::vector<std::string>& args, const child_options& options) {
    // One scratch directory for the whole run; each child gets its own file in it.
    static const std::string scratch = vyrk_test::temp_dir();
    // Numbers the stderr files so that children running at the same time never share one.
    static unsigned serial = 0;
    const std::string err_path = scratch + "/stderr." + std::to_string(serial++);
    std::vector<std::string> argv{vyrk_test::vyrkconvert_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // These pointers reach into argv's strings, so argv must stay unchanged until execv.
    for (std::string& a : argv) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open_or_die(options.stdin_path.empty() ? "/dev/null" : options.stdin_path,
                                   O_RDONLY);
        const int out = open_or_die(
            options.stdout_path.empty() ? "/dev/null" : options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
        const int err = open_or_die(err_path, O_WRONLY | O_CREAT | O_TRUNC);
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (options.fsize_limit >= 0) {
            // A full disk: writes beyond the limit fail with EFBIG instead of a signal.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{static_cast<rlim_t>(options.fsize_limit),
                             static_cast<rlim_t>(options.fsize_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
        }
        ::alarm(timeout_for(options)); // survives exec: a hanging child is killed
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    return started_child{pid, err_path};
}

child_result reap(const started_child& child) {
    int status = 0;
    rusage usage{};
    // wait4 reports the resource usage of this one child; a wait interrupted by a signal is
    // repeated.
    while (::wait4(child.pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    child_result r;
    // A child ended by SIGALRM (14) yields 142.
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.exit_code = 128 + WTERMSIG(status);
    r.max_rss_kb = usage.ru_maxrss;
    r.err = vyrk_test::read_file(child.err_path);
    ::unlink(child.err_path.c_str());
    return r;
}

} // namespace

child_result run_converter(const std::vector<std::string>& args, const child_options& options) {
    return reap(start(args, options));
}

std::vector<child_result> run_converters(const std::vector<child_run>& runs, unsigned parallel) {
    std::vector<child_result> results;
    for (std::size_t first = 0; first < runs.size(); first += parallel) {
        std::vector<started_child> batch;
        for (std::size_t i = first; i < runs.size() && i < first + parallel; ++i)
            batch.push_back(start(runs[i].args, runs[i].options));
        // Reaping in start order keeps results aligned with runs, whichever child ends first. The
        // next batch waits for the whole current one: 20 runs at 8 go as 8, 8 and 4.
        for (const started_child& c : batch) results.push_back(reap(c));
    }
    return results;
}

bool documented_exit(int code) {
    // Deaths by signal (above 128) and the setup failures 126 and 127 match none of these.
    return code == vyrkconvert::exit_success || code == vyrkconvert::exit_not_loaded ||
           code == vyrkconvert::exit_not_saved || code == vyrkconvert::exit_exception;
}

} // namespace hostile

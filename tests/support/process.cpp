/*
 * Runs child processes for the tests and collects their exit code, output and peak memory. A
 * normal run goes through start, feed and reap in that order: fork with redirected streams, write
 * the input and close it, then wait and read the output files. Batches take the same three steps,
 * but start every child of the batch before feeding the first. A separate pair, start_process and
 * wait_process, runs a child in the background with its streams on /dev/null and leaves the
 * waiting to the caller.
 */
#include "support/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "exit_codes.hpp"
#include "support/tree_helpers.hpp"

namespace vyrk_test {

std::string vyrkconvert_path() { return VYRKCONVERT_PATH; }

namespace {

// For use in the forked child only: on failure it leaves with _exit, so the parent's buffered
// output and exit handlers, copied by fork, do not run a second time. The mode matters only when
// O_CREAT is among the flags.
int open_or_die(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) ::_exit(126);
    return fd;
}

// The time limit of one child; VYRK_TEST_TIMEOUT_SCALE stretches it for slow runs
// (valgrind).
unsigned timeout_for(const process_options& options) {
    const char* scale = std::getenv("VYRK_TEST_TIMEOUT_SCALE");
    // With a limit of 10 s and a scale of 20 the child gets 200 s. Text that is not a number
    // parses as 0, which counts as 1 below, so a bad scale cannot switch the limit off.
    const unsigned factor = scale ? static_cast<unsigned>(std::strtoul(scale, nullptr, 10)) : 1;
    return options.timeout_s * (factor ? factor : 1);
}

// A child's standard output and error go to files, so that no child waits for the
// parent to read a pipe: several can run at once while the parent feeds their input.
struct started_child {
    pid_t pid;
    int input_fd; ///< the parent's end of the input pipe, or -1
    std::string out_path, err_path;
};

// A new empty file in the system's temporary directory.
std::string scratch_file() {
    std::string path = (std::filesystem::temp_directory_path() / "vyrk-child.XXXXXX").string();
    // mkstemp writes the final name over the X's in `path`, so the string must be writable and
    // names the real file afterwards. The descriptor is not needed, as the child opens the file
    // again by name.
    const int fd = ::mkstemp(&path[0]);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    return path;
}

started_child start(const std::vector<std::string>& argv, const process_options& options) {
    started_child child{-1, -1, options.stdout_path.empty() ? scratch_file() : options.stdout_path,
                        scratch_file()};
    // execv wants pointers to writable characters, so the arguments are copied. `args` must not
    // change after this, or the pointers in `cargv` would dangle.
    std::vector<std::string> args(argv);
    std::vector<char*> cargv;
    for (std::string& a : args) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    int in_pipe[2] = {-1, -1};
    // Without an input file the child gets a pipe even when the input is empty; it then reads end
    // of file as soon as feed closes the other end.
    const bool piped = options.stdin_path.empty();
    // Close-on-exec matters when several children run at once: a later child that inherited the
    // write end of an earlier one's pipe would keep that child from ever seeing end of file.
    if (piped && ::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    child.pid = ::fork();
    if (child.pid < 0) throw std::runtime_error("fork failed");
    if (child.pid == 0) {
        // The files are opened before the change of directory below, so relative stream paths are
        // resolved from the parent's directory.
        const int in = piped ? in_pipe[0] : open_or_die(options.stdin_path, O_RDONLY);
        const int out = open_or_die(child.out_path, O_WRONLY | O_CREAT | O_TRUNC);
        const int err = open_or_die(child.err_path, O_WRONLY | O_CREAT | O_TRUNC);
        // dup2 clears close-on-exec on the copies, so the standard streams stay open in the new
        // program while the originals close.
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        for (const auto& kv : options.env) ::setenv(kv.first.c_str(), kv.second.c_str(), 1);
        // This comes before execv, so a relative program path is looked up from the new directory.
        if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) ::_exit(126);
        if (options.fsize_limit >= 0) {
            // A full disk: writes beyond the limit fail with EFBIG instead of a signal.
            ::signal(SIGXFSZ, SIG_IGN);
            // A limit of 0 forbids any growth of a file, and a negative one, tested above, means
            // no limit. It also covers the files that receive the child's output and errors.
            const rlimit lim{static_cast<rlim_t>(options.fsize_limit),
                             static_cast<rlim_t>(options.fsize_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
        }
        if (options.timeout_s) ::alarm(timeout_for(options)); // survives exec: a hang ends
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    // The parent has to drop its copy of the read end; otherwise a write to a child that has quit
    // would fill the pipe and block instead of failing.
    if (piped) {
        ::close(in_pipe[0]);
        child.input_fd = in_pipe[1];
    }
    return child;
}

// Writes all of `input` (what the child reads of it) and closes its standard input.
void feed(started_child& child, const std::string& input) {
    if (child.input_fd < 0) return;
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < input.size()) {
        // A write to a pipe may take only part of the data, so the loop goes on from `written`.
        const ssize_t n = ::write(child.input_fd, input.data() + written, input.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break; // the child stopped reading
        }
    }
    ::close(child.input_fd);
    // Marks the pipe as closed, so feeding the same child again does nothing.
    child.input_fd = -1;
}

// Waits for the child to end, then reads its files, which are complete by then. The scratch files
// are removed here, so each child can be reaped only once.
process_result reap(const started_child& child, const process_options& options) {
    int status = 0;
    rusage usage{};
    // wait4 reports the resource use of this one child, and a wait broken off by a signal is
    // repeated.
    while (::wait4(child.pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    process_result r;
    // Death by signal is mapped as shells do it: a child ended by its alarm, signal 14, gives 142.
    if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.exit_code = 128 + WTERMSIG(status);
    r.max_rss_kb = usage.ru_maxrss;
    // A stdout file chosen by the caller is left in place and not read back.
    if (options.stdout_path.empty()) {
        r.out = read_file(child.out_path);
        ::unlink(child.out_path.c_str());
    }
    r.err = read_file(child.err_path);
    ::unlink(child.err_path.c_str());
    return r;
}

std::vector<std::string> converter_argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{vyrkconvert_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

// All input is written before the wait begins. This cannot deadlock on the child's output, because
// that goes to files and never waits for a reader.
process_result run_process(const std::vector<std::string>& argv, const process_options& options) {
    started_child child = start(argv, options);
    feed(child, options.input);
    return reap(child, options);
}

process_result run_process(const std::vector<std::string>& argv, const std::string& input,
                           const std::map<std::string, std::string>& env,
                           const std::string& working_dir) {
    process_options options;
    options.input = input;
    options.env = env;
    options.working_dir = working_dir;
    return run_process(argv, options);
}

process_result run_vyrkconvert(const std::vector<std::string>& args,
                               const process_options& options) {
    return run_process(converter_argv(args), options);
}

// Returns at once with the child's pid; the caller has to collect it with wait_process, or it
// stays behind as a zombie after it ends.
int start_process(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened for reading and writing because one descriptor stands in for all three streams.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
            ::_exit(126);
        for (const auto& kv : env) ::setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Gives the exit code, 128 plus the signal number, -2 if the child is still running (only when
// `block` is false), or -1 if waiting fails, for instance for a pid already collected.
int wait_process(int pid, bool block) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, block ? 0 : WNOHANG)) < 0) {
        if (errno != EINTR) return -1;
    }
    if (got == 0) return -2;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Lists what the descriptors of a running process point to, read from Linux's /proc. The result is
// empty if the directory cannot be opened, as when the process is gone.
std::vector<std::string> open_files(int pid) {
    std::vector<std::string> files;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return files;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[4096];
        // readlink adds no closing zero, so the string is built from the returned length. A
        // descriptor closed in the meantime fails here and is skipped.
        const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target);
        if (n > 0) files.emplace_back(target, static_cast<std::size_t>(n));
    }
    ::closedir(d);
    return files;
}

process_result run_vyrkconvert(const std::vector<std::string>& args, const std::string& input,
                               const std::map<std::string, std::string>& env,
                               const std::string& working_dir) {
    return run_process(converter_argv(args), input, env, working_dir);
}

// Runs the converter in batches of `parallel`, which must be at least 1: five runs with `parallel`
// 2 start at 0, 2 and 4. Each batch is reaped completely before the next one starts, and in
// starting order, so results[i] belongs to runs[i] whichever child ends first.
std::vector<process_result> run_vyrkconverts(const std::vector<converter_run>& runs,
                                             unsigned parallel) {
    std::vector<process_result> results;
    for (std::size_t first = 0; first < runs.size(); first += parallel) {
        std::vector<started_child> batch;
        for (std::size_t i = first; i < runs.size() && i < first + parallel; ++i)
            batch.push_back(start(converter_argv(runs[i].args), runs[i].options));
        for (std::size_t i = 0; i < batch.size(); ++i)
            feed(batch[i], runs[first + i].options.input);
        for (std::size_t i = 0; i < batch.size(); ++i)
            results.push_back(reap(batch[i], runs[first + i].options));
    }
    return results;
}

// A code that reap made from a signal, such as 139 for a segmentation fault, passes only if it
// equals one of these constants.
bool documented_exit(int code) {
    return code == vyrkconvert::exit_success || code == vyrkconvert::exit_not_loaded ||
           code == vyrkconvert::exit_not_saved || code == vyrkconvert::exit_exception;
}

} // namespace vyrk_test

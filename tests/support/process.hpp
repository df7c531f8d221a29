#ifndef VYRK_TESTS_PROCESS_HPP
#define VYRK_TESTS_PROCESS_HPP

// The one way the tests start a program: its standard input from a string or a file,
// its standard output collected or kept in a file, standard error collected, with a
// time limit (a hang ends the child), an optional file-size limit (a full disk) and
// the child's peak resident set size afterwards.

#include <map>
#include <string>
#include <vector>

namespace vyrk_test {

struct process_options {
    std::string input;       ///< standard input, through a pipe, unless stdin_path is set
    std::string stdin_path;  ///< a file for standard input
    std::string stdout_path; ///< a file that takes standard output; "": collected in out
    std::map<std::string, std::string> env; ///< extra environment variables
    std::string working_dir;                ///< "": the test's own
    unsigned timeout_s = 120;   ///< SIGALRM after this long (times VYRK_TEST_TIMEOUT_SCALE)
    long long fsize_limit = -1; ///< RLIMIT_FSIZE in bytes (SIGXFSZ ignored); -1: none
};

struct process_result {
    int exit_code = -1;  ///< the exit status, or 128 + signal number
    std::string out;     ///< standard output, unless process_options::stdout_path took it
    std::string err;     ///< all of standard error
    long max_rss_kb = 0; ///< peak resident set size of the child
};

/// Runs `argv` (argv[0] is the program path).
process_result run_process(const std::vector<std::string>& argv, const process_options& options);
/// run_process with `input` on standard input and the given extra environment.
process_result run_process(const std::vector<std::string>& argv, const std::string& input = "",
                           const std::map<std::string, std::string>& env = {},
                           const std::string& working_dir = "");

/// Runs the real vyrkconvert built with the tests.
process_result run_vyrkconvert(const std::vector<std::string>& args,
                               const process_options& options);
process_result run_vyrkconvert(const std::vector<std::string>& args, const std::string& input = "",
                               const std::map<std::string, std::string>& env = {},
                               const std::string& working_dir = "");

/// Starts `argv` with the given extra environment variables and its standard streams on
/// /dev/null; returns at once with its process id.
int start_process(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env = {});

/// Waits for a process of start_process(): its exit status, or 128 + signal number.
/// Without `block`, -2 at once while it still runs.
int wait_process(int pid, bool block = true);

/// The paths of the files that process `pid` has open (as /proc shows them: an
/// unnamed temporary file is "<dir>/#<inode> (deleted)").
std::vector<std::string> open_files(int pid);

/// One run of vyrkconvert.
struct converter_run {
    std::vector<std::string> args;
    process_options options;
};
/// Runs them all, up to `parallel` at a time; the results in the same order.
std::vector<process_result> run_vyrkconverts(const std::vector<converter_run>& runs,
                                             unsigned parallel = 8);

/// Whether `code` is one the converter documents for a document it cannot use:
/// success, nothing loaded, nothing written, an exception.
bool documented_exit(int code);

/// The path of the vyrkconvert under test.
std::string vyrkconvert_path();

} // namespace vyrk_test

#endif

#ifndef VYRK_TESTS_HOSTILE_CHILD_HPP
#define VYRK_TESTS_HOSTILE_CHILD_HPP

// Runs vyrkconvert with files for its standard streams and the limits a hostile
// document needs: a time limit (a hang ends the child), an optional file-size limit
// (a full disk) and the child's peak resident set size afterwards.

#include <string>
#include <vector>

namespace hostile {

struct child_options {
    std::string stdin_path;   ///< "" reads /dev/null
    std::string stdout_path;  ///< "" writes to /dev/null
    unsigned timeout_s = 60;  ///< SIGALRM after this long (times VYRK_TEST_TIMEOUT_SCALE)
    long long fsize_limit = -1; ///< RLIMIT_FSIZE in bytes (SIGXFSZ ignored); -1: none
};

struct child_result {
    int exit_code = -1;  ///< the exit status, or 128 + signal number
    std::string err;     ///< all of standard error
    long max_rss_kb = 0; ///< peak resident set size of the child
};

/// Runs the vyrkconvert under test with `args`.
child_result run_converter(const std::vector<std::string>& args, const child_options& options = {});

/// One run of vyrkconvert.
struct child_run {
    std::vector<std::string> args;
    child_options options;
};

/// Runs them all, up to `parallel` at a time; the results in the same order.
std::vector<child_result> run_converters(const std::vector<child_run>& runs, unsigned parallel = 8);

/// Whether `code` is one the converter documents for a document it cannot use
/// (0 success, 4 nothing loaded, 5 nothing written, 9 an exception).
bool documented_exit(int code);

} // namespace hostile

#endif

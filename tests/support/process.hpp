#ifndef VYRK_TESTS_PROCESS_HPP
#define VYRK_TESTS_PROCESS_HPP

#include <map>
#include <string>
#include <vector>

namespace vyrk_test {

struct process_result {
    int exit_code = -1; ///< the exit status, or 128 + signal number
    std::string out;
    std::string err;
};

/// Runs `argv` (argv[0] is the program path) with `input` on its standard input and
/// the given extra environment variables; collects both output streams.
process_result run_process(const std::vector<std::string>& argv, const std::string& input = "",
                           const std::map<std::string, std::string>& env = {},
                           const std::string& working_dir = "");

/// Runs the real vyrkconvert built with the tests.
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

/// The path of the vyrkconvert under test.
std::string vyrkconvert_path();

} // namespace vyrk_test

#endif

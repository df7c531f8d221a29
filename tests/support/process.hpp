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

/// The path of the vyrkconvert under test.
std::string vyrkconvert_path();

} // namespace vyrk_test

#endif

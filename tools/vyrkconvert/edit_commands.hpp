#ifndef VYRKCONVERT_EDIT_COMMANDS_HPP
#define VYRKCONVERT_EDIT_COMMANDS_HPP

#include <string>
#include <vector>

namespace vyrkconvert {

/// One step of a path into a tree: a child's name and which of the children of that
/// name (from 0).
struct path_step {
    std::string name;
    std::size_t index = 0;
};
/// "window/title@text", "units/unit[3]@hp", "@theme": node names from the root's
/// children separated by "/", "[N]" after a name for its N-th occurrence, "@KEY" at the
/// end for a property. A backslash escapes "/", "[", "@" and itself.
struct edit_path {
    std::vector<path_step> steps;
    bool has_key = false;
    std::string key;
};
/// Parses `text`; false (with `error` set) when it is not a path.
bool parse_edit_path(const std::string& text, edit_path& path, std::string& error);

/// Whether the command line asks for --get, --set, --unset or -i. They are read from the
/// raw arguments, as -dl is: the option parser keeps only the last value of an option,
/// and --set may be given many times.
bool edit_requested(int argc, const char* const* argv);

/// Runs the edit commands on the file `input` (from -f; "-" is standard input), writing
/// to `output` (from -o; empty or "-" is standard output) or, with -i, over the input.
/// `format` is -s (may be empty). Returns the exit status.
int run_edit(int argc, const char* const* argv, const std::string& input, const std::string& output,
             const std::string& format);

} // namespace vyrkconvert

#endif

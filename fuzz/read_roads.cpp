// Fuzzes the agreement of every reader's two roads: each input is read by every
// built-in reader, plain, with a report and strict, once with the hand paths and once
// by the grammars' rules alone (switched at run time: the fuzz build sets
// VYRK_FAST_PATHS_SWITCH), and the two reads must give the same tree, diagnostics with
// their places, errors and standard error output. The input is read as it is and, once
// it is long enough, behind blank lines that put the reader's buffer end into it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "read_dump.hpp"
#include "vyrk/export.hpp"
#include "vyrk_built_formats.hpp"

namespace vyrk {
namespace io {
namespace detail {
VYRK_API void use_fast_paths(bool on);
} // namespace detail
} // namespace io
} // namespace vyrk

namespace {

void compare(const char* format, const std::string& text) {
    for (vyrk_fuzz::read_mode mode : {vyrk_fuzz::read_mode::plain, vyrk_fuzz::read_mode::report,
                                      vyrk_fuzz::read_mode::strict}) {
        vyrk::io::detail::use_fast_paths(true);
        const std::string fast = vyrk_fuzz::read_dump(format, text, mode);
        vyrk::io::detail::use_fast_paths(false);
        const std::string rules = vyrk_fuzz::read_dump(format, text, mode);
        vyrk::io::detail::use_fast_paths(true);
        if (fast != rules) {
            std::fprintf(stderr,
                         "%s reader, mode %d: the roads differ\n-- hand paths:\n%s\n"
                         "-- rules alone:\n%s\n",
                         format, static_cast<int>(mode), fast.c_str(), rules.c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const char* format : {VYRK_BUILT_FORMAT_NAMES}) compare(format, input);
    // The same bytes with the end of the reader's first buffer inside them: after the
    // first line (a cookie line, mostly), blank lines up to a few bytes before that end.
    if (size >= 16) {
        const std::size_t line = input.find('\n');
        const std::size_t head = line == std::string::npos ? 0 : line + 1;
        const std::size_t into = static_cast<std::size_t>(data[size - 1]) % (size - head + 1);
        if (VYRK_SCANNER_BUFFER_SIZE > head + into) {
            const std::string moved = input.substr(0, head) +
                                      std::string(VYRK_SCANNER_BUFFER_SIZE - head - into, '\n') +
                                      input.substr(head);
            for (const char* format : {VYRK_BUILT_FORMAT_NAMES}) compare(format, moved);
        }
    }
    return 0;
}

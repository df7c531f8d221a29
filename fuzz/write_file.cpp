// Fuzzes write_file in a real temporary directory: what is there before, how the
// writer ends and what it writes all come from the input.
#include <cstdio>
#include <cstdlib>

#include "file_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrk_fuzz::silence_stderr quiet;
    const std::string fault = vyrk_fuzz::check_write_file(
        std::string(reinterpret_cast<const char*>(data), size), vyrk_fuzz::scratch_directory());
    if (!fault.empty()) {
        std::fprintf(stderr, "write_file: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

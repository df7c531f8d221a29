// Fuzzes the front end's configuration road: a tree built from the input, saved in a
// real file with the format the input picks over an earlier configuration, loaded,
// saved and loaded again.
#include <cstdio>
#include <cstdlib>

#include "file_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrk_fuzz::silence_stderr quiet;
    const std::string fault = vyrk_fuzz::check_config_io(
        std::string(reinterpret_cast<const char*>(data), size), vyrk_fuzz::scratch_directory());
    if (!fault.empty()) {
        std::fprintf(stderr, "config_io: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

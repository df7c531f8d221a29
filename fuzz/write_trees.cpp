// Fuzzes every writer (or the one of VYRK_FUZZ_FORMAT) with trees built from the input
// (any bytes in every field, null children): each writer's document is read back by its
// reader, with a report, and gives the same tree without a diagnostic; or the writer
// refuses the tree before writing anything. A tree inside the format's alphabet is
// never refused.
#include <cstdio>
#include <cstdlib>

#include "round_trip_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrk_fuzz::silence_stderr quiet;
#ifdef VYRK_FUZZ_FORMAT
    static const std::string only = VYRK_FUZZ_FORMAT;
#else
    static const std::string only;
#endif
    const std::string fault =
        vyrk_fuzz::check_trees(std::string(reinterpret_cast<const char*>(data), size), only);
    if (!fault.empty()) {
        std::fprintf(stderr, "write_trees: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

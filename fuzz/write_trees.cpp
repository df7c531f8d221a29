// Fuzzes every writer with trees built from the input (any bytes in every field, null
// children): each writer's document is read back by its reader without an error, a
// tree inside the format's alphabet comes back unchanged, and what comes back is a
// fixpoint; or the writer refuses the tree before writing anything.
#include <cstdio>
#include <cstdlib>

#include "round_trip_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrk_fuzz::silence_stderr quiet;
    const std::string fault =
        vyrk_fuzz::check_trees(std::string(reinterpret_cast<const char*>(data), size));
    if (!fault.empty()) {
        std::fprintf(stderr, "write_trees: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

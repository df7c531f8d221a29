// Fuzzes the round trips of one format (VYRK_FUZZ_FORMAT): each input read by its
// reader gives a tree that its writer and reader keep as it is (or that its writer
// refuses), and that goes to every format whose alphabet holds it and back.
#include <cstdio>
#include <cstdlib>

#include "round_trip_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrk_fuzz::silence_stderr quiet;
    const std::string fault = vyrk_fuzz::check_round_trips(
        VYRK_FUZZ_FORMAT, std::string(reinterpret_cast<const char*>(data), size));
    if (!fault.empty()) {
        std::fprintf(stderr, "round trip: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

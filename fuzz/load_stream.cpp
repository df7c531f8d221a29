// Fuzzes the format-detecting stream loader: cookie line, serializer choice, reader.
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrk_fuzz::silence_stderr quiet;
    const std::string fault =
        vyrk_fuzz::check_loader(std::string(reinterpret_cast<const char*>(data), size));
    if (!fault.empty()) {
        std::fprintf(stderr, "load_node: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

#ifndef VYRK_FUZZ_READER_TARGET_HPP_INCLUDED
#define VYRK_FUZZ_READER_TARGET_HPP_INCLUDED

// The body of a reader fuzz target: VYRK_READER_FUZZER("fmt") defines the libFuzzer
// entry point that reads each input with that format's stream reader.

#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.hpp"

#define VYRK_READER_FUZZER(FORMAT)                                                      \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        static vyrk_fuzz::silence_stderr quiet;                                         \
        const std::string fault = vyrk_fuzz::check_reader(                              \
            FORMAT, std::string(reinterpret_cast<const char*>(data), size));            \
        if (!fault.empty()) {                                                           \
            std::fprintf(stderr, "%s reader: %s\n", FORMAT, fault.c_str());             \
            std::abort();                                                               \
        }                                                                               \
        return 0;                                                                       \
    }

#endif

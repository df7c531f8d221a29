// Fuzzes vyrkconvert's argument parser with argument vectors split at NUL bytes.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "argv_parser.hpp"
#include "fuzz_checks.hpp"

namespace {
[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "parse_args: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args =
        vyrk_fuzz::split_arguments(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    vyrkconvert::option_map options;
    vyrkconvert::word_list words;
    int seen = 0;
    try {
        seen = vyrkconvert::parse_args(argc, argv.data(), 1, options, words);
    } catch (const std::out_of_range&) {
        return 0; // an argument made only of dashes: the documented error
    }
    if (seen == -1) {
        if (argc > 1) fault("returned -1 although there were arguments");
        if (!options.empty() || !words.empty()) fault("filled its outputs after returning -1");
        return 0;
    }
    if (seen < 0) fault("negative option count");
    // Each argument is at most one of: a counted option, a word, a consumed value.
    if (static_cast<std::size_t>(seen) + words.size() > args.size() - 1)
        fault("more options and words than arguments");
    if (options.size() > static_cast<std::size_t>(seen))
        fault("more options than option arguments");
    return 0;
}

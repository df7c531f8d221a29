#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "vyrk/io/strtool.hpp"

// Worst cases for the string tools: a 10 MB value in which every character needs
// work. Each must run in time proportional to the value's length.

namespace {

const std::size_t value_size = 10u << 20;

const std::map<std::string, std::string>& xml_table() {
    static const std::map<std::string, std::string> t{
        {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};
    return t;
}

void set_bytes(benchmark::State& state, std::size_t per_iteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(per_iteration));
}

// Every character is "<": 10 M replacements, each growing the text.
void BM_translate_forward_every_char(benchmark::State& state) {
    const std::string value(value_size, '<');
    for (auto _ : state) {
        std::string buf = value;
        benchmark::DoNotOptimize(vyrk::io::translate_entities(buf, xml_table(), false));
        benchmark::DoNotOptimize(buf.data());
    }
    set_bytes(state, value_size);
}
BENCHMARK(BM_translate_forward_every_char)->Unit(benchmark::kMillisecond);

// The escaped form: an entity at every position, each shrinking the text.
void BM_translate_reverse_every_entity(benchmark::State& state) {
    std::string value;
    while (value.size() < value_size) value += "&lt;";
    for (auto _ : state) {
        std::string buf = value;
        benchmark::DoNotOptimize(vyrk::io::translate_entities(buf, xml_table(), true));
        benchmark::DoNotOptimize(buf.data());
    }
    set_bytes(state, value.size());
}
BENCHMARK(BM_translate_reverse_every_entity)->Unit(benchmark::kMillisecond);

// Nothing but white space: every character is removed (both ends meet).
void BM_trim_all_white_space(benchmark::State& state) {
    const std::string value(value_size, ' ');
    for (auto _ : state) {
        std::string buf = value;
        benchmark::DoNotOptimize(vyrk::io::trim_string(buf, 3));
        benchmark::DoNotOptimize(buf.data());
    }
    set_bytes(state, value_size);
}
BENCHMARK(BM_trim_all_white_space)->Unit(benchmark::kMillisecond);

// Leading white space only, removed from the front.
void BM_trim_leading_white_space(benchmark::State& state) {
    std::string value(value_size, '\t');
    value += "x";
    for (auto _ : state) {
        std::string buf = value;
        benchmark::DoNotOptimize(vyrk::io::trim_string(buf, 1));
        benchmark::DoNotOptimize(buf.data());
    }
    set_bytes(state, value.size());
}
BENCHMARK(BM_trim_leading_white_space)->Unit(benchmark::kMillisecond);

// "$H" over and over: a variable reference every second character.
void BM_expand_vars_every_other_char(benchmark::State& state) {
    const std::map<std::string, std::string> vars{{"H", "/home/user"}};
    std::string value;
    while (value.size() < value_size) value += "$H";
    for (auto _ : state) {
        std::string buf = value;
        benchmark::DoNotOptimize(vyrk::io::expand_vars(buf, vars));
        benchmark::DoNotOptimize(buf.data());
    }
    set_bytes(state, value.size());
}
BENCHMARK(BM_expand_vars_every_other_char)->Unit(benchmark::kMillisecond);

// Escaped dollars everywhere: a backslash removed at every second character.
void BM_expand_vars_escaped_dollars(benchmark::State& state) {
    const std::map<std::string, std::string> vars{{"H", "x"}};
    std::string value;
    while (value.size() < value_size) value += "\\$";
    for (auto _ : state) {
        std::string buf = value;
        benchmark::DoNotOptimize(vyrk::io::expand_vars(buf, vars));
        benchmark::DoNotOptimize(buf.data());
    }
    set_bytes(state, value.size());
}
BENCHMARK(BM_expand_vars_escaped_dollars)->Unit(benchmark::kMillisecond);

// "${" at every position with the only "}" at the very end: a naive search for
// the closing brace would be quadratic.
void BM_expand_vars_unclosed_braces(benchmark::State& state) {
    const std::map<std::string, std::string> vars{{"H", "x"}};
    std::string value;
    while (value.size() < value_size) value += "${";
    value += "}";
    for (auto _ : state) {
        std::string buf = value;
        benchmark::DoNotOptimize(vyrk::io::expand_vars(buf, vars));
        benchmark::DoNotOptimize(buf.data());
    }
    set_bytes(state, value.size());
}
BENCHMARK(BM_expand_vars_unclosed_braces)->Unit(benchmark::kMillisecond);

void BM_hex_to_int(benchmark::State& state) {
    const std::string value(value_size, 'f');
    for (auto _ : state) benchmark::DoNotOptimize(vyrk::io::hex_to_int(value));
    set_bytes(state, value_size);
}
BENCHMARK(BM_hex_to_int)->Unit(benchmark::kMillisecond);

} // namespace

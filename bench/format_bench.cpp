// Every format's reader and writer alone, on the 20 MB benchmark document, in MB/s;
// plus the inputs that would make a reader quadratic if it were.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "bench_tree.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk_built_formats.hpp"

namespace {

typedef std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> serializer_ptr;

// One per folder under src/formats.
const char* const formats[] = {VYRK_BUILT_FORMAT_NAMES};

// Reads `doc` with the reader of `format` once per iteration.
void read_text(benchmark::State& state, const std::string& format, const std::string& doc) {
    serializer_ptr s(vyrk::io::create_serializer(format));
    for (auto _ : state) {
        std::istringstream is(doc);
        std::unique_ptr<vyrk::vyrk_node> tree(s->deserialize(is));
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(doc.size()));
}

void read_document(benchmark::State& state, const std::string& format) {
    read_text(state, format, vyrk_bench::document(format, 20));
}

void write_document(benchmark::State& state, const std::string& format) {
    std::unique_ptr<vyrk::vyrk_node> tree = vyrk_bench::make_tree_for(format, 20 << 20);
    serializer_ptr s(vyrk::io::create_serializer(format));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream os;
        s->serialize(*tree, os);
        bytes = static_cast<std::size_t>(os.tellp());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

const bool registered = [] {
    for (const char* f : formats) {
        const std::string format = f;
        benchmark::RegisterBenchmark(("BM_" + format + "_read").c_str(), read_document, format)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_" + format + "_write").c_str(), write_document, format)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// funtxt: a long word with no blank after it; retrying every position inside it as the
// start of a key would be quadratic in the word's length.
void BM_funtxt_read_long_stray_word(benchmark::State& state) {
    read_text(state, "funtxt",
              "#SerialTree 1\nn class=C\n{\n" +
                  std::string(static_cast<std::size_t>(state.range(0)), 'w') + "\n}\n");
}
BENCHMARK(BM_funtxt_read_long_stray_word)
    ->Arg(1 << 14)
    ->Arg(1 << 18)
    ->Unit(benchmark::kMillisecond);

// parens: a last line of "#" without a newline; each "#" could send the scanner to the
// end of the input looking for one.
void BM_parens_read_hash_line(benchmark::State& state) {
    read_text(state, "parens",
              "(vyrk::parens)\nr=(R (k v)\n" +
                  std::string(static_cast<std::size_t>(state.range(0)), '#'));
}
BENCHMARK(BM_parens_read_hash_line)->Arg(1 << 14)->Arg(1 << 17)->Unit(benchmark::kMillisecond);

} // namespace

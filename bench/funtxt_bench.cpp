/*
 * Times the funtxt reader and writer separately on the 20 MB bench tree, and the reader once more
 * on a constructed worst case. The input and one serializer are set up before each timing loop, so
 * setup is not measured. Rates refer to the length of the funtxt text, not to the compact size.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include "bench_tree.hpp"
#include "vyrk/io/load.hpp"

namespace {

void BM_funtxt_read(benchmark::State& state) {
    const std::string& doc = vyrk_bench::document("funtxt", 20);
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer("funtxt"));
    for (auto _ : state) {
        // A fresh stream per pass, since the previous one has been read; its copy of the document
        // is part of the measured time.
        std::istringstream is(doc);
        std::unique_ptr<vyrk::vyrk_node> tree(s->deserialize(is));
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_funtxt_read)->Unit(benchmark::kMillisecond);

void BM_funtxt_write(benchmark::State& state) {
    std::unique_ptr<vyrk::vyrk_node> tree = vyrk_bench::make_tree(20 << 20);
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer("funtxt"));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream os;
        s->serialize(*tree, os);
        bytes = static_cast<std::size_t>(os.tellp());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_funtxt_write)->Unit(benchmark::kMillisecond);

// A long word with no blank after it: retrying every position inside it as the start
// of a key would make reading quadratic in the word's length.
void BM_funtxt_read_long_stray_word(benchmark::State& state) {
    const std::string doc = "#SerialTree 1\nn class=C\n{\n" +
                            std::string(static_cast<std::size_t>(state.range(0)), 'w') + "\n}\n";
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer("funtxt"));
    for (auto _ : state) {
        std::istringstream is(doc);
        std::unique_ptr<vyrk::vyrk_node> tree(s->deserialize(is));
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
// 16,384 and 262,144 characters: with 16 times the input, a linear reader keeps about the same
// MB/s, while a quadratic one drops to about a sixteenth.
BENCHMARK(BM_funtxt_read_long_stray_word)->Arg(1 << 14)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

} // namespace

/*
 * Measures reading and writing of the funxml format on the 20 MB bench tree, which the reader gets
 * as cached text and the writer as nodes in memory.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include "bench_tree.hpp"
#include "vyrk/io/load.hpp"

namespace {

void BM_funxml_read(benchmark::State& state) {
    const std::string& doc = vyrk_bench::document("funxml", 20);
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer("funxml"));
    for (auto _ : state) {
        std::istringstream is(doc);
        std::unique_ptr<vyrk::vyrk_node> tree(s->deserialize(is));
        // Keeps the compiler from discarding the parsed tree as unused. The tree is freed at the
        // end of each pass, so its destruction is timed too.
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_funxml_read)->Unit(benchmark::kMillisecond);

void BM_funxml_write(benchmark::State& state) {
    std::unique_ptr<vyrk::vyrk_node> tree = vyrk_bench::make_tree(20 << 20);
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer("funxml"));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream os;
        s->serialize(*tree, os);
        // Each pass writes the same tree, so the length from the last one holds for all of them
        // when the total is computed.
        bytes = static_cast<std::size_t>(os.tellp());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_funxml_write)->Unit(benchmark::kMillisecond);

} // namespace

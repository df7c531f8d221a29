/*
 * Times the parens reader and writer on the 20 MB bench tree, and the reader on an input ending in
 * a long run of "#". The two read benchmarks differ only in their text; the write benchmark builds
 * its tree first and serializes it into a new string stream on each pass.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include "bench_tree.hpp"
#include "vyrk/io/load.hpp"

namespace {

void BM_parens_read(benchmark::State& state) {
    // The benchmark library may call this function several times while it settles the iteration
    // count; the cache makes the text only once.
    const std::string& doc = vyrk_bench::document("parens", 20);
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer("parens"));
    for (auto _ : state) {
        std::istringstream is(doc);
        std::unique_ptr<vyrk::vyrk_node> tree(s->deserialize(is));
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_parens_read)->Unit(benchmark::kMillisecond);

void BM_parens_write(benchmark::State& state) {
    std::unique_ptr<vyrk::vyrk_node> tree = vyrk_bench::make_tree(20 << 20);
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer("parens"));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream os;
        s->serialize(*tree, os);
        bytes = static_cast<std::size_t>(os.tellp());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_parens_write)->Unit(benchmark::kMillisecond);

// A last line of "#" without a newline: each "#" could send the scanner to the end
// of the input looking for one, which would make this quadratic in the line's length.
void BM_parens_read_hash_line(benchmark::State& state) {
    // The parenthesis opened by "r=(" is never closed, so the reader meets the "#" line while
    // still inside that node.
    const std::string doc =
        "(vyrk::parens)\nr=(R (k v)\n" + std::string(static_cast<std::size_t>(state.range(0)), '#');
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer("parens"));
    for (auto _ : state) {
        std::istringstream is(doc);
        std::unique_ptr<vyrk::vyrk_node> tree(s->deserialize(is));
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
// 16,384 and 131,072 characters: 8 times the input should take about 8 times as long, where
// quadratic scanning would take about 64 times.
BENCHMARK(BM_parens_read_hash_line)->Arg(1 << 14)->Arg(1 << 17)->Unit(benchmark::kMillisecond);

} // namespace

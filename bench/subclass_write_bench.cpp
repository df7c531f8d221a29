// Every format's writer through a subclass that overrides serialize(): the writer then
// calls it for every node, and each call writes one node's text. In MB/s, on the bench
// tree of 4 MB (of compact).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>

#include "bench_tree.hpp"
#include "vyrk/io/compact_serializer.hpp"
#include "vyrk/io/funtxt_serializer.hpp"
#include "vyrk/io/funxml_serializer.hpp"
#include "vyrk/io/parens_serializer.hpp"
#include "vyrk/io/simplexml_serializer.hpp"
#include "vyrk/io/wesnoth_serializer.hpp"

namespace {

// A writer that counts the nodes it is asked to write.
template <typename Base>
class counting_writer : public Base {
public:
    using Base::serialize;
    bool serialize(const vyrk::vyrk_node& node, std::ostream& os) override {
        ++nodes;
        return Base::serialize(node, os);
    }
    std::size_t nodes = 0;
};

template <typename Base>
void write_subclassed(benchmark::State& state) {
    counting_writer<Base> writer;
    const std::unique_ptr<vyrk::vyrk_node> tree = vyrk_bench::make_tree_for(
        writer.magic_cookie() == "#SerialTree 1" ? "funtxt" : "", 4 << 20);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream os;
        writer.serialize(*tree, os);
        bytes = static_cast<std::size_t>(os.tellp());
    }
    benchmark::DoNotOptimize(writer.nodes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

using vyrk::vyrk_node;
BENCHMARK_TEMPLATE(write_subclassed, vyrk::io::compact_serializer<vyrk_node>)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(write_subclassed, vyrk::io::funtxt_serializer<vyrk_node>)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(write_subclassed, vyrk::io::funxml_serializer<vyrk_node>)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(write_subclassed, vyrk::io::parens_serializer<vyrk_node>)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(write_subclassed, vyrk::io::simplexml_serializer<vyrk_node>)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(write_subclassed, vyrk::io::wesnoth_serializer<vyrk_node>)
    ->Unit(benchmark::kMillisecond);

} // namespace

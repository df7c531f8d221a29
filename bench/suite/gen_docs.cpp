// Writes the benchmark tree of MB megabytes (of compact) once per named format:
//   vyrk_suite_gen MB DIR FORMAT...   ->   DIR/doc.FORMAT
// The tree is built once, so every document holds exactly the same nodes.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_tree.hpp"
#include "vyrk/io/load.hpp"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " MEGABYTES DIR FORMAT...\n";
        return 2;
    }
    const std::size_t mb = std::strtoul(argv[1], nullptr, 10);
    const std::string dir = argv[2];
    const std::unique_ptr<vyrk::vyrk_node> tree = vyrk_bench::make_tree(mb << 20);
    std::vector<char> buffer(1 << 20);
    int status = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string format = argv[i];
        std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
            vyrk::io::create_serializer(format));
        if (!s) {
            std::cerr << "no serializer " << format << "\n";
            status = 1;
            continue;
        }
        const std::string path = dir + "/doc." + format;
        std::ofstream os;
        os.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        os.open(path, std::ios::binary | std::ios::trunc);
        if (!s->serialize(*tree, os) || !os.flush()) {
            std::cerr << "cannot write " << path << "\n";
            status = 1;
        }
    }
    return status;
}

// Writes the benchmark document: gen_bench_doc FORMAT MEGABYTES > file
#include <cstdlib>
#include <iostream>

#include "bench_tree.hpp"

// Builds the whole document in memory before printing it; a MEGABYTES argument such as "x" parses
// as 0 and yields just the root node.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " FORMAT MEGABYTES\n";
        return 2;
    }
    const std::size_t mb = std::strtoul(argv[2], nullptr, 10);
    std::cout << vyrk_bench::write(argv[1], *vyrk_bench::make_tree_for(argv[1], mb << 20));
    return std::cout.good() ? 0 : 1;
}

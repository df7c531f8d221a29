// Writes the benchmark tree of MB megabytes (of compact) once per named format:
//   vyrk_suite_gen MB DIR FORMAT...   ->   DIR/doc.FORMAT
// The tree is built once, so every document holds exactly the same nodes. The format
// "info" is Boost.PropertyTree's INFO: each node is an entry named like the node whose
// data is the class name, holding one entry per property and then the child nodes.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_tree.hpp"
#include "vyrk/io/load.hpp"

#ifdef VYRK_SUITE_HAVE_BOOST
#include <boost/property_tree/info_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace {

void to_ptree(const vyrk::vyrk_node& n, boost::property_tree::ptree& out) {
    out.data() = n.class_name();
    for (const auto& p : n.properties())
        out.push_back(std::make_pair(p.first, boost::property_tree::ptree(p.second)));
    for (const vyrk::vyrk_node* c : n.children())
        if (c)
            to_ptree(
                *c,
                out.push_back(std::make_pair(c->name(), boost::property_tree::ptree()))->second);
}

bool write_info(const vyrk::vyrk_node& tree, const std::string& path) {
    boost::property_tree::ptree doc;
    to_ptree(tree,
             doc.push_back(std::make_pair(tree.name(), boost::property_tree::ptree()))->second);
    boost::property_tree::write_info(path, doc);
    return true;
}

} // namespace
#endif

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " MEGABYTES DIR FORMAT...\n";
        return 2;
    }
    const std::size_t mb = std::strtoul(argv[1], nullptr, 10);
    const std::string dir = argv[2];
    const std::unique_ptr<vyrk::vyrk_node> tree = vyrk_bench::make_tree(mb << 20);
    std::unique_ptr<vyrk::vyrk_node> funtxt_tree; // made when funtxt is asked for
    std::vector<char> buffer(1 << 20);
    int status = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string format = argv[i];
#ifdef VYRK_SUITE_HAVE_BOOST
        if (format == "info") {
            write_info(*tree, dir + "/doc.info");
            continue;
        }
#endif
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
        if (format == "funtxt" && !funtxt_tree)
            funtxt_tree = vyrk_bench::make_tree_for(format, mb << 20);
        if (!s->serialize(format == "funtxt" ? *funtxt_tree : *tree, os) || !os.flush()) {
            std::cerr << "cannot write " << path << "\n";
            status = 1;
        }
    }
    return status;
}

// The JSON peers of the json plug-in, each loading the whole document into its own
// value and saving it again, as an application would:
//   vyrk_suite_json_peer nlohmann   IN OUT   nlohmann::json::parse of the file + dump(2)
//   vyrk_suite_json_peer ptree-json IN OUT   Boost.PropertyTree read_json + write_json
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#ifdef VYRK_SUITE_HAVE_BOOST
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#endif

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " nlohmann|ptree-json IN OUT\n";
        return 2;
    }
    const std::string mode = argv[1];
    try {
        if (mode == "nlohmann") {
            std::ifstream in(argv[2], std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            const nlohmann::json doc = nlohmann::json::parse(text.str());
            std::ofstream out(argv[3], std::ios::binary);
            out << doc.dump(2) << '\n';
            return out.good() ? 0 : 1;
        }
#ifdef VYRK_SUITE_HAVE_BOOST
        if (mode == "ptree-json") {
            boost::property_tree::ptree tree;
            boost::property_tree::read_json(argv[2], tree);
            boost::property_tree::write_json(argv[3], tree);
            return 0;
        }
#endif
        std::cerr << "unknown mode " << mode << "\n";
        return 2;
    } catch (const std::exception& ex) {
        std::cerr << ex.what() << "\n";
        return 1;
    }
}

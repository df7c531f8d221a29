// The peers the converter is measured against, each loading a whole document into
// its own tree and saving it again, as an application would:
//   vyrk_suite_peer pugixml    IN OUT   pugixml load_file + save_file
//   vyrk_suite_peer ptree-xml  IN OUT   Boost.PropertyTree read_xml + write_xml
//   vyrk_suite_peer ptree-info IN OUT   Boost.PropertyTree read_info + write_info
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include <boost/property_tree/info_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <pugixml.hpp>

namespace pt = boost::property_tree;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " pugixml|ptree-xml|ptree-info IN OUT\n";
        return 2;
    }
    const std::string mode = argv[1];
    const char* in = argv[2];
    const char* out = argv[3];
    try {
        if (mode == "pugixml") {
            pugi::xml_document doc;
            const pugi::xml_parse_result r = doc.load_file(in);
            if (!r) {
                std::cerr << in << ": " << r.description() << " at " << r.offset << "\n";
                return 1;
            }
            return doc.save_file(out, "\t") ? 0 : 1;
        }
        pt::ptree tree;
        if (mode == "ptree-xml") {
            pt::read_xml(in, tree);
            pt::write_xml(out, tree);
        } else if (mode == "ptree-info") {
            pt::read_info(in, tree);
            pt::write_info(out, tree);
        } else {
            std::cerr << "unknown mode " << mode << "\n";
            return 2;
        }
    } catch (const std::exception& ex) {
        std::cerr << ex.what() << "\n";
        return 1;
    }
    return 0;
}

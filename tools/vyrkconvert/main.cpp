#include <exception>
#include <iostream>

#include "argv_parser.hpp"
#include "vyrk/vyrk_node.hpp"

int main(int argc, char** argv) {
    try {
        vyrkconvert::option_map options;
        vyrkconvert::word_list words;
        vyrkconvert::parse_args(argc, argv, 1, options, words);
        vyrk::vyrk_node args;
        for (const auto& o : options) args.set(o.first, o.second);
        return 0;
    } catch (const std::exception& ex) {
        std::cerr << __FILE__ << ":" << __LINE__ << " : Exception caught: " << ex.what() << "\n";
        return 9;
    }
}

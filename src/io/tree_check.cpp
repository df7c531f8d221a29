#include "io/tree_check.hpp"

#include <iostream>

namespace vyrk {
namespace io {
namespace detail {

void report_unwritable(const std::string& writer, const std::string& node_name,
                       const std::string& what) {
    // Names can be long or binary: show a bounded, printable excerpt.
    std::string shown;
    for (char c : node_name.substr(0, 64)) {
        const unsigned char u = static_cast<unsigned char>(c);
        shown += (u >= 0x20 && u < 0x7F) ? c : '?';
    }
    if (node_name.size() > 64) shown += "...";
    std::cerr << writer << ": refusing to write the tree: node '" << shown << "': " << what << "."
              << std::endl;
}

const char* class_name_unquotable(const std::string& class_name) {
    // Only a class name holding a single quote can be unwritable.
    if (class_name.find('\'') == std::string::npos ||
        quoted_class_form(class_name) != class_form::none)
        return nullptr;
    return "its class name can be written neither bare nor in quotes (it holds a single quote, and "
           "a "
           "double quote without a backslash before it or a final backslash)";
}

} // namespace detail
} // namespace io
} // namespace vyrk

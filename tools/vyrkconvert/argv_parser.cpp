#include "argv_parser.hpp"

#include <cstring>

namespace vyrkconvert {

namespace {
const std::string digits = "0123456789";

bool starts_with_dash(const char* s) { return s[0] == '-'; }

// "-h" is the usual spelling of a help request; the converter answers "-?", so the
// parser files the one under the other's name.
std::string stored_name(const std::string& name) { return name == "h" ? "?" : name; }
} // namespace

int parse_args(int argc, const char* const* argv, int first, option_map& options,
               word_list& words) {
    if (first >= argc) return -1;
    int count = 0;
    bool consumed = false;
    for (int i = first; i < argc; ++i) {
        if (consumed) {
            consumed = false;
            continue;
        }
        const std::string a = argv[i];
        if (a == "--") break;
        if (!starts_with_dash(a.c_str())) {
            words.push_back(a);
            continue;
        }
        ++count;
        const std::string::size_type name_start = a.find_first_not_of('-');
        const std::string::size_type eq = a.find('=');
        // An argument made only of dashes has no name: substr throws out_of_range.
        const std::string name =
            a.substr(name_start, eq == std::string::npos ? std::string::npos : eq - name_start);
        std::string value;
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 >= argc) {
            value = "1";
        } else {
            const std::string n = argv[i + 1];
            if (n == "-" || !starts_with_dash(n.c_str()) || n.find_first_of(digits) == 1) {
                value = n;
                consumed = true;
            } else {
                value = "1";
            }
        }
        options[stored_name(name)] = value;
    }
    return count;
}

} // namespace vyrkconvert

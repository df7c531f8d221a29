#ifndef VYRKCONVERT_ARGV_PARSER_HPP_INCLUDED
#define VYRKCONVERT_ARGV_PARSER_HPP_INCLUDED

#include <map>
#include <string>
#include <vector>

namespace vyrkconvert {

typedef std::map<std::string, std::string> option_map;
typedef std::vector<std::string> word_list;

/// Parses argv[first..argc) into options ("-ARG VALUE", "-ARG=VALUE", any number of
/// leading dashes, "1" for an option without a value, the last occurrence wins) and
/// the remaining words; "--" ends the parse. Returns -1 (touching nothing) when
/// first >= argc, otherwise the number of option arguments seen. An argument made
/// only of dashes (other than "--") throws std::out_of_range. The option "h" is stored
/// under the name "?", so that "-h" asks for the help as "-?" does.
int parse_args(int argc, const char* const* argv, int first, option_map& options, word_list& words);

} // namespace vyrkconvert

#endif

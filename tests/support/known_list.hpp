// The converter's list of known formats (-K), as the documentation gives it for the six
// formats of the standard build, and as it reads with more formats: those of a build
// with further folders under src/formats and those a loaded plug-in registers.
#ifndef VYRK_TESTS_KNOWN_LIST_HPP
#define VYRK_TESTS_KNOWN_LIST_HPP

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/tree_helpers.hpp"
#include "vyrk/classload.hpp"
#include "vyrk/io/data_node_io.hpp"

namespace vyrk_test {

/// The formats of the standard build.
inline const std::vector<std::string>& documented_formats() {
    static const std::vector<std::string> six = {"compact", "funtxt",    "funxml",
                                                 "parens",  "simplexml", "wesnoth"};
    return six;
}

/// The documented list for the six: the plain one (names of "_", digits and letters,
/// each followed by a blank) and the verbose one (every name and cookie, each on its line).
const std::string documented_plain_list =
    "51191011 compact funtxt funxml parens simplexml wesnoth ";
const std::string documented_verbose_list =
    "#SerialTree 1\n#vyrk::io::wesnoth_serializer\n(vyrk::parens)\n51191011\n"
    "<!DOCTYPE SerialTree>\n<!DOCTYPE vyrk::simplexml>\ncompact\nfuntxt\nfunxml\n"
    "parens\nsimplexml\nwesnoth\n";

/// Whether the library holds all six (a build may take some of them out as plug-ins).
inline bool documented_formats_built() {
    const std::vector<std::string>& built = built_formats();
    for (const std::string& f : documented_formats())
        if (std::find(built.begin(), built.end(), f) == built.end()) return false;
    return true;
}

/// The names a built format beyond the six adds to the list: its short name and its
/// writer's cookie.
inline std::vector<std::string> names_beyond_documented() {
    typedef vyrk::io::data_node_serializer<vyrk::vyrk_node> serializer;
    std::vector<std::string> names;
    const std::vector<std::string>& six = documented_formats();
    for (const std::string& fmt : built_formats()) {
        if (std::find(six.begin(), six.end(), fmt) != six.end()) continue;
        names.push_back(fmt);
        const std::unique_ptr<serializer> handler(vyrk::cl::classload<serializer>(fmt));
        if (handler) names.push_back(handler->magic_cookie());
    }
    return names;
}

/// The documented list with `more` merged in where byte order puts them: in the plain
/// list only the names of "_", digits and letters show.
inline std::string documented_list_with(bool verbose, const std::vector<std::string>& more) {
    const std::string& documented = verbose ? documented_verbose_list : documented_plain_list;
    const char end = verbose ? '\n' : ' ';
    std::set<std::string> names;
    for (std::size_t from = 0, at; (at = documented.find(end, from)) != std::string::npos;
         from = at + 1)
        names.insert(documented.substr(from, at - from));
    for (const std::string& name : more) {
        const bool plain = !name.empty() && name.find_first_not_of(
                                                "_0123456789abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
        if (verbose || plain) names.insert(name);
    }
    std::string list;
    for (const std::string& name : names) list += name + end;
    return list;
}

/// What the converter lists for this build, with `loaded` (a plug-in's names and
/// cookies) registered besides. Meaningful only when documented_formats_built().
inline std::string expected_known_list(bool verbose, std::vector<std::string> loaded = {}) {
    const std::vector<std::string> beyond = names_beyond_documented();
    loaded.insert(loaded.end(), beyond.begin(), beyond.end());
    return documented_list_with(verbose, loaded);
}

} // namespace vyrk_test

#endif

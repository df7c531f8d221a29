// Fuzzes the json plug-in's reader (its stream deserialize, compiled in) and the compact
// round trip of what it reads; a tree it reads must also come back unchanged through
// every json form: the node view in both forms and with bytes carried, and the keyed
// view, which may refuse a tree it cannot carry but must give back any it writes.
#include <memory>
#include <sstream>

#include "fuzz_checks.hpp"

namespace {

std::string check_json_round_trip(const std::string& data) {
    std::unique_ptr<vyrk_fuzz::serializer_type> json(vyrk::io::create_serializer("json"));
    if (!json) return "no serializer 'json'";
    std::unique_ptr<vyrk_fuzz::node_type> tree;
    try {
        std::istringstream in(data);
        tree.reset(json->deserialize(in));
    } catch (const std::exception&) {
        return "";
    }
    if (!tree) return "";
    for (const char* form : {"json", "json_compact", "json_compact_bytes", "json_keyed"}) {
        std::unique_ptr<vyrk_fuzz::serializer_type> writer(vyrk::io::create_serializer(form));
        std::ostringstream out;
        const bool keyed = std::string(form) == "json_keyed";
        // What the reader accepted is valid UTF-8 and within the nesting limit.
        if (!writer) return std::string("no serializer '") + form + "'";
        if (!writer->serialize(*tree, out)) {
            if (keyed && out.str().empty()) continue;
            return std::string(form) + " writer refused a tree it read";
        }
        std::istringstream in(out.str());
        std::unique_ptr<vyrk_fuzz::node_type> back;
        try {
            back.reset(json->deserialize(in));
        } catch (const std::exception& ex) {
            return std::string("json reader threw on the ") + form +
                   " writer's output: " + ex.what();
        }
        if (!back) return std::string("no tree from the ") + form + " writer's output";
        const std::string diff = vyrk_fuzz::tree_difference(*tree, *back);
        if (!diff.empty()) return std::string(form) + " round trip: " + diff;
    }
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrk_fuzz::silence_stderr quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string fault = vyrk_fuzz::check_reader("json", input);
    if (fault.empty()) fault = check_json_round_trip(input);
    if (!fault.empty()) {
        std::fprintf(stderr, "json reader: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

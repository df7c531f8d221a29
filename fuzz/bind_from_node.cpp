// Fuzzes binding: each input is loaded as a document of whatever format its first line
// names, and its tree is bound to every bound type of the tests. Binding gives data or
// a report, never a crash; an object that bound is written again and reads back as the
// same tree, with nothing to report.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "bind/bind_types.hpp"
#include "fuzz_checks.hpp"
#include "vyrk/bind.hpp"

namespace {

// The fault of binding `tree` to a T, or "".
template <class T>
std::string check_type(const vyrk::vyrk_node& tree, const char* type) {
    T obj{};
    vyrk::bind_report report;
    if (!vyrk::from_node(tree, obj, report)) {
        if (report.errors() == 0) return std::string(type) + ": false without an error";
        return "";
    }
    std::unique_ptr<vyrk::vyrk_node> again;
    try {
        again = vyrk::to_node(obj, tree.name());
    } catch (const vyrk::bind_error& e) {
        return std::string(type) + ": a bound object cannot be written: " + e.what();
    }
    T second{};
    vyrk::bind_report strict(true);
    if (!vyrk::from_node(*again, second, strict))
        return std::string(type) + ": its own tree does not bind: " + strict.text();
    const std::unique_ptr<vyrk::vyrk_node> third = vyrk::to_node(second, tree.name());
    const std::string diff = vyrk_fuzz::tree_difference(*again, *third);
    if (!diff.empty()) return std::string(type) + ": written twice differently: " + diff;
    return "";
}

std::string check_bind(const std::string& input) {
    std::istringstream in(input);
    std::unique_ptr<vyrk::vyrk_node> tree;
    try {
        tree.reset(vyrk::io::load_node(in));
    } catch (const std::exception&) {
        return ""; // a damaged document: the readers' own targets look at that
    }
    if (!tree) return "";
    std::string fault;
    const auto check = [&](std::string f) {
        if (fault.empty()) fault = std::move(f);
    };
    check(check_type<game::World>(*tree, "game::World"));
    check(check_type<game::Squad>(*tree, "game::Squad"));
    check(check_type<game::Unit>(*tree, "game::Unit"));
    check(check_type<game::Knight>(*tree, "game::Knight"));
    check(check_type<game::Marksman>(*tree, "game::Marksman"));
    check(check_type<game::Building>(*tree, "game::Building"));
    check(check_type<kit::Everything>(*tree, "kit::Everything"));
    check(check_type<kit::Secret>(*tree, "kit::Secret"));
    check(check_type<kit::Route>(*tree, "kit::Route"));
    check(check_type<kit::Outline>(*tree, "kit::Outline"));
    return fault;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrk_fuzz::silence_stderr quiet;
    const std::string fault = check_bind(std::string(reinterpret_cast<const char*>(data), size));
    if (!fault.empty()) {
        std::fprintf(stderr, "bind: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

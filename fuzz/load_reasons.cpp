// Fuzzes the non-throwing loader against the throwing one on the same input: the
// reasoned load never throws, gives the same tree (with every node's place kept) or,
// where the throwing load gave none, a reason of the kind that fits what happened.
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.hpp"
#include "vyrk/positions.hpp"

namespace {

// Walks with an explicit stack, so a deep tree uses heap rather than call stack. Each child is
// dereferenced when popped, so the tree must hold no null children.
std::size_t count_nodes(const vyrk::vyrk_node& root) {
    std::size_t n = 0;
    std::vector<const vyrk::vyrk_node*> work{&root};
    while (!work.empty()) {
        const vyrk::vyrk_node* node = work.back();
        work.pop_back();
        ++n;
        for (const vyrk::vyrk_node* kid : node->children()) work.push_back(kid);
    }
    return n;
}

std::string check_reasons(const std::string& data) {
    using vyrk::io::load_failure;
    std::unique_ptr<vyrk_fuzz::node_type> thrown_tree;
    bool threw = false;
    {
        std::istringstream in(data);
        try {
            // Null without an exception is a separate outcome: threw stays false and thrown_tree
            // stays empty.
            thrown_tree.reset(vyrk::io::load_node(in));
        } catch (const std::exception&) {
            threw = true;
        }
    }
    std::istringstream in(data);
    vyrk::position_table places;
    vyrk::io::read_report report;
    report.keep_positions(&places, "fuzz");
    vyrk::io::load_error why;
    // Deliberately outside any try block: an exception escaping here ends the run, which is how
    // the promise not to throw is tested.
    std::unique_ptr<vyrk_fuzz::node_type> tree(vyrk::io::load_node(in, report, why));
    if (tree) {
        if (why) return "a tree and a reason: " + why.text;
        // Covers both ways the first load can fail, and guards the dereference of thrown_tree
        // below.
        if (!thrown_tree) return "a tree where the throwing load gave none";
        const std::string diff = vyrk_fuzz::tree_difference(*thrown_tree, *tree);
        if (!diff.empty()) return "another tree than the throwing load's: " + diff;
        // One place per node, root included: a root with two children needs 3.
        if (places.size() != count_nodes(*tree))
            return "places of " + std::to_string(places.size()) + " of " +
                   std::to_string(count_nodes(*tree)) + " nodes";
        return "";
    }
    if (!why || why.text.empty()) return "no tree and no reason";
    // The cause must be set exactly when the first load threw; a null tree without an exception
    // must leave it empty.
    if (threw != static_cast<bool>(why.cause))
        return threw ? "the throwing load threw, the reason has no cause"
                     : "a cause where the throwing load threw nothing";
    if (threw && why.kind != load_failure::damaged && why.kind != load_failure::too_deep &&
        why.kind != load_failure::plugin_failed)
        return "an exception reported as " + why.text;
    // The damaged kind is accepted here and above, so it alone does not tell whether the first
    // load threw.
    if (!threw && why.kind != load_failure::empty && why.kind != load_failure::unknown_format &&
        why.kind != load_failure::damaged)
        return "a null tree reported as " + why.text;
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrk_fuzz::silence_stderr quiet;
    // Built from pointer and size, so NUL bytes in the input are kept.
    const std::string fault = check_reasons(std::string(reinterpret_cast<const char*>(data), size));
    if (!fault.empty()) {
        std::fprintf(stderr, "load_node: %s\n", fault.c_str());
        // Aborting makes libFuzzer report the input as a crash and save it.
        std::abort();
    }
    return 0;
}

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/tree_helpers.hpp"
#include "vyrk/vyrk_node.hpp"

using vyrk::node_traits;
using vyrk::vyrk_node;
using vyrk_test::node_ptr;
using vyrk_test::same_tree;

namespace {

// root(Root) { a=1; k1(K) { b=2; g1(G) { c=3 } }, k2(K) }
node_ptr depth_three_tree() {
    node_ptr root(new vyrk_node("root", "Root"));
    root->set("a", "1");
    vyrk_node* k1 = new vyrk_node("k1", "K");
    k1->set("b", "2");
    vyrk_node* g1 = new vyrk_node("g1", "G");
    g1->set("c", "3");
    k1->children().push_back(g1);
    root->children().push_back(k1);
    root->children().push_back(new vyrk_node("k2", "K"));
    return root;
}

std::vector<std::string> child_names(const vyrk_node& n) {
    std::vector<std::string> out;
    for (const vyrk_node* c : n.children()) out.push_back(c ? c->name() : "<null>");
    return out;
}

} // namespace

TEST(NodeBasics, ConstructorsSetNameAndClass) {
    vyrk_node d;
    EXPECT_EQ(d.name(), "vyrk_node");
    EXPECT_EQ(d.class_name(), "vyrk::vyrk_node");
    EXPECT_TRUE(d.empty());
    EXPECT_FALSE(d.is_set("anything"));
    EXPECT_FALSE(d.is_set(""));

    vyrk_node n("only");
    EXPECT_EQ(n.name(), "only");
    EXPECT_EQ(n.class_name(), "vyrk::vyrk_node");

    vyrk_node nc("", "");
    EXPECT_EQ(nc.name(), "");
    EXPECT_EQ(nc.class_name(), "");
    EXPECT_TRUE(nc.empty()) << "name and class name do not count for empty()";

    std::unique_ptr<vyrk_node> c(node_traits<vyrk_node>::create("made"));
    EXPECT_EQ(c->name(), "made");
    EXPECT_EQ(node_traits<vyrk_node>::class_name(*c), "vyrk::vyrk_node");
}

TEST(NodeProperties, SetGetUnset) {
    vyrk_node n;
    n.set("a", "");
    EXPECT_TRUE(n.is_set("a"));
    EXPECT_EQ(n.get("a", "x"), "") << "an empty stored value beats the default";
    EXPECT_EQ(n.get("missing", "dflt"), "dflt");
    EXPECT_FALSE(n.empty());

    n.set("a", "1");
    n.set("a", "2");
    EXPECT_EQ(n.properties().size(), 1u);
    EXPECT_EQ(n.get("a", ""), "2");

    n.unset("nope"); // harmless
    n.unset("a");
    EXPECT_FALSE(n.is_set("a"));
    EXPECT_TRUE(n.empty());
}

TEST(NodeProperties, SetFromOwnPropertyIsSafe) {
    vyrk_node n;
    n.set("long", std::string(1000, 'x'));
    // The value refers into the map itself; inserting "new" may rebalance the tree,
    // and the old entry is overwritten by its own value.
    n.set("new", n.properties().at("long"));
    n.set("long", n.properties().at("long"));
    EXPECT_EQ(n.get("new", ""), std::string(1000, 'x'));
    EXPECT_EQ(n.get("long", ""), std::string(1000, 'x'));
}

TEST(NodeProperties, EnumeratedInByteOrder) {
    vyrk_node n;
    for (const char* k : {"a", "B", "_", "\xc3\xa9", "A1", ""}) n.set(k, "v");
    std::vector<std::string> keys;
    for (const auto& p : n.properties()) keys.push_back(p.first);
    // Byte 0xC3 sorts after every ASCII byte (bytes compare as unsigned).
    EXPECT_EQ(keys, (std::vector<std::string>{"", "A1", "B", "_", "a", "\xc3\xa9"}));
}

TEST(NodeCopy, DeepAndIndependent) {
    node_ptr src = depth_three_tree();
    node_ptr copy(new vyrk_node(*src));
    EXPECT_TRUE(same_tree(*src, *copy));
    ASSERT_EQ(copy->children().size(), 2u);
    EXPECT_NE(copy->children()[0], src->children()[0]) << "children are new nodes";

    // Changing the copy deep down leaves the source alone.
    copy->children()[0]->children()[0]->set("c", "changed");
    copy->children()[0]->name("renamed");
    EXPECT_EQ(src->children()[0]->children()[0]->get("c", ""), "3");
    EXPECT_EQ(src->children()[0]->name(), "k1");

    // Destroying the copy leaves the source intact (ASan catches shared nodes).
    copy.reset();
    EXPECT_TRUE(same_tree(*src, *depth_three_tree()));
}

TEST(NodeCopy, AssignmentReplacesEverythingAndDropsNullChildren) {
    node_ptr src = depth_three_tree();
    src->children().insert(src->children().begin() + 1, nullptr);

    vyrk_node dst("old", "OldClass");
    dst.set("stale", "x");
    dst.children().push_back(new vyrk_node("stale_child"));
    dst = *src;

    EXPECT_EQ(dst.name(), "root");
    EXPECT_EQ(dst.class_name(), "Root");
    EXPECT_FALSE(dst.is_set("stale"));
    EXPECT_EQ(child_names(dst), (std::vector<std::string>{"k1", "k2"}));
    EXPECT_TRUE(same_tree(dst, *src)) << "same_tree skips null children";
}

TEST(NodeCopy, SelfAssignmentChangesNothing) {
    node_ptr n = depth_three_tree();
    vyrk_node* first_child = n->children()[0];
    vyrk_node& alias = *n;
    *n = alias;
    EXPECT_EQ(n->children()[0], first_child) << "self-assignment must not rebuild";
    EXPECT_TRUE(same_tree(*n, *depth_three_tree()));
}

TEST(NodeCopy, AssignFromOwnDescendant) {
    // Replacing a node by one of its own subtrees: the source lives inside the
    // tree that the assignment clears.
    node_ptr n = depth_three_tree();
    *n = *n->children()[0];
    EXPECT_EQ(n->name(), "k1");
    EXPECT_EQ(n->get("b", ""), "2");
    EXPECT_FALSE(n->is_set("a"));
    ASSERT_EQ(child_names(*n), (std::vector<std::string>{"g1"}));
    EXPECT_EQ(n->children()[0]->get("c", ""), "3");
}

TEST(NodeSwap, ExchangesWholeSubtreesWithoutCopying) {
    node_ptr a = depth_three_tree();
    node_ptr b(new vyrk_node("b", "B"));
    b->set("only_b", "1");
    b->children().push_back(new vyrk_node("b_kid"));
    vyrk_node* a_kid = a->children()[0];
    vyrk_node* b_kid = b->children()[0];

    a->swap(*b);
    EXPECT_EQ(a->name(), "b");
    EXPECT_EQ(a->class_name(), "B");
    EXPECT_TRUE(a->is_set("only_b"));
    EXPECT_EQ(b->name(), "root");
    EXPECT_EQ(b->get("a", ""), "1");
    ASSERT_EQ(a->children().size(), 1u);
    EXPECT_EQ(a->children()[0], b_kid);
    EXPECT_EQ(b->children()[0], a_kid);

    // Each node now destroys the subtree it holds; a double delete would show here.
    a.reset();
    EXPECT_TRUE(same_tree(*b, *depth_three_tree()));
}

TEST(NodeClear, KeepsNameAndClass) {
    node_ptr n = depth_three_tree();
    n->children().push_back(nullptr);
    n->clear();
    EXPECT_TRUE(n->empty());
    EXPECT_TRUE(n->children().empty());
    EXPECT_EQ(n->name(), "root");
    EXPECT_EQ(n->class_name(), "Root");
}

TEST(NodeTraits, ForwardToTheNode) {
    typedef node_traits<vyrk_node> tr;
    vyrk_node n;
    tr::name(n, "x");
    tr::class_name(n, "C");
    tr::properties(n)["k"] = "v";
    tr::children(n).push_back(tr::create());
    const vyrk_node& cn = n;
    EXPECT_EQ(tr::name(cn), "x");
    EXPECT_EQ(tr::class_name(cn), "C");
    EXPECT_TRUE(tr::is_set(cn, "k"));
    EXPECT_EQ(&tr::properties(cn), &n.properties());
    EXPECT_EQ(&tr::children(cn), &n.children());
    EXPECT_EQ(tr::children(cn).size(), 1u);
}

// A million nested nodes: destruction, copying, assignment and clearing must not
// recurse. The stack of a test thread would not survive a recursive walk (and
// under the sanitizer build frames are several times larger still).
TEST(NodeDeepTree, MillionLevelChainIsCopiedAndDestroyed) {
    const std::size_t depth = 1000000;
    node_ptr chain = vyrk_test::deep_chain(depth);
    node_ptr copy(new vyrk_node(*chain));

    // Walk the copy to its bottom and check that it is a real copy.
    std::size_t levels = 1;
    const vyrk_node* cur = copy.get();
    const vyrk_node* orig = chain.get();
    while (!cur->children().empty()) {
        ASSERT_EQ(cur->children().size(), 1u);
        ASSERT_NE(cur, orig);
        cur = cur->children()[0];
        orig = orig->children()[0];
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(cur->name(), "n" + std::to_string(depth - 1));

    vyrk_node assigned;
    assigned = *chain;
    EXPECT_EQ(assigned.name(), "n0");
    assigned = vyrk_node("small"); // assignment over a deep tree clears it
    EXPECT_TRUE(assigned.children().empty());

    copy->clear();
    EXPECT_TRUE(copy->children().empty());
    chain.reset();
}

static_assert(std::is_nothrow_move_constructible<vyrk_node>::value &&
                  std::is_nothrow_move_assignable<vyrk_node>::value,
              "containers of nodes move them instead of copying only when the moves are noexcept");

// A million children change hands by moving the sequence itself: the same buffer and
// the same child pointers, so the move cannot have walked or copied them.
TEST(NodeMove, MillionChildrenChangeHandsWithoutCopying) {
    const std::size_t count = 1000000;
    vyrk_node src("big", "Big");
    src.set("k", "v");
    src.children().reserve(count);
    for (std::size_t i = 0; i < count; ++i) src.children().push_back(new vyrk_node);
    vyrk_node* const* const buffer = src.children().data();
    vyrk_node* const last = src.children().back();

    vyrk_node moved(std::move(src));
    EXPECT_EQ(moved.children().data(), buffer);
    ASSERT_EQ(moved.children().size(), count);
    EXPECT_EQ(moved.children().back(), last);
    EXPECT_EQ(moved.name(), "big");
    EXPECT_EQ(moved.class_name(), "Big");
    EXPECT_EQ(moved.get("k", ""), "v");
    EXPECT_TRUE(src.empty());
    EXPECT_EQ(src.name(), "");
    EXPECT_EQ(src.class_name(), "");

    // Assignment deletes the target's old tree and takes the new one the same way.
    node_ptr target = depth_three_tree();
    *target = std::move(moved);
    EXPECT_EQ(target->children().data(), buffer);
    EXPECT_EQ(target->children().size(), count);
    EXPECT_EQ(target->name(), "big");
    EXPECT_FALSE(target->is_set("a")) << "the old properties go";
    EXPECT_TRUE(moved.empty());

    // A moved-from node is an ordinary node again.
    src.name("reused");
    src.set("x", "1");
    src.children().push_back(new vyrk_node("kid"));
    EXPECT_EQ(child_names(src), (std::vector<std::string>{"kid"}));
}

TEST(NodeMove, SelfMoveChangesNothing) {
    node_ptr n = depth_three_tree();
    vyrk_node* first_child = n->children()[0];
    vyrk_node& alias = *n;
    *n = std::move(alias);
    EXPECT_EQ(n->children()[0], first_child);
    EXPECT_TRUE(same_tree(*n, *depth_three_tree()));
}

TEST(NodeMove, AssignFromOwnDescendant) {
    // The source is a child of the target: its content must be taken before the
    // target's old children (the source among them) are deleted.
    node_ptr n = depth_three_tree();
    vyrk_node* g1 = n->children()[0]->children()[0];
    *n = std::move(*n->children()[0]);
    EXPECT_EQ(n->name(), "k1");
    EXPECT_EQ(n->get("b", ""), "2");
    EXPECT_FALSE(n->is_set("a"));
    ASSERT_EQ(child_names(*n), (std::vector<std::string>{"g1"}));
    EXPECT_EQ(n->children()[0], g1);
}

// A node moved into its own descendant (a child, a grandchild) would contain itself,
// and the nodes between would be owned by nobody: the move changes nothing.
TEST(NodeMove, AssignIntoOwnDescendantChangesNothing) {
    for (int depth : {1, 2}) {
        SCOPED_TRACE(depth);
        node_ptr n = depth_three_tree();
        vyrk_node* target = n->children()[0];
        if (depth == 2) target = target->children()[0];
        const node_ptr before(new vyrk_node(*n));
        *target = std::move(*n);
        EXPECT_TRUE(same_tree(*n, *before));
    }
}

TEST(NodeMove, VectorOfTreesGrowsWithoutCopyingThem) {
    // With noexcept moves, every reallocation of the vector moves the trees, so the
    // children each tree was given stay the same nodes.
    std::vector<vyrk_node> trees;
    std::vector<const vyrk_node*> kids;
    for (int i = 0; i < 100; ++i) {
        vyrk_node t("t" + std::to_string(i));
        t.children().push_back(new vyrk_node("kid"));
        kids.push_back(t.children()[0]);
        trees.push_back(std::move(t));
    }
    for (std::size_t i = 0; i < trees.size(); ++i) {
        ASSERT_EQ(trees[i].children().size(), 1u);
        EXPECT_EQ(trees[i].children()[0], kids[i]) << "tree " << i << " was copied";
        EXPECT_EQ(trees[i].name(), "t" + std::to_string(i));
    }
}

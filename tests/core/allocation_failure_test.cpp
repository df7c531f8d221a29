// Deleting trees when memory runs out: the destructor, clear() and the move
// assignment are noexcept, so the walk that deletes a tree must not need memory it
// cannot get. Every operator new of this test program can be made to fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <ostream>
#include <streambuf>
#include <utility>

#include "vyrk/trace.hpp"
#include "vyrk/vyrk_node.hpp"

namespace {

// Allocations left before operator new starts failing; negative: never fails.
long allocations_left = -1;

} // namespace

// Out of line, so that the compiler never pairs an inlined free() with the `new` of
// its caller.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (allocations_left == 0) throw std::bad_alloc();
    if (allocations_left > 0) --allocations_left;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vyrk::vyrk_node;

// Counts the destructor entries written to it (two lines each), without allocating.
class entry_counter : public std::streambuf {
public:
    long entries() const { return newlines / 2; }

protected:
    int overflow(int c) override {
        if (c == '\n') ++newlines;
        return traits_type::not_eof(c);
    }

private:
    long newlines = 0;
};

// A root with `width` children, each holding a chain of `depth` nodes with two leaves
// at its end, and null entries on the way: deleting it needs a growing work list.
vyrk_node* wide_and_deep(int width, int depth, long& nodes) {
    vyrk_node* root = new vyrk_node("root");
    nodes = 1;
    for (int i = 0; i < width; ++i) {
        vyrk_node* cur = new vyrk_node("c");
        root->children().push_back(cur);
        root->children().push_back(nullptr);
        ++nodes;
        for (int d = 0; d < depth; ++d, ++nodes) {
            cur->children().push_back(new vyrk_node("d"));
            cur = cur->children().back();
        }
        cur->children() = {new vyrk_node("x"), nullptr, new vyrk_node("y")};
        nodes += 2;
    }
    return root;
}

// Deletion with the allocation after the first n failing, for every n from 0 to well
// past the few that the deletion makes: every node is destroyed exactly once (the
// sanitizers and valgrind see any node left behind or deleted twice).
TEST(NodeOutOfMemory, DeletingNeverFailsAndDestroysEveryNode) {
    for (long succeed = 0; succeed < 40; ++succeed) {
        long nodes = 0;
        vyrk_node* tree = wide_and_deep(6, 5, nodes);
        entry_counter counter;
        std::ostream counted(&counter);
        vyrk::trace_stream(counted);
        {
            vyrk::trace_mask_changer dtor(vyrk::TRACE_DTOR);
            allocations_left = succeed;
            delete tree;
            allocations_left = -1;
        }
        vyrk::trace_stream(std::cerr);
        EXPECT_EQ(counter.entries(), nodes) << "with " << succeed << " allocations granted";
    }
}

TEST(NodeOutOfMemory, MoveAssignmentAndClearWithoutMemory) {
    long nodes = 0;
    vyrk_node target("target");
    vyrk_node* old_tree = wide_and_deep(4, 3, nodes);
    target.swap(*old_tree);
    delete old_tree; // the emptied node
    vyrk_node src("src");
    src.set("k", "v");
    src.children().push_back(new vyrk_node("kid"));
    vyrk_node* kid = src.children()[0];

    allocations_left = 0;
    target = std::move(src); // the old tree goes without any memory to spare
    allocations_left = -1;
    EXPECT_EQ(target.name(), "src");
    ASSERT_EQ(target.children().size(), 1u);
    EXPECT_EQ(target.children()[0], kid);

    vyrk_node* again = wide_and_deep(3, 2, nodes);
    target.children().push_back(again);
    allocations_left = 0;
    target.clear();
    allocations_left = -1;
    EXPECT_TRUE(target.empty());
}

} // namespace

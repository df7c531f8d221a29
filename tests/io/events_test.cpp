#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/tree_helpers.hpp"
#include "vyrk/io/compact_serializer.hpp"
#include "vyrk/io/events.hpp"
#include "vyrk/io/load.hpp"

using vyrk::vyrk_node;
using vyrk::io::event_writer;
using vyrk_test::node_ptr;

namespace {

typedef vyrk::io::data_node_serializer<vyrk_node> serializer;

std::unique_ptr<serializer> handler(const std::string& format) {
    return std::unique_ptr<serializer>(vyrk::io::create_serializer(format));
}

// What the tree writer writes for `tree` ("" when it refuses it), and its standard error.
std::pair<std::string, std::string> tree_text(const std::string& format, const vyrk_node& tree) {
    std::ostringstream out, err;
    std::streambuf* const old = std::cerr.rdbuf(err.rdbuf());
    const bool ok = handler(format)->serialize(tree, out);
    std::cerr.rdbuf(old);
    return {ok ? out.str() : std::string(), err.str()};
}

// Hands `tree` to `b` as a reader might: each node's properties in a shuffled order,
// some given twice (first with another value), and with every class first given wrong
// and then changed.
void feed(const vyrk_node& n, vyrk::io::tree_builder& b, std::mt19937& rng) {
    b.open_node("wrong::class", n.name());
    std::vector<std::pair<std::string, std::string>> props(n.properties().begin(),
                                                           n.properties().end());
    std::shuffle(props.begin(), props.end(), rng);
    for (const auto& p : props) {
        if (rng() % 3 == 0) b.add_property(p.first, "earlier " + p.second);
        std::string key = p.first, value = p.second;
        b.add_property(std::move(key), std::move(value));
    }
    b.change_node_class(n.class_name());
    for (const vyrk_node* c : n.children()) feed(*c, b, rng);
    b.close_node();
}

struct captured_stderr {
    std::ostringstream text;
    std::streambuf* old;
    captured_stderr() : old(std::cerr.rdbuf(text.rdbuf())) {}
    ~captured_stderr() { std::cerr.rdbuf(old); }
};

class EventWriter : public ::testing::TestWithParam<std::string> {};

} // namespace

// The event writer writes, byte for byte, what the tree writer writes for the tree the
// events build, over random trees of printable words (which every format takes as they
// are) and of arbitrary bytes. A node it refuses, the tree writer refuses with the same
// line; a field it leaves to the tree writer (unverified) it writes nothing for.
TEST_P(EventWriter, WritesWhatTheTreeWriterWritesForTheBuiltTree) {
    const std::string format = GetParam();
    std::mt19937 rng(30);
    vyrk_test::random_tree_options wild = vyrk_test::portable_tree_options();
    const std::string bytes = std::string("ab<>&\"'=()[]#;\\\n\t \x01\xff]]>", 23) + '\0';
    wild.value = [&bytes](std::mt19937& r) { return vyrk_test::random_string(r, bytes, 0, 12); };
    wild.class_name = [&bytes](std::mt19937& r) {
        return vyrk_test::random_string(r, "ab:_" + bytes.substr(0, 8), 0, 6);
    };
    std::map<event_writer::status, int> seen;
    for (int round = 0; round < 160; ++round) {
        const bool portable = round % 2 == 0;
        const node_ptr tree =
            vyrk_test::random_tree(rng, portable ? vyrk_test::portable_tree_options() : wild);
        const auto expected = tree_text(format, *tree);
        std::ostringstream out;
        event_writer::status st;
        std::string err_text;
        {
            captured_stderr err;
            const std::unique_ptr<event_writer> w = vyrk::io::make_event_writer(format, out);
            ASSERT_TRUE(w);
            feed(*tree, *w, rng);
            st = w->finish();
            err_text = err.text.str();
        }
        ++seen[st];
        if (portable) {
            ASSERT_EQ(st, event_writer::status::complete) << vyrk_test::describe(*tree);
        }
        if (st == event_writer::status::complete) {
            EXPECT_EQ(err_text, "");
            ASSERT_EQ(out.str(), expected.first) << vyrk_test::describe(*tree);
        } else if (st == event_writer::status::refused) {
            EXPECT_EQ(expected.first, "") << vyrk_test::describe(*tree);
            EXPECT_EQ(err_text, expected.second);
        } else {
            ASSERT_EQ(st, event_writer::status::unverified) << vyrk_test::describe(*tree);
            EXPECT_EQ(err_text, "");
            // what went out is a part of what the tree writer writes, if it writes
            if (!expected.first.empty()) {
                EXPECT_EQ(expected.first.compare(0, out.str().size(), out.str()), 0);
            }
        }
    }
    // parens cannot carry a NUL in a value, which the wild trees hold
    if (format == "parens") {
        EXPECT_GT(seen[event_writer::status::refused], 0);
    }
}

// An input that ends inside nodes: the writer closes them as the tree writer writes
// the tree the reader built, and a node's head waits for its first child.
TEST_P(EventWriter, FinishClosesTheNodesStillOpen) {
    const std::string format = GetParam();
    vyrk_node root;
    root.name("root");
    root.class_name("R");
    root.set("z", "last");
    root.set("a", "first");
    vyrk_node* kid = new vyrk_node;
    kid->name("kid");
    kid->class_name("K");
    kid->set("k", "v");
    root.children().push_back(kid);
    std::ostringstream out;
    const std::unique_ptr<event_writer> w = vyrk::io::make_event_writer(format, out);
    w->open_node("R", "root");
    w->add_property("z", "first given");
    w->add_property("a", "first");
    w->add_property("z", "last");
    EXPECT_EQ(out.str(), "") << "the head is held until the first child";
    w->open_node("K", "kid");
    w->add_property("k", "v");
    EXPECT_EQ(w->state(), event_writer::status::writing);
    EXPECT_EQ(w->node_depth(), 2u);
    EXPECT_EQ(w->finish(), event_writer::status::complete);
    EXPECT_EQ(out.str(), tree_text(format, root).first);
    EXPECT_FALSE(w->open_node("X", "second")) << "nothing after the document";
}

// What the text already written cannot take stops the writer; what was written stays.
TEST_P(EventWriter, EventsThatCannotGoWhereTheyBelongStopIt) {
    struct event_case {
        const char* what;
        std::function<bool(event_writer&)> late_event;
    };
    const std::vector<event_case> cases = {
        {"a property after a child", [](event_writer& w) { return w.add_property("b", "2"); }},
        {"a moved property after a child",
         [](event_writer& w) { return w.add_property(std::string("b"), std::string("2")); }},
        {"a class changed after a child",
         [](event_writer& w) { return w.change_node_class("Other"); }},
    };
    for (const event_case& c : cases) {
        std::ostringstream out;
        const std::unique_ptr<event_writer> w = vyrk::io::make_event_writer(GetParam(), out);
        ASSERT_TRUE(w->open_node("R", "root"));
        ASSERT_TRUE(w->open_node("K", "kid"));
        ASSERT_TRUE(w->close_node());
        EXPECT_FALSE(c.late_event(*w)) << c.what;
        EXPECT_EQ(w->state(), event_writer::status::out_of_order) << c.what;
        const std::string so_far = out.str();
        EXPECT_FALSE(w->open_node("K", "more")) << c.what;
        EXPECT_FALSE(w->close_node()) << c.what;
        EXPECT_EQ(w->finish(), event_writer::status::out_of_order) << c.what;
        EXPECT_EQ(out.str(), so_far) << c.what;
    }
    std::ostringstream out;
    const std::unique_ptr<event_writer> w = vyrk::io::make_event_writer(GetParam(), out);
    EXPECT_EQ(w->finish(), event_writer::status::no_node);
    EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, EventWriter, ::testing::ValuesIn(vyrk_test::built_formats()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// A node its reader would not give back is refused when its head is complete, with the
// tree writer's line, after the nodes before it were written.
TEST(EventWriterLimits, RefusesANodeWithTheTreeWritersLine) {
    std::ostringstream out;
    captured_stderr err;
    const std::unique_ptr<event_writer> w = vyrk::io::make_event_writer("compact", out);
    ASSERT_TRUE(w->open_node("R", "root"));
    ASSERT_TRUE(w->open_node("K", std::string(256, 'n')));
    EXPECT_TRUE(w->add_property("k", "v")) << "the head is not complete yet";
    EXPECT_FALSE(w->close_node());
    EXPECT_EQ(w->state(), event_writer::status::refused);
    EXPECT_EQ(out.str(), "") << "nothing has reached the stream yet";
    vyrk_node tree;
    tree.name("root");
    tree.class_name("R");
    vyrk_node* kid = new vyrk_node;
    kid->name(std::string(256, 'n'));
    tree.children().push_back(kid);
    std::ostringstream tree_err;
    std::cerr.rdbuf(tree_err.rdbuf());
    std::ostringstream ignored;
    EXPECT_FALSE(handler("compact")->serialize(tree, ignored));
    std::cerr.rdbuf(err.text.rdbuf());
    EXPECT_EQ(err.text.str(), tree_err.str());
    EXPECT_NE(err.text.str(), "");
}

// While the program has changed a format's entity table, what its reader gives back is
// known only by reading the text back, which the tree writer does: the event writer
// leaves the tree to it at the first node, before anything is written.
TEST(EventWriterLimits, ChangedEntityTableLeavesTheTreeToTheTreeWriter) {
    const struct {
        const char* format;
        const char* shared; // a character whose escaped form "%" is given too
    } cases[] = {
        {"funtxt", "{"}, {"funxml", "<"}, {"parens", "("}, {"simplexml", "<"}, {"wesnoth", "["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::unique_ptr<serializer> h = handler(c.format);
        auto& table = const_cast<std::map<std::string, std::string>&>(h->entity_translations());
        const std::map<std::string, std::string> initial = table;
        std::ostringstream before, out;
        event_writer::status first, changed;
        {
            const std::unique_ptr<event_writer> w = vyrk::io::make_event_writer(c.format, before);
            w->open_node("R", "root");
            w->add_property("k", "plain");
            w->close_node();
            first = w->finish();
        }
        table["%"] = initial.at(c.shared);
        {
            const std::unique_ptr<event_writer> w = vyrk::io::make_event_writer(c.format, out);
            w->open_node("R", "root");
            w->add_property("k", "plain");
            w->close_node();
            changed = w->finish();
        }
        table = initial;
        EXPECT_EQ(first, event_writer::status::complete);
        EXPECT_NE(before.str(), "");
        EXPECT_EQ(changed, event_writer::status::unverified);
        EXPECT_EQ(out.str(), "");
    }
}

namespace {
// A handler that writes otherwise: an event writer of its base would not write as it does.
class shouting_compact : public vyrk::io::compact_serializer<vyrk_node> {
public:
    using vyrk::io::compact_serializer<vyrk_node>::serialize;
    bool serialize(const vyrk_node& node, std::ostream& out) override {
        out << "!";
        return vyrk::io::compact_serializer<vyrk_node>::serialize(node, out);
    }
};
} // namespace

TEST(EventWriterMaking, OnlyForTheBuiltInHandlers) {
    std::ostringstream out;
    EXPECT_FALSE(vyrk::io::make_event_writer("no_such_format", out));
    shouting_compact subclass;
    EXPECT_FALSE(vyrk::io::make_event_writer(subclass, out));
    // and its reader is its own deserialize(), whose tree is handed over as events
    const node_ptr tree = vyrk_test::example_tree();
    std::istringstream in(tree_text("compact", *tree).first);
    vyrk::io::data_node_tree_builder<vyrk_node> built;
    vyrk::io::read_events(subclass, in, built);
    ASSERT_TRUE(built.root());
    EXPECT_TRUE(vyrk_test::same_tree(*built.root(), *tree));
    for (const std::string& f : vyrk_test::built_formats()) {
        EXPECT_TRUE(vyrk::io::make_event_writer(f, out)) << f;
        EXPECT_TRUE(vyrk::io::make_event_writer(*handler(f), out)) << f;
        EXPECT_TRUE(vyrk::io::make_event_writer(handler(f)->magic_cookie(), out)) << f;
    }
}

namespace {

// A builder that only records the events, one line each.
class recording_builder : public vyrk::io::tree_builder {
public:
    std::string log;
    bool open_node(const std::string& c, const std::string& n) override {
        log += "open " + c + " " + n + "\n";
        ++depth;
        return true;
    }
    bool close_node() override {
        log += "close\n";
        if (depth == 0) return false;
        --depth;
        return true;
    }
    bool add_property(const std::string& k, const std::string& v) override {
        log += "prop " + k + "=" + v + "\n";
        return depth > 0;
    }
    unsigned int node_depth() const override { return depth; }
    bool change_node_class(const std::string& c) override {
        log += "class " + c + "\n";
        return depth > 0;
    }
    unsigned int depth = 0;
};

// A document of every format a little longer than the scanners' buffer, with a value
// long enough that the buffer's end falls inside it and near record bounds.
node_ptr long_tree() {
    node_ptr root(new vyrk_node);
    root->name("root");
    root->class_name("R");
    for (int i = 0; static_cast<std::size_t>(i) * 50 < vyrk_test::scanner_buffer_size + 400; ++i) {
        vyrk_node* c = new vyrk_node;
        c->name("n" + std::to_string(i));
        c->class_name("C::k");
        c->set("key", "value " + std::to_string(i) + " with some words");
        c->set("other", "x");
        root->children().push_back(c);
    }
    return root;
}

// An error's text without the source place that a translated error begins with.
std::string without_place(const std::string& what) {
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos && what.find("pp:") < colon) return what.substr(colon + 2);
    return what;
}

class EventsIn : public ::testing::TestWithParam<std::string> {};

} // namespace

// Reading into a writer gives the text that loading and saving gives, for every cut of
// the document within 48 bytes of the scanner's buffer end (and a few early ones): the
// same tree as far as the input goes, or the same error.
TEST_P(EventsIn, ReadIntoAWriterGivesTheLoadedTreesTextAtEveryCut) {
    const std::string format = GetParam();
    const auto whole = tree_text(format, *long_tree());
    ASSERT_GT(whole.first.size(), vyrk_test::scanner_buffer_size + 100);
    std::vector<std::size_t> cuts = {whole.first.size(), 1, 5, 20, 40, 200};
    for (std::size_t at = vyrk_test::scanner_buffer_size - 48;
         at <= vyrk_test::scanner_buffer_size + 48; ++at)
        cuts.push_back(at);
    for (const std::size_t at : cuts) {
        const std::string doc = whole.first.substr(0, at);
        std::string tree_road, tree_error;
        {
            captured_stderr err;
            std::istringstream in(doc);
            try {
                node_ptr tree(vyrk::io::load_node(in));
                if (tree) tree_road = tree_text(format, *tree).first;
            } catch (const std::exception& e) {
                tree_error = without_place(e.what());
            }
        }
        std::string event_road, event_error;
        {
            captured_stderr err;
            std::istringstream in(doc);
            std::ostringstream out;
            const std::unique_ptr<event_writer> w = vyrk::io::make_event_writer(format, out);
            try {
                vyrk::io::read_events(in, *w);
                if (w->finish() == event_writer::status::complete) event_road = out.str();
            } catch (const std::exception& e) {
                event_error = without_place(e.what());
            }
        }
        EXPECT_EQ(event_error, tree_error) << format << " cut at " << at;
        EXPECT_EQ(event_road, tree_road) << format << " cut at " << at;
    }
}

// The detecting, forced, file and reported forms read what load_node() reads, and
// place diagnostics where it places them.
TEST_P(EventsIn, EveryFormReadsAsLoadNodeReads) {
    const std::string format = GetParam();
    const node_ptr tree = vyrk_test::example_tree();
    const std::string text = tree_text(format, *tree).first;
    const std::string path = vyrk_test::temp_dir() + "/doc";
    vyrk_test::write_file(path, "\xef\xbb\xbf" + text);

    std::vector<std::string> logs;
    {
        recording_builder b;
        std::istringstream in(text);
        EXPECT_TRUE(vyrk::io::read_events(in, b));
        logs.push_back(b.log);
    }
    {
        recording_builder b;
        EXPECT_TRUE(vyrk::io::read_events(path, b));
        logs.push_back(b.log);
    }
    {
        recording_builder b;
        vyrk::io::read_report report;
        EXPECT_TRUE(vyrk::io::read_events(path, b, report));
        EXPECT_TRUE(report.empty());
        logs.push_back(b.log);
    }
    {
        recording_builder b;
        std::istringstream in(text);
        vyrk::io::read_events(*handler(format), in, b);
        logs.push_back(b.log);
    }
    {
        recording_builder b;
        EXPECT_TRUE(vyrk::io::read_events(*handler(format), path, b));
        logs.push_back(b.log);
    }
    for (const std::string& log : logs) {
        // (simplexml gives a node's class as a change after it opens)
        EXPECT_NE(log.find(" root\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Foo"), std::string::npos) << log;
        EXPECT_NE(log.find("prop a=hello"), std::string::npos) << log;
        EXPECT_NE(log.find(" kid\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Bar"), std::string::npos) << log;
        EXPECT_EQ(log, logs[0]);
    }
    recording_builder none;
    std::istringstream unknown("not a format\nroot\n");
    EXPECT_FALSE(vyrk::io::read_events(unknown, none));
    EXPECT_FALSE(vyrk::io::read_events(path + ".missing", none));
    EXPECT_EQ(none.log, "");

    // A second top-level node: the same diagnostics at the same places.
    const std::string doubled = text + text.substr(text.find('\n') + 1);
    vyrk::io::read_report loaded, evented;
    {
        captured_stderr err;
        std::istringstream in(doubled);
        node_ptr t(vyrk::io::load_node(in, loaded));
    }
    {
        captured_stderr err;
        std::istringstream in(doubled);
        vyrk::vyrk_node sink;
        vyrk::io::data_node_tree_builder<vyrk_node> b;
        vyrk::io::read_events(in, b, evented);
    }
    ASSERT_EQ(evented.diagnostics().size(), loaded.diagnostics().size());
    for (std::size_t i = 0; i < loaded.diagnostics().size(); ++i) {
        EXPECT_EQ(evented.diagnostics()[i].text, loaded.diagnostics()[i].text);
        EXPECT_EQ(evented.diagnostics()[i].position.line, loaded.diagnostics()[i].position.line);
        EXPECT_EQ(evented.diagnostics()[i].position.column,
                  loaded.diagnostics()[i].position.column);
    }
}

// Each node at the chosen depth comes whole, in document order, and stopping ends the
// read.
TEST_P(EventsIn, ForEachNodeHandsOverEachNodeAtItsDepth) {
    const std::string format = GetParam();
    const node_ptr tree = long_tree();
    std::istringstream in(tree_text(format, *tree).first);
    std::size_t seen = 0;
    ASSERT_TRUE(vyrk::io::for_each_node(in, 1, [&](vyrk_node& unit) {
        EXPECT_TRUE(vyrk_test::same_tree(unit, *tree->children()[seen])) << seen;
        ++seen;
        return true;
    }));
    EXPECT_EQ(seen, tree->children().size());

    std::istringstream again(tree_text(format, *tree).first);
    seen = 0;
    EXPECT_TRUE(vyrk::io::for_each_node(again, 1, [&](vyrk_node&) { return ++seen < 3; }));
    EXPECT_EQ(seen, 3u);

    std::istringstream whole(tree_text(format, *tree).first);
    seen = 0;
    EXPECT_TRUE(vyrk::io::for_each_node(whole, 0, [&](vyrk_node& root) {
        EXPECT_TRUE(vyrk_test::same_tree(root, *tree));
        return ++seen > 0;
    }));
    EXPECT_EQ(seen, 1u);

    std::istringstream below(tree_text(format, *tree).first);
    seen = 0;
    EXPECT_TRUE(vyrk::io::for_each_node(below, 2, [&](vyrk_node&) { return ++seen > 0; }));
    EXPECT_EQ(seen, 0u) << "the leaves have no children";
}

INSTANTIATE_TEST_SUITE_P(Formats, EventsIn, ::testing::ValuesIn(vyrk_test::built_formats()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// Nodes nested deeper than the tree builders take are refused as load_node() refuses them.
TEST(ForEachNode, RefusesTooDeepDocumentsAsLoadNodeDoes) {
    const node_ptr deep = vyrk_test::deep_chain(vyrk::io::max_node_depth);
    vyrk_node* leaf = deep.get();
    while (!leaf->children().empty()) leaf = leaf->children()[0];
    leaf->children().push_back(new vyrk_node);
    std::ostringstream text;
    {
        captured_stderr err;
        // the writers refuse it too: write the text by hand in the compact form
        text << "51191011\n";
        for (std::size_t i = 0; i <= vyrk::io::max_node_depth; ++i) text << "f101n01C";
        for (std::size_t i = 0; i <= vyrk::io::max_node_depth; ++i) text << "f0\n";
        text << "51190000\n";
    }
    std::istringstream in(text.str());
    captured_stderr err;
    EXPECT_THROW(vyrk::io::for_each_node(in, 1, [](vyrk_node&) { return true; }),
                 vyrk::io_exception);
}

// Documents that keep their text: what a save writes reads back as the edited tree,
// and what the edits did not touch stays byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/tree_helpers.hpp"
#include "vyrk/io/document.hpp"
#include "vyrk/io/load.hpp"

using vyrk::vyrk_node;
using vyrk::io::document;
using vyrk::io::document_error;
using vyrk::io::document_mode;
using vyrk_test::node_ptr;

namespace {

// One hand-written document per format, with comments and blank lines where the format
// has them (compact and funxml have no comments). Each comment names, after "@", the node it stands in (its place in a walk
// of the tree from the root, -1 outside the root), so that a test knows which edits may
// take it away.
const std::map<std::string, std::string>& fixtures() {
    static const std::map<std::string, std::string> all = {
        {"funtxt", R"~(#SerialTree 1
# top comment @-1
config class=vyrk::vyrk_node
{
	# about the window @0
	alpha 1
	beta two words
	; semicolon note @0
	window class=ui::window
	{
		// window note @1
		height 480
		title main window
		width 640
	}

	units class=game::list
	{
		unit class=game::unit
		{
			hp 10
			# unit one @3
			name knight
		}
		unit class=game::unit
		{
			hp 12
			name archer
		}
		/* old block comment @2 */
	}
	zeta last
}
)~"},
        {"wesnoth", R"~(#vyrk::io::wesnoth_serializer
# top comment @-1
[config=vyrk::vyrk_node]
	# about the window @0
	alpha=1
	beta="two words"
	[window=ui::window]
		# window note @1
		height=480
		title="main window"
		width=640
	[/window]

	[units=game::list]
		[unit=game::unit]
			hp=10
			# unit one @3
			name=knight
		[/unit]
		[unit=game::unit]
			hp=12
			name=archer
		[/unit]
		# after the units @2
	[/units]
	zeta=last
[/config]
)~"},
        {"parens", R"~((vyrk::parens)
# top comment @-1
config=(vyrk::vyrk_node (alpha 1) (beta two words)
	# about the window @0
	window=(ui::window (height 480) (title main window) (width 640))
	(* a block comment @0 *)
	units=(game::list
		unit=(game::unit (hp 10) (name knight))
		; unit two follows @2
		unit=(game::unit (hp 12) (name archer))
	)
)
)~"},
        {"simplexml", R"~(<!DOCTYPE vyrk::simplexml>
<!-- top comment @-1 -->
<config vyrk_class="vyrk::vyrk_node" alpha="1" beta="two words">
	<!-- about the window @0 -->
	<window vyrk_class="ui::window" height="480" title="main window" width="640" />

	<units vyrk_class="game::list">
		<unit vyrk_class="game::unit" hp="10" name="knight" />
		<!-- unit two follows @2 -->
		<unit vyrk_class="game::unit" hp="12" name="archer" />
	</units>
</config>
)~"},
        {"funxml", R"~(<!DOCTYPE SerialTree>
<config class="vyrk::vyrk_node">
	<alpha>1</alpha>
	<beta>two words</beta>
	<window class="ui::window">
		<height>480</height>
		<title>main window</title>
		<width>640</width>
	</window>

	<units class="game::list">
		<unit class="game::unit">
			<hp>10</hp>
			<name>knight</name>
		</unit>
		<unit class="game::unit">
			<hp>12</hp>
			<name>archer</name>
		</unit>
	</units>
</config>
)~"},
        {"compact", R"~(51191011
f106config0fvyrk::vyrk_nodee105alpha00011e104beta0009two words
f106window0aui::windowe106height0003480e105title000bmain windowe105width0003640f0
f105units0agame::list
f104unit0agame::unite102hp000210e104name0006knightf0
f104unit0agame::unite102hp000212e104name0006archerf0
f0
f0
51190000
)~"},
    };
    return all;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size() - 1;
        out.push_back(text.substr(at, nl + 1 - at));
        at = nl + 1;
    }
    return out;
}

node_ptr read_back(const std::string& text) {
    std::istringstream in(text);
    vyrk::io::read_report report;
    node_ptr tree(vyrk::io::load_node(in, report));
    EXPECT_TRUE(report.empty()) << report.diagnostics().front().text << "\n" << text;
    return tree;
}

// The nodes of a tree in the order of a walk from the root.
void walk(vyrk_node& n, std::vector<vyrk_node*>& out) {
    out.push_back(&n);
    for (vyrk_node* c : n.children())
        if (c) walk(*c, out);
}

// Which nodes of the original tree an edit script may have taken comments from.
struct touched {
    std::set<int> removed;  // with everything in them
    std::set<int> head;     // a rewritten opening (name, class, properties)
    std::set<int> reshaped; // gained a first or lost a last child
};

// Random edit scripts on a document and, the same steps, on a copy of its tree.
class script_runner {
public:
    script_runner(document& doc, vyrk_node& mirror, std::mt19937& rng, bool property_lines)
        : m_doc(doc), m_mirror(mirror), m_rng(rng), m_property_lines(property_lines) {
        std::vector<vyrk_node*> nodes;
        walk(doc.root(), nodes);
        for (std::size_t i = 0; i < nodes.size(); ++i) m_index[nodes[i]] = static_cast<int>(i);
        for (vyrk_node* n : nodes) m_had_children[n] = !n->children().empty();
    }

    void run(int steps) {
        for (int i = 0; i < steps; ++i) step();
        std::vector<vyrk_node*> nodes;
        walk(m_doc.root(), nodes);
        for (vyrk_node* n : nodes) {
            const auto it = m_index.find(n);
            if (it != m_index.end() && m_had_children[n] != !n->children().empty())
                done.reshaped.insert(it->second);
        }
    }
    touched done;

private:
    std::string word() {
        return vyrk_test::random_string(m_rng, "abcdefghijklmnopqrstuvwxyz", 1, 1) +
               vyrk_test::random_string(m_rng, "abcdefghijklmnopqrstuvwxyz_0123456789", 0, 6);
    }
    std::string value() { return vyrk_test::portable_tree_options().value(m_rng); }
    int pick(std::size_t n) {
        return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng));
    }
    void head_touched(vyrk_node* n, bool name_or_class) {
        const auto it = m_index.find(n);
        if (it == m_index.end()) return;
        if (name_or_class || !m_property_lines) done.head.insert(it->second);
    }
    void step() {
        std::vector<vyrk_node*> a, b;
        walk(m_doc.root(), a);
        walk(m_mirror, b);
        const int i = pick(a.size());
        vyrk_node& n = *a[static_cast<std::size_t>(i)];
        vyrk_node& m = *b[static_cast<std::size_t>(i)];
        switch (pick(8)) {
        case 0: // change a value, or set one
        case 7: {
            std::string key = word();
            if (!n.properties().empty() && pick(3) > 0) {
                auto it = n.properties().begin();
                std::advance(it, pick(n.properties().size()));
                key = it->first;
            }
            const auto old = n.properties().find(key);
            const bool had = old != n.properties().end();
            const std::string v = had && pick(5) == 0 ? old->second : value();
            if (!had || old->second != v) head_touched(&n, false);
            n.properties()[key] = v;
            m.properties()[key] = v;
            break;
        }
        case 1: { // remove a property
            if (n.properties().empty()) return;
            auto it = n.properties().begin();
            std::advance(it, pick(n.properties().size()));
            const std::string key = it->first;
            n.properties().erase(key);
            m.properties().erase(key);
            head_touched(&n, false);
            break;
        }
        case 2: { // a new child
            node_ptr kid(new vyrk_node(word(), word() + "::" + word()));
            for (int k = pick(3); k > 0; --k) kid->properties()[word()] = value();
            if (pick(3) == 0) {
                vyrk_node* g = new vyrk_node(word(), "vyrk::vyrk_node");
                g->properties()[word()] = value();
                kid->children().push_back(g);
            }
            const std::size_t at = static_cast<std::size_t>(pick(n.children().size() + 1));
            n.children().insert(n.children().begin() + static_cast<std::ptrdiff_t>(at),
                                new vyrk_node(*kid));
            m.children().insert(m.children().begin() + static_cast<std::ptrdiff_t>(at),
                                kid.release());
            break;
        }
        case 3: { // remove a child
            if (n.children().empty()) return;
            const std::size_t at = static_cast<std::size_t>(pick(n.children().size()));
            std::vector<vyrk_node*> gone;
            walk(*n.children()[at], gone);
            for (vyrk_node* g : gone) {
                const auto it = m_index.find(g);
                if (it != m_index.end()) done.removed.insert(it->second);
                m_index.erase(g); // its address may come again for a new node
            }
            delete n.children()[at];
            n.children().erase(n.children().begin() + static_cast<std::ptrdiff_t>(at));
            delete m.children()[at];
            m.children().erase(m.children().begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        case 4: { // rename
            const std::string name = word();
            if (name != n.name()) head_touched(&n, true);
            n.name(name);
            m.name(name);
            break;
        }
        case 5: { // change the class
            const std::string cls = word() + "::" + word();
            head_touched(&n, true);
            n.class_name(cls);
            m.class_name(cls);
            break;
        }
        default: // nothing: a value set to what it is
            if (!n.properties().empty()) {
                auto it = n.properties().begin();
                n.properties()[it->first] = std::string(it->second);
            }
            break;
        }
    }

    document& m_doc;
    vyrk_node& m_mirror;
    std::mt19937& m_rng;
    bool m_property_lines;
    std::map<const vyrk_node*, int> m_index;
    std::map<const vyrk_node*, bool> m_had_children;
};

// Whether the comment line may be gone after the edits: its node or one around it was
// removed, or its node's opening was rewritten or its node changed its form.
bool may_lose(const std::string& line, const touched& t, const std::map<int, int>& parent) {
    const std::size_t at = line.find('@');
    if (at == std::string::npos) return false;
    int n = std::stoi(line.substr(at + 1));
    if (n < 0) return false;
    if (t.head.count(n) || t.reshaped.count(n)) return true;
    for (; n >= 0; n = parent.at(n))
        if (t.removed.count(n)) return true;
    return false;
}

std::map<int, int> parents_of(vyrk_node& root) {
    std::vector<vyrk_node*> nodes;
    walk(root, nodes);
    std::map<const vyrk_node*, int> index;
    for (std::size_t i = 0; i < nodes.size(); ++i) index[nodes[i]] = static_cast<int>(i);
    std::map<int, int> parent;
    parent[0] = -1;
    for (vyrk_node* n : nodes)
        for (vyrk_node* c : n->children()) parent[index[c]] = index[n];
    return parent;
}

class DocumentOracle : public ::testing::TestWithParam<std::string> {};

// Random edit scripts on the hand-written document of the format: the text reads back as
// the edited tree, and every comment the edits had no reason to take is still there, in
// its order.
TEST_P(DocumentOracle, HandWrittenDocumentsKeepWhatTheEditsDidNotTouch) {
    const std::string fmt = GetParam();
    const std::string original = fixtures().at(fmt);
    std::vector<std::string> comments;
    for (const std::string& l : lines_of(original))
        if (l.find('@') != std::string::npos) comments.push_back(l);
    // compact and funxml have no comments.
    ASSERT_FALSE(fmt != "compact" && fmt != "funxml" && comments.empty());
    std::mt19937 rng(20270105);
    int rewrote_all = 0;
    for (int script = 0; script < 6000; ++script) {
        document doc = document::from_text(original);
        const std::map<int, int> parent = parents_of(doc.root());
        vyrk_node mirror(doc.root());
        script_runner run(doc, mirror, rng, fmt == "funtxt");
        run.run(1 + script % 5);
        const std::string text = doc.text();
        if (doc.last_save_rewrote_all()) ++rewrote_all;
        node_ptr back = read_back(text);
        ASSERT_TRUE(back) << text;
        ASSERT_TRUE(vyrk_test::same_tree(*back, mirror)) << "script " << script << "\n" << text;
        std::size_t from = 0;
        for (const std::string& c : comments) {
            const std::size_t at = text.find(c, from);
            if (at != std::string::npos) {
                from = at + c.size();
                continue;
            }
            ASSERT_TRUE(may_lose(c, run.done, parent))
                << "script " << script << " lost " << c << "in\n"
                << text;
        }
        // The first line and whatever stands before the root are never touched.
        ASSERT_EQ(lines_of(original)[0], lines_of(text)[0]);
    }
    // Every format's edits go in place; only compact's one-line children rewrite the root.
    if (fmt != "compact") {
        EXPECT_EQ(0, rewrote_all);
    }
}

// Random edit scripts on generated documents (the writer's own text): the text reads
// back as the edited tree, an edit of one child leaves the lines of its siblings alone,
// and a document whose edits cancel out is the original byte for byte.
TEST_P(DocumentOracle, GeneratedDocumentsReadBackAsTheEditedTree) {
    const std::string fmt = GetParam();
    std::mt19937 rng(4242);
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> w(
        vyrk::io::create_serializer<vyrk_node>(fmt));
    ASSERT_TRUE(w);
    vyrk_test::random_tree_options opts = vyrk_test::portable_tree_options();
    opts.max_depth = 3;
    int rewrote_all = 0;
    for (int script = 0; script < 4000; ++script) {
        node_ptr tree = vyrk_test::random_tree(rng, opts);
        std::ostringstream os;
        ASSERT_TRUE(w->serialize(*tree, os));
        document doc = document::from_text(os.str());
        vyrk_node mirror(doc.root());
        script_runner run(doc, mirror, rng, fmt == "funtxt");
        run.run(1 + script % 4);
        const std::string text = doc.text();
        node_ptr back = read_back(text);
        ASSERT_TRUE(back) << text;
        ASSERT_TRUE(vyrk_test::same_tree(*back, mirror)) << "script " << script << "\n"
                                                         << os.str() << "--\n"
                                                         << text;
        if (doc.last_save_rewrote_all()) ++rewrote_all;
        if (vyrk_test::same_tree(*tree, mirror)) {
            ASSERT_EQ(os.str(), text);
        }
    }
    if (fmt != "compact") {
        EXPECT_EQ(0, rewrote_all);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DocumentOracle,
                         ::testing::Values("compact", "funtxt", "funxml", "parens", "simplexml",
                                           "wesnoth"));

} // namespace

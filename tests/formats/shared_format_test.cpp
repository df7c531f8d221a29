// Behaviour every format shares: registration, the cookie line, faithful round trips
// through every road a document can take, the nesting limit, repeated writes.

#include <algorithm>
#include <random>
#include <sstream>

#include "formats/format_suite.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/io/load.hpp"

namespace vyrk_test {

using vyrk::vyrk_node;
typedef vyrk::io::data_node_serializer<vyrk_node> serializer;
typedef vyrk::fac::factory_mgr<serializer> registry;

// The list is a function-local static, so it is built on the first call. Code that registers a
// case during static initialisation in another source file therefore finds it ready, whatever
// order the files are initialised in.
std::vector<const format_case*>& registered_format_cases() {
    static std::vector<const format_case*> cases;
    return cases;
}

// Returns copies, in registration order, of the cases marked built_in. FormatMatrix walks the
// registered list itself and so also takes in cases without that mark.
std::vector<format_case> all_format_cases() {
    std::vector<format_case> all;
    for (const format_case* c : registered_format_cases())
        if (c->built_in) all.push_back(*c);
    return all;
}

// Keeps the address and makes no copy, so the case has to outlive every test that walks the list.
// Registering the same case twice lists it twice. The constant true lets a call serve as the
// initialiser of a namespace-scope variable.
bool register_format_case(const format_case& c) {
    registered_format_cases().push_back(&c);
    return true;
}

// An unknown name records a non-fatal failure and still returns null, so callers test the pointer
// before they use it.
std::unique_ptr<serializer> make_serializer(const std::string& name) {
    std::unique_ptr<serializer> s(vyrk::io::create_serializer(name));
    EXPECT_TRUE(s) << "no serializer for " << name;
    return s;
}

// Bypasses cookie detection and hands the whole text to the named format's reader. What the reader
// prints to stderr goes to err when err is not null; err stays untouched if no serializer is found
// or the reader throws.
node_ptr read_directly(const std::string& format, const std::string& text, std::string* err) {
    std::unique_ptr<serializer> s = make_serializer(format);
    if (!s) return nullptr;
    std::istringstream is(text);
    ::testing::internal::CaptureStderr();
    node_ptr n;
    // The capture has to be closed on the throwing path too, because GoogleTest allows one stderr
    // capture at a time and the next CaptureStderr would abort the run.
    try {
        n.reset(s->deserialize(is));
    } catch (...) {
        ::testing::internal::GetCapturedStderr();
        throw;
    }
    const std::string e = ::testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return n;
}

// A failed write records a test failure but still returns whatever reached the stream; without a
// serializer the result is the empty string.
std::string write_tree(const std::string& name, const vyrk_node& tree) {
    std::ostringstream os;
    auto s = make_serializer(name);
    if (s) {
        EXPECT_TRUE(s->serialize(tree, os));
    }
    return os.str();
}

namespace {

// The place (line and column, both 1-based) of the byte at `offset` in `text`.
vyrk::document_position place_in(const std::string& text, std::size_t offset) {
    vyrk::document_position p;
    // The search starts one byte before offset, so a newline standing at offset itself counts as
    // the last byte of its own line. Offset 0 is handled apart because offset - 1 would wrap to
    // the largest value and search the whole text.
    const std::size_t newline = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
    p.line = 1 + static_cast<std::uint64_t>(std::count(
                     text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    p.column = newline == std::string::npos ? offset + 1 : offset - newline;
    return p;
}

// The offset in `text` of the place `p`; npos when there is no such byte.
std::size_t offset_of(const std::string& text, const vyrk::document_position& p) {
    // Column 0 is turned away here because the subtraction of 1 below would step back to the byte
    // before the line.
    if (!p.known() || p.column == 0) return std::string::npos;
    std::size_t at = 0;
    for (std::uint64_t line = 1; line < p.line; ++line) {
        at = text.find('\n', at);
        if (at == std::string::npos) return at;
        ++at;
    }
    const std::size_t offset = at + static_cast<std::size_t>(p.column) - 1;
    return offset < text.size() ? offset : std::string::npos;
}

// A builder that asks for places and keeps what each event finds there: the failures
// name the event, its place and the bytes that stand there.
class place_checker : public vyrk::io::tree_builder {
public:
    place_checker(const format_case& c, const std::string& text) : m_case(c), m_text(text) {}
    // Having asked for places, the checker expects the overloads that take a document_position.
    // The ones without it record a failure and return false.
    bool wants_places() const override { return true; }
    bool open_node(const std::string&, const std::string&) override { return unplaced("open"); }
    bool close_node() override { return unplaced("close"); }
    bool add_property(const std::string&, const std::string&) override {
        return unplaced("property");
    }
    bool add_property(std::string&&, std::string&&) override { return unplaced("property"); }
    unsigned int node_depth() const override { return m_depth; }
    // A class can change only while a node is open, which the checker knows from its depth count
    // alone.
    bool change_node_class(const std::string&) override { return m_depth > 0; }

    bool open_node(const std::string&, const std::string& name,
                   const vyrk::document_position& at) override {
        const std::string lead = m_case.node_lead + (m_case.name_after_lead ? name : "");
        if (!stands_at(at, lead)) fail("node " + name, at);
        // The depth rises even when the place was wrong, so one misplaced event is noted and the
        // rest of the document is still checked at the right depth.
        ++m_depth;
        return true;
    }
    bool close_node(const vyrk::document_position& at) override {
        bool found = false;
        // A node may close in more than one spelling, so one matching lead is enough. The short
        // circuit stops further comparisons after the first match.
        for (const std::string& lead : m_case.close_leads) found = found || stands_at(at, lead);
        if (!found) fail("close", at);
        // The count is unsigned, so a surplus close must not take it below zero, where it would
        // wrap.
        if (m_depth > 0) --m_depth;
        return true;
    }
    bool add_property(const std::string& key, const std::string&,
                      const vyrk::document_position& at) override {
        check_key(key, at);
        return m_depth > 0;
    }
    bool add_property(std::string&& key, std::string&&,
                      const vyrk::document_position& at) override {
        check_key(key, at);
        return m_depth > 0;
    }
    // Counts comparisons made by stands_at rather than events: a close tried against two leads
    // adds two. It serves only to tell zero from non-zero.
    std::size_t events = 0;
    std::vector<std::string> failures;

private:
    // Does not raise the events count, so a run with nothing but unplaced events is reported by
    // misplaced_events as "no events".
    bool unplaced(const char* what) {
        failures.push_back(std::string(what) + " event without a place");
        return false;
    }
    bool stands_at(const vyrk::document_position& at, const std::string& bytes) {
        ++events;
        const std::size_t offset = offset_of(m_text, at);
        // compare shortens its range at the end of the text, so bytes cut off there compare
        // unequal instead of being read past the end.
        return offset != std::string::npos && m_text.compare(offset, bytes.size(), bytes) == 0;
    }
    void check_key(const std::string& key, const vyrk::document_position& at) {
        // simplexml's character data: its first section.
        if (!stands_at(at, key) && !(key == "CDATA" && stands_at(at, "<![CDATA[")))
            fail("property " + key, at);
    }
    void fail(const std::string& what, const vyrk::document_position& at) {
        // The offset is worked out again for the message, and npos must be caught before substr,
        // which throws for a start beyond the text.
        const std::size_t offset = offset_of(m_text, at);
        failures.push_back(
            what + " at " + std::to_string(at.line) + ":" + std::to_string(at.column) + " finds '" +
            (offset == std::string::npos ? std::string("(nothing)") : m_text.substr(offset, 12)) +
            "'");
    }
    // Both members are references, so the case and the text must outlive the checker.
    // misplaced_events keeps to this by making the checker a local.
    const format_case& m_case;
    const std::string& m_text;
    unsigned m_depth = 0;
};

// Reads `text` with the format's scanner into a place_checker; the failures, or "".
std::string misplaced_events(const format_case& c, const std::string& text) {
    place_checker checker(c, text);
    std::istringstream in(text);
    vyrk::io::detail::run_lexer(c.scanner, in, checker, nullptr, nullptr);
    // Without this check a scanner that delivered nothing would leave no failures, and the empty
    // result would read as success.
    if (checker.events == 0) return "no events";
    std::string all;
    // At most five failures are listed, since one shift in position tends to put every later event
    // wrong as well.
    for (std::size_t i = 0; i < checker.failures.size() && i < 5; ++i)
        all += checker.failures[i] + "\n";
    return all;
}

// The format is found from the text's own cookie line. Exceptions from the loader pass through,
// which the nesting-limit test depends on.
std::unique_ptr<vyrk_node> load_text(const std::string& text) {
    std::istringstream is(text);
    return std::unique_ptr<vyrk_node>(vyrk::io::load_node(is));
}

TEST_P(FormatTest, RegisteredUnderClassNameAliasAndCookie) {
    const format_case& c = GetParam();
    registry& reg = registry::instance();
    // The alias table has to expand all three keys, the class name included, to the same class
    // name.
    for (const std::string& key : {c.class_name, c.alias, c.cookie}) {
        EXPECT_EQ(reg.aliases().expand(key), c.class_name) << key;
        EXPECT_TRUE(reg.provides(key)) << key;
    }
    auto s = make_serializer(c.alias);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->magic_cookie(), c.cookie);
}

TEST_P(FormatTest, OutputBeginsWithTheCookieLine) {
    const format_case& c = GetParam();
    const std::string text = write_tree(c.alias, *example_tree());
    // Comparing one byte more than the cookie proves that the line ends right there, so trailing
    // text or a carriage return after the cookie would fail.
    EXPECT_EQ(text.substr(0, c.cookie.size() + 1), c.cookie + "\n");
}

TEST_P(FormatTest, FaithfulTreesSurviveEveryRoad) {
    const format_case& c = GetParam();
    // The fixed seed repeats the engine's sequence on every run, so a failing tree can be met
    // again; the trace prints its document.
    std::mt19937 rng(20261222);
    const std::string dir = temp_dir();
    for (int i = 0; i < 40; ++i) {
        node_ptr tree = random_tree(rng, c.faithful);
        const std::string text = write_tree(c.alias, *tree);
        SCOPED_TRACE(text);

        node_ptr from_stream = load_text(text); // cookie consumed by detection
        ASSERT_TRUE(from_stream);
        EXPECT_TRUE(same_tree(*tree, *from_stream));

        const std::string file = dir + "/doc" + std::to_string(i);
        write_file(file, text);
        node_ptr from_file(vyrk::io::load_node(file)); // reader sees the cookie line
        ASSERT_TRUE(from_file);
        EXPECT_TRUE(same_tree(*tree, *from_file));

        std::istringstream whole(text); // a forced serializer sees the cookie line too
        node_ptr forced(make_serializer(c.alias)->deserialize(whole));
        ASSERT_TRUE(forced);
        EXPECT_TRUE(same_tree(*tree, *forced));
    }
}

TEST_P(FormatTest, EmptyInputYieldsNoTree) {
    std::istringstream empty;
    auto s = make_serializer(GetParam().alias);
    ASSERT_TRUE(s);
    // Empty input is an ordinary null result here, not an exception, which would fail the test.
    EXPECT_EQ(s->deserialize(empty), nullptr);
}

TEST_P(FormatTest, OneHandlerWritesTreesInTurnEachWithItsHeader) {
    const format_case& c = GetParam();
    auto s = make_serializer(c.alias);
    ASSERT_TRUE(s);
    std::ostringstream one, two;
    ASSERT_TRUE(s->serialize(*example_tree(), one));
    // The second write uses the same object, so any state left by the first, such as a header
    // taken as already written, would make the two texts differ.
    ASSERT_TRUE(s->serialize(*example_tree(), two));
    EXPECT_EQ(one.str(), two.str());
}

TEST_P(FormatTest, TreeAtTheNestingLimitRoundTrips) {
    const format_case& c = GetParam();
    // The limit is inclusive: a chain of exactly max_node_depth must pass, while the next two
    // tests go one level further and expect refusal.
    node_ptr chain = deep_chain(vyrk::io::max_node_depth);
    const std::string text = write_tree(c.alias, *chain);
    node_ptr back = load_text(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(*chain, *back));
}

TEST_P(FormatTest, WriterRefusesATreeDeeperThanTheLimit) {
    const format_case& c = GetParam();
    node_ptr chain = deep_chain(vyrk::io::max_node_depth + 1);
    auto s = make_serializer(c.alias);
    ASSERT_TRUE(s);
    std::ostringstream os;
    ::testing::internal::CaptureStderr();
    // A non-fatal check is needed while stderr is captured, since an ASSERT would return from the
    // test with the capture still open.
    EXPECT_FALSE(s->serialize(*chain, os));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The refusal must come before any output, so not even the cookie line may have been written.
    EXPECT_EQ(os.str(), "");
    EXPECT_NE(err.find("nested " + std::to_string(vyrk::io::max_node_depth + 1) + " levels deep"),
              std::string::npos)
        << err;
}

TEST_P(FormatTest, DocumentDeeperThanTheLimitIsRefusedNotBuilt) {
    const format_case& c = GetParam();
    // The case supplies this text itself, because the writer refuses a tree of that depth.
    const std::string text = c.nested_document(vyrk::io::max_node_depth + 1);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(load_text(text), std::exception);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nested deeper than"), std::string::npos) << err;
}

// The end of the scanner's first buffer (its size is the build's) falls at every byte
// of a small faithful subtree in turn, and at the bytes around it: the tree reads back
// the same wherever a refill cuts a name, class name, key, value, escape or marker.
// The subtree follows a node whose long plain values move it a byte at a time.
TEST_P(FormatTest, ReaderGivesTheTreeBackWhereverTheBufferEnds) {
    const format_case& c = GetParam();
    random_tree_options small = c.faithful;
    small.max_depth = 2;
    small.max_children = 2;
    small.max_properties = 3;
    const std::string probe_name = "zzprobezz";
    std::mt19937 rng(31);
    node_ptr probe;
    for (int attempt = 0; attempt < 2000 && !probe; ++attempt) {
        node_ptr candidate = random_tree(rng, small);
        // The name is set before the size is measured, so the 360-byte bound covers the subtree as
        // it will be written.
        candidate->name(probe_name);
        const std::size_t size = write_tree(c.alias, *candidate).size() - c.cookie.size();
        if (size <= 360 && !candidate->children().empty() && !candidate->properties().empty())
            probe = std::move(candidate);
    }
    ASSERT_TRUE(probe) << "no small subtree drawn";

    // Three values, since compact's stop at 65535 bytes.
    const std::size_t piece = 60000;
    // Returns the document together with the tree it should read back as. The tree is a heap copy
    // because root ends with the call.
    auto document = [&](std::size_t pad) {
        vyrk_node root("r", "R");
        vyrk_node* padding = new vyrk_node("pad", "P");
        padding->set("p1", std::string(piece, 'x'));
        padding->set("p2", std::string(piece, 'x'));
        padding->set("p3", std::string(pad, 'x'));
        root.children().push_back(padding);
        root.children().push_back(new vyrk_node(*probe));
        return std::make_pair(write_tree(c.alias, root), node_ptr(new vyrk_node(root)));
    };
    const std::string base = document(0).first;
    const std::size_t probe_at = base.rfind(probe_name);
    ASSERT_NE(probe_at, std::string::npos);
    const std::size_t after_probe = base.size() - probe_at;
    // Keeps the unsigned subtraction for first from wrapping: probe_at + after_probe is
    // base.size(), so first is at least 49.
    ASSERT_LT(base.size() + 64, scanner_buffer_size);
    // A pad of n bytes moves the probe n bytes on: the buffer's end goes from past
    // the end of the document to 64 bytes before the probe's name.
    const std::size_t first = scanner_buffer_size - probe_at - after_probe - 16;
    // The sweep covers after_probe + 81 pads; with after_probe at 300 that is 381 documents, each
    // read twice, once into a tree and once by the place checker.
    const std::size_t last = scanner_buffer_size - probe_at + 64;
    for (std::size_t pad = first; pad <= last; ++pad) {
        const auto doc = document(pad);
        std::string err;
        node_ptr back = read_directly(c.alias, doc.first, &err);
        ASSERT_TRUE(back) << "pad " << pad << ": " << err;
        ASSERT_TRUE(same_tree(*doc.second, *back)) << "pad " << pad;
        ASSERT_EQ(misplaced_events(c, doc.first), "") << "pad " << pad;
    }
}

// Every event of a faithful document names the first byte of what it is about: a
// node's opening, a property's key, a node's close.
TEST_P(FormatTest, EventsNameTheFirstByteOfWhatTheyAreAbout) {
    const format_case& c = GetParam();
    std::mt19937 rng(20270105);
    for (int i = 0; i < 30; ++i) {
        node_ptr tree = random_tree(rng, c.faithful);
        const std::string text = write_tree(c.alias, *tree);
        EXPECT_EQ(misplaced_events(c, text), "") << text;
    }
}

// A key given again is reported at that key's first byte, wherever the end of the
// scanner's first buffer falls: before it, inside it, or after it.
TEST_P(FormatTest, RepeatedKeyIsReportedAtItsKeyWhereverTheBufferEnds) {
    const format_case& c = GetParam();
    const std::size_t base = c.repeated_key(0).second;
    // Keeps the loop's lower bound positive, as the subtraction is unsigned.
    ASSERT_LT(base + 16, scanner_buffer_size);
    // Tries 25 pads. With a buffer of 1000 bytes and base at 100 they run from 888 to 912, and if
    // each pad byte moves the key by one, the key starts from 12 bytes before the buffer's end to
    // 12 after it.
    for (std::size_t pad = scanner_buffer_size - base - 12; pad <= scanner_buffer_size - base + 12;
         ++pad) {
        const auto doc = c.repeated_key(pad);
        const vyrk::document_position want = place_in(doc.first, doc.second);
        auto s = make_serializer(c.alias);
        ASSERT_TRUE(s);
        std::istringstream in(doc.first);
        vyrk::io::read_report report;
        node_ptr tree(s->deserialize(in, report));
        ASSERT_TRUE(tree) << "pad " << pad;
        // A repeated key does not stop the read: the later value wins and exactly one diagnostic
        // is reported.
        EXPECT_EQ(tree->get("kk", ""), "2") << "pad " << pad;
        ASSERT_EQ(report.diagnostics().size(), 1u) << "pad " << pad;
        const vyrk::io::read_diagnostic& d = report.diagnostics()[0];
        // rfind with start 0 can match only at the beginning, so this tests for a prefix and
        // leaves the rest of the message free.
        EXPECT_EQ(d.text.rfind("property kk given again", 0), 0u) << d.text;
        EXPECT_EQ(d.position.line, want.line) << "pad " << pad;
        EXPECT_EQ(d.position.column, want.column) << "pad " << pad;
    }
}

// Covers every ordered pair, a format with itself included. The shared engine moves on between
// pairs, so each draws from a new point in the sequence.
TEST(FormatMatrix, EveryFormatConvertsIntoEveryOther) {
    const auto& cases = registered_format_cases();
    std::mt19937 rng(7);
    for (const format_case* from : cases) {
        for (const format_case* to : cases) {
            SCOPED_TRACE(from->alias + " -> " + to->alias);
            node_ptr tree = random_tree(rng, portable_tree_options());
            node_ptr first = load_text(write_tree(from->alias, *tree));
            ASSERT_TRUE(first);
            // The second document is written from the tree read back, not from the original, so a
            // loss in either conversion shows in the final comparison.
            node_ptr second = load_text(write_tree(to->alias, *first));
            ASSERT_TRUE(second);
            EXPECT_TRUE(same_tree(*tree, *second));
        }
    }
}

} // namespace
} // namespace vyrk_test

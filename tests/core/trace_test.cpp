/*
 * Checks what creating, copying, moving, clearing and destroying nodes writes to the trace, and
 * how the mask and the stream behind it are changed and put back. Both settings are shared by the
 * whole program, so the tests that change them also restore them: trace_mask_changer resets the
 * mask at scope exit, and the TraceCapture fixture returns the stream to std::cerr after each
 * test. A typical test raises the mask, runs node code and compares the captured text, or the
 * message parts cut out of it, with expected lines. Node addresses identify the nodes in those
 * lines.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vyrk/trace.hpp"
#include "vyrk/vyrk_node.hpp"

using vyrk::vyrk_node;

namespace {

// Printing through a const void* gives the standard library's own pointer format, so expected
// lines need no hand-written address syntax.
std::string address_text(const void* p) {
    std::ostringstream os;
    os << p;
    return os.str();
}

// Sends trace lines to a string for the length of one test, then back to std::cerr.
class TraceCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is shared by all tests of the fixture, so text left by the previous one has to
        // go first. This drops the text only; format flags set on the stream stay.
        sink().str("");
        vyrk::trace_stream(sink());
    }
    void TearDown() override { vyrk::trace_stream(std::cerr); }
    static std::ostringstream& sink() {
        static std::ostringstream s; // outlives every test, never dangles
        return s;
    }
    std::string text() const { return sink().str(); }

    // The message parts of every entry, in order ("VYRK_TRACE[FLAG]: f:l:\n\tMSG").
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        // The flag part accepts only capitals and underscores, so an entry naming vyrk::TRACE_DTOR
        // would not match and must be checked through text(). The captured message ends at its
        // first newline.
        static const std::regex entry("VYRK_TRACE\\[[A-Z_]+\\]: [^\\n]*:[0-9]+:\\n\\t([^\\n]*)\\n");
        // The regex iterators point into this string, so it needs a name; iterating over the
        // temporary from text() would leave them dangling.
        const std::string t = text();
        for (std::sregex_iterator it(t.begin(), t.end(), entry), end; it != end; ++it)
            out.push_back((*it)[1]);
        return out;
    }
};

} // namespace

TEST(TraceDefaults, InitialMaskWritesNothing) {
    // 0xC shares no bit with TRACE_CTOR (0x10) or TRACE_DTOR (0x20), which is why the node below
    // stays silent. The check relies on earlier tests having restored the mask.
    EXPECT_EQ(vyrk::trace_mask(), 0xCul);
    EXPECT_EQ(&vyrk::trace_stream(), &std::cerr) << "no stream set: standard error";
    ::testing::internal::CaptureStderr();
    { vyrk_node n("quiet", "Q"); }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(TraceDefaults, FlagValues) {
    EXPECT_EQ(vyrk::TRACE_CTOR, 0x10ul);
    EXPECT_EQ(vyrk::TRACE_DTOR, 0x20ul);
    EXPECT_EQ(vyrk::TRACE_FACTORY_REG, 0x100ul);
    EXPECT_EQ(vyrk::TRACE_FACTORY_PLUGINS, 0x400ul);
    // The group value covers the four bits 0x100 to 0x800, the registration and plugin flags among
    // them.
    EXPECT_EQ(vyrk::TRACE_FACTORY, 0xF00ul);
}

TEST_F(TraceCapture, ConstructorEntryFormat) {
    vyrk::trace_mask_changer on(vyrk::TRACE_CTOR);
    vyrk_node n;
    const std::regex entry("VYRK_TRACE\\[TRACE_CTOR\\]: src/core/vyrk_node\\.cpp:[0-9]+:\\n"
                           "\\tcreating vyrk_node\\(\\) @ (0x[0-9a-f]+)\\n");
    std::smatch m;
    const std::string t = text();
    // regex_match must consume the whole text, so a second entry or any stray output fails here
    // too.
    ASSERT_TRUE(std::regex_match(t, m, entry)) << t;
    EXPECT_EQ(m[1].str(), address_text(&n));
}

TEST_F(TraceCapture, NodeMessagesPerConstructor) {
    vyrk::trace_mask_changer on(vyrk::TRACE_CTOR | vyrk::TRACE_DTOR);
    std::string a1, a2, a3, a4;
    {
        vyrk_node one("nm");
        vyrk_node two("nm", "cls");
        vyrk_node copied(two); // copies are not traced
        a1 = address_text(&one);
        a2 = address_text(&two);
        a3 = address_text(&copied);
    }
    // Locals die in reverse order: the copy first, then two, then one. The copy has a destructor
    // line without a matching creation line.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "creating vyrk_node(nm) @ " + a1,
                              "creating vyrk_node(nm,cls) @ " + a2,
                              "~vyrk_node @ " + a3,
                              "~vyrk_node @ " + a2,
                              "~vyrk_node @ " + a1,
                          }));
}

TEST_F(TraceCapture, MovesWriteNoConstructorLine) {
    vyrk::trace_mask_changer on(vyrk::TRACE_CTOR | vyrk::TRACE_DTOR);
    std::string a_src, a_moved, a_target;
    {
        vyrk_node src("nm");
        vyrk_node moved(std::move(src)); // like a copy: no line of its own
        vyrk_node target("t");
        target = std::move(moved);
        a_src = address_text(&src);
        a_moved = address_text(&moved);
        a_target = address_text(&target);
    }
    // A moved-from node is still destroyed at scope end and writes its line, so three destructor
    // lines face two creation lines.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "creating vyrk_node(nm) @ " + a_src,
                              "creating vyrk_node(t) @ " + a_target,
                              "~vyrk_node @ " + a_target,
                              "~vyrk_node @ " + a_moved,
                              "~vyrk_node @ " + a_src,
                          }));
}

TEST_F(TraceCapture, MaskSelectsCategories) {
    {
        vyrk::trace_mask_changer ctor_only(0x10);
        { vyrk_node n; }
        // The node is already destroyed here, so a single message shows that its destructor line
        // was filtered out.
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].rfind("creating vyrk_node() @ ", 0), 0u);
    }
    sink().str("");
    {
        vyrk::trace_mask_changer both(0x30);
        { vyrk_node n; }
        ASSERT_EQ(messages().size(), 2u);
        EXPECT_EQ(messages()[1].rfind("~vyrk_node @ ", 0), 0u);
    }
    sink().str("");
    {
        // The combined mask is 0xF0C, which has no bit in common with 0x30.
        vyrk::trace_mask_changer unrelated(0x4 | 0x8 | 0xF00);
        { vyrk_node n; }
        EXPECT_EQ(text(), "");
    }
}

TEST_F(TraceCapture, DestructionOrderIsDepthFirstPreOrder) {
    // root { a { a1 { a1x }, a2 }, b }
    vyrk_node* root = new vyrk_node("root");
    vyrk_node* a = new vyrk_node("a");
    vyrk_node* a1 = new vyrk_node("a1");
    vyrk_node* a1x = new vyrk_node("a1x");
    vyrk_node* a2 = new vyrk_node("a2");
    vyrk_node* b = new vyrk_node("b");
    a1->children().push_back(a1x);
    a->children().push_back(a1);
    a->children().push_back(a2);
    root->children().push_back(a);
    root->children().push_back(nullptr); // skipped by destruction
    root->children().push_back(b);
    std::vector<std::string> expected;
    // The texts are made while the nodes still exist. A parent comes before its children, and the
    // whole subtree of a comes before its sibling b.
    for (const vyrk_node* n : {root, a, a1, a1x, a2, b})
        expected.push_back("~vyrk_node @ " + address_text(n));

    vyrk::trace_mask_changer dtor(vyrk::TRACE_DTOR);
    delete root;
    EXPECT_EQ(messages(), expected);
}

TEST_F(TraceCapture, ClearAndAssignTraceTheSameOrder) {
    vyrk_node holder("holder");
    vyrk_node* a = new vyrk_node("a");
    vyrk_node* a1 = new vyrk_node("a1");
    vyrk_node* b = new vyrk_node("b");
    a->children().push_back(a1);
    holder.children().push_back(a);
    holder.children().push_back(b);
    const std::vector<std::string> expected{"~vyrk_node @ " + address_text(a),
                                            "~vyrk_node @ " + address_text(a1),
                                            "~vyrk_node @ " + address_text(b)};
    // The copy is taken before holder is cleared, and its new nodes have addresses of their own,
    // hence the second expected list.
    vyrk_node copy(holder);
    std::vector<std::string> copy_expected;
    for (const vyrk_node* n :
         {copy.children()[0], copy.children()[0]->children()[0], copy.children()[1]})
        copy_expected.push_back("~vyrk_node @ " + address_text(n));

    vyrk::trace_mask_changer dtor(vyrk::TRACE_DTOR);
    // Only the descendants are destroyed; holder lives on and writes no line.
    holder.clear();
    EXPECT_EQ(messages(), expected);
    sink().str("");
    copy = vyrk_node(std::string("x")); // the temporary's own line comes last
    std::vector<std::string> got = messages();
    // Three lines come from the old children of copy and one from the temporary, whose address is
    // not known here, so only the first three are compared.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3), copy_expected);
}

TEST_F(TraceCapture, MacroLineFormatAndLazyMessage) {
    int evaluated = 0;
    auto costly = [&]() {
        ++evaluated;
        return std::string("payload");
    };
    {
        vyrk::trace_mask_changer off(0);
        VYRK_TRACE(TRACE_DTOR, costly() << "\n");
    }
    EXPECT_EQ(evaluated, 0) << "the message is built only when written";
    EXPECT_EQ(text(), "");

    vyrk::trace_mask_changer on(vyrk::TRACE_DTOR);
    // With std::hex in force 255 would print as ff, yet the entry below is expected to show 255:
    // the message ignores the sink's number base as well.
    sink() << std::hex; // the line number is written in decimal regardless
    // The macro call must stay on the very next line, or the expected line number is off.
    const int line = __LINE__ + 1;
    VYRK_TRACE(TRACE_DTOR, costly() << " " << 255 << "\n");
    // Emptying the sink does not reset the number base, so without this hex output would leak into
    // later tests.
    sink() << std::dec;
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(text(), std::string("VYRK_TRACE[TRACE_DTOR]: ") + __FILE__ + ":" +
                          std::to_string(line) + ":\n\tpayload 255\n");

    // A qualified flag works too, and the entry names it as written.
    sink().str("");
    const int qualified_line = __LINE__ + 1;
    VYRK_TRACE(vyrk::TRACE_DTOR, "q\n");
    VYRK_TRACE(vyrk::TRACE_CTOR, "not enabled\n");
    EXPECT_EQ(text(), std::string("VYRK_TRACE[vyrk::TRACE_DTOR]: ") + __FILE__ + ":" +
                          std::to_string(qualified_line) + ":\n\tq\n");
}

TEST_F(TraceCapture, FactoryFlagMatchesAnyFactoryBit) {
    for (unsigned long bit : {0x100ul, 0x200ul, 0x400ul, 0x800ul}) {
        sink().str("");
        vyrk::trace_mask_changer m(bit);
        // One shared bit is enough: mask 0x200 meets 0xF00 and writes "lookup" alone, while 0x100
        // also lets "reg" through.
        VYRK_TRACE(TRACE_FACTORY, "lookup\n");
        VYRK_TRACE(TRACE_FACTORY_REG, "reg\n");
        VYRK_TRACE(TRACE_FACTORY_PLUGINS, "plug\n");
        std::vector<std::string> expect{"lookup"};
        if (bit == 0x100) expect.push_back("reg");
        if (bit == 0x400) expect.push_back("plug");
        EXPECT_EQ(messages(), expect) << "mask " << bit;
    }
}

TEST(TraceStream, GoesToTheSetStreamNotStandardError) {
    std::ostringstream mine;
    ::testing::internal::CaptureStderr();
    vyrk::trace_stream(mine);
    {
        vyrk::trace_mask_changer on(vyrk::TRACE_CTOR);
        vyrk_node n;
    }
    // The stream is a local of this test, so tracing has to be pointed elsewhere before it is
    // destroyed.
    vyrk::trace_stream(std::cerr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(mine.str().find("creating vyrk_node() @ "), std::string::npos);
    EXPECT_EQ(&vyrk::trace_stream(), &std::cerr);
}

TEST(TraceMask, SetterReturnsPrevious) {
    const unsigned long start = vyrk::trace_mask();
    EXPECT_EQ(vyrk::trace_mask(0x123), start);
    // This call both checks that 0x123 was in force and puts the starting mask back.
    EXPECT_EQ(vyrk::trace_mask(start), 0x123ul);
    EXPECT_EQ(vyrk::trace_mask(), start);
}

TEST(TraceMask, ChangerRestoresOnScopeExitAndException) {
    const unsigned long start = vyrk::trace_mask();
    {
        vyrk::trace_mask_changer c(0x20);
        EXPECT_EQ(vyrk::trace_mask(), 0x20ul);
    }
    EXPECT_EQ(vyrk::trace_mask(), start);

    try {
        // Unwinding destroys the changer before the handler is entered, so the old mask is already
        // back there.
        vyrk::trace_mask_changer c(0x20);
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(vyrk::trace_mask(), start);

    {
        vyrk::trace_mask_changer keep; // remembers only
        EXPECT_EQ(vyrk::trace_mask(), start);
        // A direct change made inside the scope is undone as well, because the changer restores
        // the mask it saw at construction.
        vyrk::trace_mask(0x777);
    }
    EXPECT_EQ(vyrk::trace_mask(), start);
}

// Trace lines from header code name the header from its "vyrk/" folder on, whatever
// include path the program was built with; other files keep their paths.
TEST(TraceFileNames, HeadersAreNamedFromTheirVyrkFolder) {
    struct name_case {
        const char* path;
        const char* shown;
    };
    // With two matching folders in a path the last one counts. The name must be exactly vyrk
    // followed by a slash, so "include/vyrk" and "vyrkish" come back unchanged.
    const name_case cases[] = {
        {"/usr/local/include/vyrk/io/load.hpp", "vyrk/io/load.hpp"},
        {"include/vyrk/classload.hpp", "vyrk/classload.hpp"},
        {"/home/me/include/vyrk/x/include/vyrk/factory.hpp", "vyrk/factory.hpp"},
        {"/home/me/app/main.cpp", "/home/me/app/main.cpp"},
        {"include/vyrk", "include/vyrk"},
        {"/opt/include/vyrkish/a.hpp", "/opt/include/vyrkish/a.hpp"},
        {"", ""},
    };
    for (const name_case& c : cases)
        EXPECT_STREQ(vyrk::detail::header_name(c.path), c.shown) << c.path;
}

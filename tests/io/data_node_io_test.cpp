/*
 * Checks the helpers that open streams on files or on text, the file forms of the serializer base
 * class, and what registering a serializer class adds to the factory registry. The file tests work
 * in a temporary directory and compare whole contents, with the probe serializer recording exactly
 * what its reader was handed. The registry is one shared instance, so the registration tests look
 * up keys entered before they run, while the last test registers a class of its own and reads back
 * the trace text this produces.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "io_test_serializers.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/trace.hpp"

using iotest::probe_serializer;
using iotest::serializer;
using vyrk::vyrk_node;
typedef vyrk::fac::factory_mgr<serializer> ser_registry;

namespace {

std::string slurp(std::istream& in) {
    // Stream buffer iterators copy raw bytes, so blanks and newlines survive; the
    // default-constructed one marks the end of input.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Never sets a cookie.
class silent_serializer : public serializer {};

} // namespace

TEST(StreamHelpers, GetIstreamFromFileAndFromString) {
    const std::string file = vyrk_test::temp_dir() + "/in.txt";
    vyrk_test::write_file(file, "line one\nline two\n");
    std::unique_ptr<std::istream> f(vyrk::io::get_istream(file));
    ASSERT_TRUE(f);
    EXPECT_EQ(slurp(*f), "line one\nline two\n");

    std::unique_ptr<std::istream> s(vyrk::io::get_istream(file, false));
    ASSERT_TRUE(s);
    EXPECT_EQ(slurp(*s), file) << "the string itself is the text";
    // An empty string is valid as text and gives a readable stream with no bytes, while the same
    // string taken as a file name gives null, as the last check here shows.
    std::unique_ptr<std::istream> empty(vyrk::io::get_istream("", false));
    ASSERT_TRUE(empty);
    EXPECT_EQ(slurp(*empty), "");

    EXPECT_EQ(vyrk::io::get_istream(file + ".missing"), nullptr);
    EXPECT_EQ(vyrk::io::get_istream(""), nullptr);
}

TEST(StreamHelpers, GetOstreamTruncatesAndFailsInMissingDirectory) {
    const std::string dir = vyrk_test::temp_dir();
    // The old text is longer than the new one: without truncation, writing "new" over it would
    // leave "new and long contents".
    vyrk_test::write_file(dir + "/out.txt", "old and long contents");
    {
        // The block destroys the stream, which flushes and closes the file, before the contents
        // are read back.
        std::unique_ptr<std::ostream> o(vyrk::io::get_ostream(dir + "/out.txt"));
        ASSERT_TRUE(o);
        *o << "new";
    }
    EXPECT_EQ(vyrk_test::read_file(dir + "/out.txt"), "new");
    EXPECT_EQ(vyrk::io::get_ostream(dir + "/no/such/dir/out.txt"), nullptr);
}

TEST(SerializerBase, DefaultsDoNothingUseful) {
    serializer base;
    EXPECT_EQ(base.magic_cookie(), "WARNING: magic_cookie() not set!");
    std::ostringstream out;
    EXPECT_FALSE(base.serialize(vyrk_node(), out));
    EXPECT_EQ(out.str(), "");
    std::istringstream in("anything");
    EXPECT_EQ(base.deserialize(in), nullptr);
    EXPECT_TRUE(base.entity_translations().empty());
    serializer other;
    EXPECT_EQ(&base.entity_translations(), &other.entity_translations()) << "one shared table";

    const std::string file = vyrk_test::temp_dir() + "/base.out";
    EXPECT_FALSE(base.serialize(vyrk_node(), file));
    EXPECT_FALSE(std::ifstream(file).good()) << "a failed write leaves no file";
}

TEST(SerializerFileForms, WriteAndReadThroughFiles) {
    probe_serializer p;
    const std::string file = vyrk_test::temp_dir() + "/probe.txt";
    ASSERT_TRUE(p.serialize(vyrk_node("written"), file));
    EXPECT_EQ(vyrk_test::read_file(file), "#probe-cookie 1\nwritten\n");

    // A direct file read starts at the first byte, cookie line included.
    std::unique_ptr<vyrk_node> n(p.deserialize(file));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->get("seen", ""), "#probe-cookie 1\nwritten\n");
}

TEST(SerializerFileForms, EmptyOrUnreachableNamesFail) {
    probe_serializer p;
    // The counter is static and shared by the tests of this program, so it is compared with its
    // value on entry and not with zero.
    const int writes = probe_serializer::writes;
    EXPECT_FALSE(p.serialize(vyrk_node(), ""));
    EXPECT_EQ(probe_serializer::writes, writes) << "nothing was written anywhere";

    const std::string dir = vyrk_test::temp_dir();
    EXPECT_FALSE(p.serialize(vyrk_node(), dir + "/missing/dir/f.txt"));
    EXPECT_EQ(p.deserialize(dir + "/missing.txt"), nullptr);
    EXPECT_EQ(p.deserialize(std::string()), nullptr);
}

TEST(SerializerFileForms, StreamFormExceptionsPassUnchanged) {
    // The argument 1 picks the io entry of throw_kind, so the reader throws io_exception; the
    // writer throws runtime_error whatever the argument is.
    iotest::thrower_serializer<1> t;
    const std::string file = vyrk_test::temp_dir() + "/doc.txt";
    vyrk_test::write_file(file, "#throw-1\n");
    EXPECT_THROW(t.deserialize(file), vyrk::io_exception);
    EXPECT_THROW(t.serialize(vyrk_node(), file), std::runtime_error);
    EXPECT_EQ(vyrk_test::read_file(file), "#throw-1\n") << "a throwing writer replaces nothing";
}

TEST(RegisterSerializerClass, ClassNameAliasAndCookieAllLeadToTheClass) {
    ser_registry& reg = ser_registry::instance();
    // Class name, alias and cookie all expand to the class name, which expands to itself, so one
    // factory serves the three keys.
    for (const char* key : {"vyrk::io::probe_serializer", "probe", "#probe-cookie 1"}) {
        EXPECT_EQ(reg.aliases().expand(key), "vyrk::io::probe_serializer") << key;
        EXPECT_TRUE(reg.provides(key)) << key;
        std::unique_ptr<serializer> s(vyrk::cl::classload<serializer>(key));
        ASSERT_TRUE(s) << key;
        EXPECT_EQ(s->magic_cookie(), "#probe-cookie 1");
    }
}

TEST(RegisterSerializerClass, BuiltInCompactKeys) {
    ser_registry& reg = ser_registry::instance();
    for (const char* key : {"vyrk::io::compact_serializer", "compact", "51191011"}) {
        EXPECT_EQ(reg.aliases().expand(key), "vyrk::io::compact_serializer") << key;
        EXPECT_TRUE(reg.provides(key)) << key;
    }
}

TEST(RegisterSerializerClass, UnsetCookieBecomesAnAliasAndIsTraced) {
    std::ostringstream trace;
    // The trace target is global and this stream is local, so the target has to be set back to
    // std::cerr before the test ends.
    vyrk::trace_stream(trace);
    {
        vyrk::trace_mask_changer on(vyrk::TRACE_FACTORY_REG | vyrk::TRACE_CTOR | vyrk::TRACE_DTOR);
        // Registration creates an object to ask for its cookie. This class sets none, so the base
        // class's warning text is what gets entered as an alias.
        vyrk::io::register_serializer_class<silent_serializer>("vyrk::io::silent_serializer",
                                                               "silent");
    }
    vyrk::trace_stream(std::cerr);

    ser_registry& reg = ser_registry::instance();
    EXPECT_EQ(reg.aliases().expand("WARNING: magic_cookie() not set!"),
              "vyrk::io::silent_serializer");
    EXPECT_EQ(reg.aliases().expand("silent"), "vyrk::io::silent_serializer");
    std::unique_ptr<serializer> s(vyrk::cl::classload<serializer>("silent"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->magic_cookie(), "WARNING: magic_cookie() not set!");

    // Registration, then the temporary probe object: its metadata node and the
    // serializer itself are created, and destroyed in the opposite order.
    std::vector<std::string> messages;
    // Group 1 is the mask name and group 2 the message. The source position between them is
    // matched but dropped, so moving code in the headers does not break the test.
    static const std::regex entry("VYRK_TRACE\\[([A-Z_]+)\\]: [^\\n]*:[0-9]+:\\n\\t([^\\n]*)\\n");
    // The regex iterators point into this string, so it needs a name and must outlive the loop.
    const std::string t = trace.str();
    // Addresses differ from run to run and are replaced: a TRACE_DTOR entry reading "~vyrk_node @
    // 0x55d0" becomes "TRACE_DTOR ~vyrk_node @ ADDR".
    for (std::sregex_iterator it(t.begin(), t.end(), entry), end; it != end; ++it)
        messages.push_back((*it)[1].str() + " " +
                           std::regex_replace((*it)[2].str(), std::regex("0x[0-9a-f]+"), "ADDR"));
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "TRACE_FACTORY_REG classloader_register<Base,Sub>(vyrk::io::silent_serializer, "
                  "(FACTORY*))",
                  "TRACE_CTOR creating vyrk_node() @ ADDR",
                  "TRACE_CTOR data_node_serialier()",
                  "TRACE_DTOR ~data_node_serialier() [WARNING: magic_cookie() not set!]",
                  "TRACE_DTOR ~vyrk_node @ ADDR",
              }));
}

/*
 * Checks the front end's free functions against the client_api object they pass their calls to.
 * That object and its serializer class outlive a single test, so the fixture notes the class
 * beforehand and afterwards takes out an installed instance and restores the class. The tests look
 * at return values, written bytes and trees read back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/tree_helpers.hpp"
#include "vyrk/vyrklite.hpp"

using vyrk::vyrk_node;

namespace {

// Puts the serializer class and the installed instance back after each test.
class ClientApi : public ::testing::Test {
protected:
    void SetUp() override { m_class = vyrklite::instance().serializer_class(); }
    void TearDown() override {
        // The instance goes first: a test's own object is already destroyed by now, and the class
        // must be restored on the default instance.
        vyrklite::instance(nullptr);
        vyrklite::instance().serializer_class(m_class);
    }

private:
    std::string m_class;
};

// Stands in for the default instance: it remembers the node name it was given and ignores the
// input stream, so a test can see that a call reached it. The caller owns the node that
// load_node() makes.
class recording_api : public vyrklite::client_api<vyrk_node> {
public:
    bool save(const vyrk_node& node, std::ostream& out) override {
        saved = node.name();
        out << "recorded";
        return true;
    }
    vyrk_node* load_node(std::istream&) override { return new vyrk_node("from recording_api"); }
    std::string saved;
};

} // namespace

TEST_F(ClientApi, DefaultSerializerClass) {
    EXPECT_EQ(vyrklite::serializer_class(), "vyrk::io::funtxt_serializer");
    EXPECT_EQ(vyrklite::client_api<vyrk_node>().serializer_class(), "vyrk::io::funtxt_serializer");
    vyrklite::instance().serializer_class("");
    EXPECT_EQ(vyrklite::serializer_class(), "vyrk::io::funtxt_serializer")
        << "an empty name reads as the default";
}

TEST_F(ClientApi, DefaultSaveWritesFuntxt) {
    std::ostringstream out;
    ASSERT_TRUE(vyrklite::save(*vyrk_test::example_tree(), out));
    // rfind() with position 0 can match at the very start alone, so this is a starts-with test.
    EXPECT_EQ(out.str().rfind("#SerialTree 1\n", 0), 0u) << out.str();
}

TEST_F(ClientApi, SaveUsesTheChosenClassThroughItsAlias) {
    vyrklite::serializer_class("compact");
    // The name reads back as it was set, not as the class it stands for.
    EXPECT_EQ(vyrklite::serializer_class(), "compact");
    std::ostringstream out;
    ASSERT_TRUE(vyrklite::save(*vyrk_test::example_tree(), out));
    EXPECT_EQ(out.str().rfind("51191011\n", 0), 0u) << out.str();

    // And what it wrote comes back through the front end's loader.
    std::istringstream in(out.str());
    std::unique_ptr<vyrk_node> back(vyrklite::load_node(in));
    ASSERT_TRUE(back);
    EXPECT_TRUE(vyrk_test::same_tree(*back, *vyrk_test::example_tree()));

    const std::string file = vyrk_test::temp_dir() + "/saved.cpt";
    ASSERT_TRUE(vyrklite::save(*vyrk_test::example_tree(), file));
    std::unique_ptr<vyrk_node> from_file(vyrklite::load_node(file));
    ASSERT_TRUE(from_file);
    EXPECT_TRUE(vyrk_test::same_tree(*from_file, *vyrk_test::example_tree()));
}

TEST_F(ClientApi, UnknownClassSavesNothing) {
    vyrklite::serializer_class("vyrk::io::nobody_serializer");
    std::ostringstream out;
    EXPECT_FALSE(vyrklite::save(vyrk_node(), out));
    EXPECT_EQ(out.str(), "");
    const std::string file = vyrk_test::temp_dir() + "/never";
    EXPECT_FALSE(vyrklite::save(vyrk_node(), file));
    EXPECT_EQ(vyrk_test::read_file(file), "");
    // read_file() also gives "" for an empty file, so this separate check is what shows that none
    // was made.
    EXPECT_FALSE(std::ifstream(file).good()) << "no file is created";
    EXPECT_EQ(vyrklite::create_serializer(), nullptr);
    EXPECT_EQ(vyrklite::instance().create_serializer(), nullptr);
}

// The name as given is not registered; with "_serializer" added it is, as the next test shows for
// both forms.
TEST_F(ClientApi, CreateSerializerRetriesWithSuffix) {
    vyrklite::serializer_class("vyrk::io::compact");
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> s(vyrklite::create_serializer());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->magic_cookie(), "51191011");
}

TEST_F(ClientApi, ProvidesSerializerAsksTheRegistryOnly) {
    EXPECT_TRUE(vyrklite::instance().provides_serializer("vyrk::io::parens_serializer"));
    EXPECT_TRUE(vyrklite::instance().provides_serializer("vyrk::io::compact_serializer"));
    EXPECT_TRUE(vyrklite::instance().provides_serializer("compact"));
    EXPECT_TRUE(vyrklite::instance().provides_serializer("51191011"));
    EXPECT_FALSE(vyrklite::instance().provides_serializer("vyrk::io::compact")) << "no retry";
    EXPECT_FALSE(vyrklite::instance().provides_serializer("registered_by_nobody"));
}

TEST_F(ClientApi, InstalledInstanceReceivesTheCallsUntilRemoved) {
    // Taken before mine is installed, because afterwards instance() no longer leads to the
    // default.
    vyrklite::client_api<vyrk_node>& default_instance = vyrklite::instance();
    recording_api mine;
    vyrklite::instance(&mine);
    EXPECT_EQ(&vyrklite::instance(), &mine);

    std::ostringstream out;
    EXPECT_TRUE(vyrklite::save(vyrk_node("sent"), out));
    EXPECT_EQ(mine.saved, "sent");
    EXPECT_EQ(out.str(), "recorded");
    std::istringstream in("ignored");
    std::unique_ptr<vyrk_node> n(vyrklite::load_node(in));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->name(), "from recording_api");

    vyrklite::serializer_class("compact");
    // Each object holds its own class name, so the change reaches mine and leaves the default as
    // it was.
    EXPECT_EQ(mine.serializer_class(), "compact");
    EXPECT_EQ(default_instance.serializer_class(), "vyrk::io::funtxt_serializer");

    vyrklite::instance(nullptr);
    EXPECT_EQ(&vyrklite::instance(), &default_instance);
    EXPECT_EQ(vyrklite::serializer_class(), "vyrk::io::funtxt_serializer");
}

TEST_F(ClientApi, LoadOfUnknownFormatGivesNull) {
    // A header that names an unknown format and a path with no file both come back as null,
    // without an exception.
    std::istringstream in("#vyrk::io::serializer nobody\nx\n");
    EXPECT_EQ(vyrklite::load_node(in), nullptr);
    EXPECT_EQ(vyrklite::load_node(vyrk_test::temp_dir() + "/missing"), nullptr);
}

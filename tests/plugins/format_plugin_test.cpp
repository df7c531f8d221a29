// A format that comes as a plug-in, end to end: through the converter's -dl, and
// through the class loader's fallback when a document names the format.

#include <memory>
#include <sstream>
#include <string>

#include "exit_codes.hpp"
#include "plugin_test_support.hpp"
#include "support/known_list.hpp"
#include "support/process.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace {

typedef vyrk::fac::factory_mgr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> serializers;

const std::string plugin_dir = VYRK_TEST_FORMAT_PLUGIN_DIR;
const std::string plugin = plugin_dir + "/flat.dll";
const std::string flat_doc =
    "#vyrk::io::serializer flat\n#vyrk flat 1\nnode 0 r R\nprop a one\\stwo\nnode 1 kid K\n";

TEST(FormatPluginConverter, ListsConvertsIntoAndReadsTheFormat) {
    using vyrk_test::run_vyrkconvert;
    const auto listed = run_vyrkconvert({"-dl", plugin, "-K"});
    EXPECT_EQ(listed.exit_code, vyrkconvert::exit_success) << listed.err;
    if (vyrk_test::documented_formats_built()) {
        EXPECT_EQ(listed.out, vyrk_test::expected_known_list(false, {"flat"}) + "\n");
    }

    const std::string compact = "51191011\nf101r01Re101a0007one twof103kid01Kf0\nf0\n51190000\n";
    const auto to_flat = run_vyrkconvert({"-dl", plugin, "-f", "-", "-s", "flat"}, compact);
    EXPECT_EQ(to_flat.exit_code, vyrkconvert::exit_success) << to_flat.err;
    EXPECT_EQ(to_flat.out, "#vyrk flat 1\nnode 0 r R\nprop a one\\stwo\nnode 1 kid K\n");

    const auto back = run_vyrkconvert({"-dl", plugin, "-f", "-", "-s", "compact"}, to_flat.out);
    EXPECT_EQ(back.exit_code, vyrkconvert::exit_success) << back.err;
    EXPECT_EQ(back.out, compact);
}

// One process, in this order: documents that name the library by a path, or a copy
// in the current directory, load nothing; the format's name loads it from the path.
typedef plugtest::PluginTest FormatPluginTest;

TEST_F(FormatPluginTest, DocumentNamingAPluginFormatLoadsItOnlyAlongThePath) {
    ASSERT_FALSE(serializers::instance().provides("flat"));
    for (const std::string& line :
         {"#vyrk::io::serializer " + plugin, "#!/vyrk/io/serializer " + plugin}) {
        std::istringstream in(line + "\nnode 0 r R\n");
        EXPECT_EQ(vyrk::io::load_node(in), nullptr) << line;
    }
    const std::string cwd = vyrk_test::temp_dir();
    vyrk_test::write_file(cwd + "/flat.dll", vyrk_test::read_file(plugin));
    enter(cwd);
    {
        std::istringstream in(flat_doc);
        EXPECT_EQ(vyrk::io::load_node(in), nullptr);
    }
    EXPECT_FALSE(serializers::instance().provides("flat"));

    vyrk::plugin::path().add_path(plugin_dir);
    std::istringstream in(flat_doc);
    std::unique_ptr<vyrk::vyrk_node> tree(vyrk::io::load_node(in));
    ASSERT_TRUE(tree);
    EXPECT_TRUE(serializers::instance().provides("flat"));
    EXPECT_EQ(tree->name(), "r");
    EXPECT_EQ(tree->get("a", ""), "one two");
    ASSERT_EQ(tree->children().size(), 1u);
    EXPECT_EQ(tree->children()[0]->class_name(), "K");
}

} // namespace

#include <memory>
#include <sstream>
#include <string>

#include "plugin_test_support.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/vyrklite.hpp"

using namespace plugtest;

// A document's first line chooses a serializer by name; it must not be able to make
// the library load a file of the document's choosing.
TEST_F(PluginTest, CookieLineNamingALibraryByPathLoadsNothing) {
    const std::string file = built_plugin("plug_doc_abs");
    for (const std::string& line :
         {"#vyrk::io::serializer " + file, "#!/vyrk/io/serializer " + file, file}) {
        std::istringstream in(line + "\nrest of the document\n");
        EXPECT_EQ(vyrk::io::load_node(in), nullptr) << line;

        const std::string doc = vyrk_test::temp_dir() + "/doc.txt";
        vyrk_test::write_file(doc, line + "\n");
        EXPECT_EQ(vyrk::io::load_node(doc), nullptr) << line;
    }
    EXPECT_FALSE(registered("plug_doc_abs"));
}

TEST_F(PluginTest, CookieLineNamingALibraryInTheCurrentDirectoryLoadsNothing) {
    const std::string dir = vyrk_test::temp_dir();
    copy_plugin("plug_doc_cwd", dir);
    enter(dir);
    for (const char* line : {"#vyrk::io::serializer plug_doc_cwd.dll",
                             "#!/vyrk/io/serializer plug_doc_cwd", "plug_doc_cwd.dll"}) {
        std::istringstream in(std::string(line) + "\nrest\n");
        EXPECT_EQ(vyrk::io::load_node(in), nullptr) << line;
    }
    EXPECT_FALSE(registered("plug_doc_cwd"));
}

namespace {
class shared_probe_serializer : public vyrk::io::data_node_serializer<vyrk::vyrk_node> {
public:
    shared_probe_serializer() { magic_cookie("#shared-probe"); }
    bool serialize(const vyrk::vyrk_node& node, std::ostream& out) override {
        out << magic_cookie() << "\n" << node.name() << "\n";
        return true;
    }
};
} // namespace

// The program's own instances of the header templates and the library's compiled
// code meet in the same registries, both ways.
TEST(SharedRegistries, ProgramAndLibrarySeeTheSameSerializers) {
    typedef vyrk::fac::factory_mgr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> ser_registry;
    // Registered by the library's own start-up code, seen through our instance.
    EXPECT_TRUE(ser_registry::instance().provides("vyrk::io::compact_serializer"));
    EXPECT_TRUE(ser_registry::instance().provides("51191011"));

    // Registered through our instance, used by the library's compiled front end.
    vyrk::io::register_serializer_class<shared_probe_serializer>(
        "vyrk::io::shared_probe_serializer", "shared_probe");
    EXPECT_TRUE(vyrklite::instance().provides_serializer("shared_probe"));
    const std::string before = vyrklite::serializer_class();
    vyrklite::serializer_class("shared_probe");
    std::ostringstream out;
    EXPECT_TRUE(vyrklite::save(vyrk::vyrk_node("saved"), out));
    EXPECT_EQ(out.str(), "#shared-probe\nsaved\n");
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrklite::create_serializer());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->magic_cookie(), "#shared-probe");
    vyrklite::serializer_class(before);
}

// The formats of this build that are plug-ins (VYRK_PLUGIN_FORMATS): built from their
// folders unchanged, installed in the default plug-in directory, left out of the
// library, and found by the class loader by their names. Each test runs in a process
// of its own, as ctest runs them; what the library registered at the start is taken
// before any test runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <FlexLexer.h>

#include "exit_codes.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/classload.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/plugin.hpp"
#include "vyrk/trace.hpp"
#include "vyrk_built_formats.hpp"

namespace {

typedef vyrk::io::data_node_serializer<vyrk::vyrk_node> serializer;
typedef vyrk::fac::factory_mgr<serializer> serializers;
typedef vyrk::fac::factory_mgr<FlexLexer> scanners;

const std::vector<std::string> plugin_formats = {VYRK_PLUGIN_FORMAT_NAMES};

std::string class_name(const std::string& fmt) { return "vyrk::io::" + fmt + "_serializer"; }
std::string scanner_name(const std::string& fmt) { return fmt + "_data_nodeFlexLexer"; }

// For each plug-in format, whether the library had registered its handler (by alias or
// class name) or its scanner before any test ran.
const std::map<std::string, bool> registered_at_start = [] {
    std::map<std::string, bool> seen;
    for (const std::string& fmt : plugin_formats)
        seen[fmt] = serializers::instance().provides(fmt) ||
                    serializers::instance().provides(class_name(fmt)) ||
                    scanners::instance().provides(scanner_name(fmt));
    return seen;
}();

class PluginFormat : public ::testing::TestWithParam<std::string> {
protected:
    // The format's handler, through the class loader (which loads the plug-in when the
    // registry does not have it yet).
    static std::unique_ptr<serializer> handler() {
        return std::unique_ptr<serializer>(vyrk::cl::classload<serializer>(GetParam()));
    }
};

TEST_P(PluginFormat, IsInstalledInTheDefaultDirectoryAndNotInTheLibrary) {
    const std::string fmt = GetParam();
    const std::string installed = std::string(VYRK_TEST_DEFAULT_PLUGIN_DIR) + "/" + fmt + ".dll";
    ASSERT_TRUE(vyrk::plugin::path_finder::is_accessible(installed))
        << installed << " is missing: install the build (cmake --install) before these tests";
    EXPECT_FALSE(registered_at_start.at(fmt));
    EXPECT_EQ(std::count(vyrk_test::built_formats().begin(), vyrk_test::built_formats().end(), fmt),
              0);
}

TEST_P(PluginFormat, ClassLoaderLoadsItByItsNameWithItsScanner) {
    const std::string fmt = GetParam();
    std::ostringstream trace;
    std::ostream& before = vyrk::trace_stream();
    vyrk::trace_stream(trace);
    std::unique_ptr<serializer> s;
    {
        vyrk::trace_mask_changer on(vyrk::TRACE_FACTORY_PLUGINS);
        s = handler();
    }
    vyrk::trace_stream(before);
    ASSERT_TRUE(s) << trace.str();
    for (const std::string& line :
         {"Factory does not provide '" + fmt + "'. Trying to find plugin...\n",
          "Opened DLL [" VYRK_TEST_DEFAULT_PLUGIN_DIR "/" + fmt +
              ".dll]. Factory provides key? == 1\n"})
        EXPECT_NE(trace.str().find(line), std::string::npos) << line << "\nnot in:\n"
                                                             << trace.str();
    EXPECT_TRUE(serializers::instance().provides(class_name(fmt)));
    EXPECT_TRUE(serializers::instance().provides(s->magic_cookie()));
    EXPECT_TRUE(scanners::instance().provides(scanner_name(fmt)));
}

// Written through the plug-in's writer and read back through the loader, which knows
// the format by its cookie once the plug-in is loaded; a second write gives the same text.
TEST_P(PluginFormat, RoundTripsThroughTheLoader) {
    const std::unique_ptr<serializer> s = handler();
    ASSERT_TRUE(s);
    const std::string cookie = s->magic_cookie();
    std::mt19937 rng(17);
    const vyrk_test::random_tree_options options = vyrk_test::portable_tree_options();
    for (int round = 0; round < 20; ++round) {
        const vyrk_test::node_ptr tree =
            round == 0 ? vyrk_test::example_tree() : vyrk_test::random_tree(rng, options);
        std::ostringstream out;
        ASSERT_TRUE(s->serialize(*tree, out));
        const std::string text = out.str();
        ASSERT_EQ(text.compare(0, cookie.size(), cookie), 0) << text;
        std::istringstream in(text);
        const vyrk_test::node_ptr back(vyrk::io::load_node(in));
        ASSERT_TRUE(back) << text;
        EXPECT_TRUE(vyrk_test::same_tree(*tree, *back)) << text;
        std::ostringstream again;
        ASSERT_TRUE(s->serialize(*back, again));
        EXPECT_EQ(again.str(), text);
    }
}

// The library's read driver sees the plug-in's scanner as one of its own: a read with
// a report gets the driver's diagnostics.
TEST_P(PluginFormat, ReadsWithAReport) {
    const std::unique_ptr<serializer> s = handler();
    ASSERT_TRUE(s);
    std::istringstream in(s->magic_cookie() + "\n");
    vyrk::io::read_report report;
    const vyrk_test::node_ptr tree(vyrk::io::load_node(in, report));
    EXPECT_FALSE(tree);
    ASSERT_EQ(report.diagnostics().size(), 1u);
    EXPECT_EQ(report.diagnostics()[0].text, "no node in the input");
}

// The converter: the format is not among the known ones until it is loaded, -s finds
// it by its name, and a document in it is known by its cookie once -dl loads it.
TEST_P(PluginFormat, ConverterFindsItByName) {
    if (vyrk_test::vyrkconvert_path().empty()) GTEST_SKIP() << "built without vyrkconvert";
    using vyrk_test::run_vyrkconvert;
    const std::string fmt = GetParam();
    const auto known = run_vyrkconvert({"-K"});
    EXPECT_EQ(known.exit_code, vyrkconvert::exit_success) << known.err;
    EXPECT_EQ(known.out.find(" " + fmt + " "), std::string::npos) << known.out;
    const auto loaded = run_vyrkconvert({"-dl", fmt, "-K"});
    EXPECT_NE((" " + loaded.out).find(" " + fmt + " "), std::string::npos) << loaded.out;

    // A document in a format of the library, into the plug-in's format and back.
    const std::string other = vyrk_test::built_formats().front();
    const std::unique_ptr<serializer> source(vyrk::cl::classload<serializer>(other));
    ASSERT_TRUE(source);
    std::ostringstream doc;
    ASSERT_TRUE(source->serialize(*vyrk_test::example_tree(), doc));

    const auto into = run_vyrkconvert({"-f", "-", "-s", fmt}, doc.str());
    ASSERT_EQ(into.exit_code, vyrkconvert::exit_success) << into.err;
    const std::unique_ptr<serializer> s = handler();
    ASSERT_TRUE(s);
    EXPECT_EQ(into.out.compare(0, s->magic_cookie().size(), s->magic_cookie()), 0) << into.out;

    const auto unknown = run_vyrkconvert({"-f", "-", "-s", other}, into.out);
    EXPECT_EQ(unknown.exit_code, vyrkconvert::exit_not_loaded) << unknown.err;
    EXPECT_NE(unknown.err.find("its first line names no known format"), std::string::npos)
        << unknown.err;
    const auto back = run_vyrkconvert({"-dl", fmt, "-f", "-", "-s", other}, into.out);
    EXPECT_EQ(back.exit_code, vyrkconvert::exit_success) << back.err;
    EXPECT_EQ(back.out, doc.str());
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginFormat, ::testing::ValuesIn(plugin_formats),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

} // namespace

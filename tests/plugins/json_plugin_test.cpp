// The json format plug-in as users meet it: found by its plain name along the plug-in
// path when a serializer "json" is asked for, and through the converter.
#ifdef VYRK_JSON_PLUGIN_FILE

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_test_support.hpp"
#include "support/known_list.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace {

typedef vyrk::fac::factory_mgr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> serializers;

const std::string json_dll = VYRK_JSON_PLUGIN_FILE;
// Keeps what precedes the last slash: "/a/b/json.dll" gives "/a/b", the directory the path search
// needs to find the module by its plain name.
const std::string json_dir = json_dll.substr(0, json_dll.rfind('/'));
// Matches the json serializer's output byte for byte, so it serves both as input and as expected
// result. Its first line is a lone "{", which is the cookie.
const std::string pretty = "{\n  \"name\": \"r\",\n  \"class\": \"R\",\n  \"properties\": {\n"
                           "    \"a\": \"one two\"\n  }\n}\n";

typedef plugtest::PluginTest JsonPluginTest;

// The order matters: the first load has to fail while no json class is registered. The registry
// belongs to the whole process, so the opening assertion stops the test if something loaded the
// plug-in earlier.
TEST_F(JsonPluginTest, AskingForJsonLoadsThePluginFromThePath) {
    ASSERT_FALSE(serializers::instance().provides("json"));
    {
        std::istringstream in(pretty); // its cookie names nothing yet
        EXPECT_EQ(vyrk::io::load_node(in), nullptr);
    }
    vyrk::plugin::path().add_path(json_dir);
    // Asking by name is what brings the plug-in in; the same document that failed above is
    // recognised below because this call left the class registered.
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
        vyrk::io::create_serializer("json"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->magic_cookie(), "{");
    std::istringstream in(pretty);
    std::unique_ptr<vyrk::vyrk_node> tree(vyrk::io::load_node(in));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->get("a", ""), "one two");
    std::ostringstream out;
    ASSERT_TRUE(s->serialize(*tree, out));
    EXPECT_EQ(out.str(), pretty);
}

TEST(JsonPluginConverter, ListsConvertsIntoAndReadsJson) {
    using vyrk_test::run_vyrkconvert;
    if (vyrk_test::vyrkconvert_path().empty()) GTEST_SKIP() << "no converter in this build";
    const auto listed = run_vyrkconvert({"-dl", json_dll, "-K"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    if (vyrk_test::documented_formats_built()) {
        EXPECT_EQ(listed.out,
                  vyrk_test::expected_known_list(false, {"json", "json_bytes", "json_compact",
                                                         "json_compact_bytes", "json_keyed",
                                                         "json_keyed_bytes", "{"}) +
                      "\n");
    }

    const std::string compact = "51191011\nf101r01Re101a0007one twof0\n51190000\n";
    const auto to_json = run_vyrkconvert({"-dl", json_dll, "-f", "-", "-s", "json"}, compact);
    EXPECT_EQ(to_json.exit_code, 0) << to_json.err;
    EXPECT_EQ(to_json.out, pretty);
    // Once loaded, the plug-in's cookie "{" recognises a pretty document.
    const auto back = run_vyrkconvert({"-dl", json_dll, "-f", "-", "-s", "compact"}, pretty);
    EXPECT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(back.out, compact);

    const auto one_line =
        run_vyrkconvert({"-dl", json_dll, "-f", "-", "-s", "json_compact"}, pretty);
    EXPECT_EQ(one_line.out,
              "{\"name\":\"r\",\"class\":\"R\",\"properties\":{\"a\":\"one two\"}}\n");
    const auto forced =
        run_vyrkconvert({"-dl", json_dll, "-S", "json", "-f", "-", "-s", "compact"}, one_line.out);
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(forced.out, compact);
    // The one-line form is recognised too, on standard input and from a file.
    const auto recognised =
        run_vyrkconvert({"-dl", json_dll, "-f", "-", "-s", "compact"}, one_line.out);
    EXPECT_EQ(recognised.exit_code, 0) << recognised.err;
    EXPECT_EQ(recognised.out, compact);
    const std::string file = vyrk_test::temp_dir() + "/one_line.json";
    {
        std::ofstream out(file, std::ios::binary);
        out << one_line.out;
    }
    const auto from_file = run_vyrkconvert({"-dl", json_dll, "-f", file, "-s", "compact"});
    EXPECT_EQ(from_file.exit_code, 0) << from_file.err;
    EXPECT_EQ(from_file.out, compact);
    // Without the plug-in the reason line says what it looks like.
    const auto unloaded = run_vyrkconvert({"-f", file, "-s", "compact"});
    EXPECT_EQ(unloaded.exit_code, 4);
    EXPECT_NE(unloaded.err.find("(it looks like JSON; the json plug-in is not loaded)"),
              std::string::npos)
        << unloaded.err;

    const auto bad = run_vyrkconvert({"-dl", json_dll, "-f", "-", "-s", "compact"},
                                     "{\n  \"name\": \"r\",\n  \"name\": \"s\"\n}\n");
    EXPECT_EQ(bad.exit_code, 9);
    EXPECT_NE(bad.err.find("Exception caught: json: line 3, column 3: a member appears twice in "
                           "one node\n"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.out, "");
}

// A damaged document gives the located error line, "FILE:LINE:COL: error:", on every
// road: exit 9 by default, and 4 with --strict (no tree loaded), as the other formats
// do. A lone CR ends no line, with or without -S json.
TEST(JsonPluginConverter, DamagedJsonGivesTheLocatedErrorLine) {
    using vyrk_test::run_vyrkconvert;
    if (vyrk_test::vyrkconvert_path().empty()) GTEST_SKIP() << "no converter in this build";
    const std::string file = vyrk_test::temp_dir() + "/damaged.json";
    struct row {
        std::string text;
        std::string line, column;
    };
    const row rows[] = {
        {"{\n  \"name\": \"r\",\n  \"name\": \"s\"\n}\n", "3", "3"},
        {"{\r\n  \"name\": \"r\",\r\n  \"name\": \"s\"\r\n}\r\n", "3", "3"},
        {"{\r  \"name\": \"r\",\r  \"name\": \"s\"\r}\r", "1", "20"},
        {"{\"name\":\"r\",\"name\":\"s\"}\n", "1", "13"}, // one line, as jq -c writes
    };
    for (const row& r : rows) {
        {
            std::ofstream out(file, std::ios::binary);
            out << r.text;
        }
        for (const bool forced : {false, true}) {
            for (const bool strict : {false, true}) {
                std::vector<std::string> args = {"-dl", json_dll, "-f", file, "-s", "compact"};
                if (forced) args.insert(args.end(), {"-S", "json"});
                if (strict) args.push_back("--strict");
                const auto run = run_vyrkconvert(args);
                SCOPED_TRACE(r.line + ":" + r.column + (forced ? " -S json" : "") +
                             (strict ? " --strict" : ""));
                EXPECT_EQ(run.exit_code, strict ? 4 : 9);
                EXPECT_EQ(run.out, "");
                // Without --strict the message itself is the reader's, with its place.
                const std::string line =
                    file + ":" + r.line + ":" + r.column + ": error: " +
                    (strict ? "" : "json: line " + r.line + ", column " + r.column + ": ");
                EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
                EXPECT_NE(run.err.find("a member appears twice in one node\n"), std::string::npos)
                    << run.err;
            }
        }
    }
}

// A configuration saved as json is read back by the next runs: the load finds the
// plug-in for the "{" document by name, as the save did, whether the class is chosen
// before the first config() call or after it.
TEST(JsonPluginConfig, ConfigurationSavedAsJsonIsReadBack) {
    const std::string child = std::string(VYRK_BINARY_DIR) + "/tests/helpers/vyrklite_child";
    const std::string home = vyrk_test::temp_dir();
    const std::string dir = "plugin-dir=" + json_dir;
    auto run = [&](std::vector<std::string> steps) {
        steps.insert(steps.begin(), {child, dir});
        return vyrk_test::run_process(steps, "", {{"HOME", home}});
    };
    vyrk_test::process_result r = run({"class=json", "set=colour=blue"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream saved(home + "/.vyrklite-1.1.conf", std::ios::binary);
    std::string first;
    std::getline(saved, first);
    EXPECT_EQ(first, "{");

    r = run({"class=json", "get=colour", "set=n=2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "colour=blue\n");
    EXPECT_EQ(r.err, "");
    r = run({"get=colour", "class=json", "get=n"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "colour=blue\nn=2\n");
    EXPECT_EQ(r.err, "");
}

// Bytes that are not UTF-8: refused by default (exit 5, nothing written), carried
// by the _bytes forms on the command line and read back with -S json_bytes.
TEST(JsonPluginConverter, BytesFormsCarryLatin1OnTheCommandLine) {
    using vyrk_test::run_vyrkconvert;
    if (vyrk_test::vyrkconvert_path().empty()) GTEST_SKIP() << "no converter in this build";
    const std::string compact = "51191011\nf104user01Ue104name0004Jos\xe9"
                                "f0\n51190000\n";
    const auto refused = run_vyrkconvert({"-dl", json_dll, "-f", "-", "-s", "json"}, compact);
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_EQ(refused.out, "");
    for (const std::string form : {"json_bytes", "json_compact_bytes", "json_keyed_bytes"}) {
        const auto carried = run_vyrkconvert({"-dl", json_dll, "-f", "-", "-s", form}, compact);
        EXPECT_EQ(carried.exit_code, 0) << carried.err;
        EXPECT_NE(carried.out.find("\"Jos\\udce9\""), std::string::npos) << carried.out;
        const auto back = run_vyrkconvert(
            {"-dl", json_dll, "-S", "json_bytes", "-f", "-", "-s", "compact"}, carried.out);
        EXPECT_EQ(back.exit_code, 0) << back.err;
        EXPECT_EQ(back.out, compact) << form;
        // Detected as json, the escape is refused with the option's name.
        const auto plain =
            run_vyrkconvert({"-dl", json_dll, "-f", "-", "-s", "compact"}, carried.out);
        EXPECT_EQ(plain.exit_code, 9);
        EXPECT_NE(plain.err.find("the json_bytes forms read it (-S json_bytes)"), std::string::npos)
            << plain.err;
    }
}

// What jq users do, end to end: both views piped into jq, jq's answers, and jq's
// output (pretty or -c, edited or not) read back by the converter.
TEST(JsonPluginConverter, JqReadsBothViewsAndItsOutputReadsBack) {
    using vyrk_test::run_vyrkconvert;
    if (vyrk_test::vyrkconvert_path().empty()) GTEST_SKIP() << "no converter in this build";
    if (vyrk_test::run_process({"/bin/sh", "-c", "command -v jq"}).exit_code != 0)
        GTEST_SKIP() << "jq is not installed (scripts/install-deps.sh installs it)";
    vyrk::vyrk_node tree("game", "Save");
    tree.set("level", "27");
    tree.set("name", "Ana");
    tree.set("speed", "1.5");
    tree.children().push_back(new vyrk::vyrk_node("window", "UI"));
    tree.children().back()->set("width", "1024");
    for (const char* hp : {"12", "5"}) {
        tree.children().push_back(new vyrk::vyrk_node("unit", "Unit"));
        tree.children().back()->set("hp", hp);
    }
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> writer(
        vyrk::io::create_serializer("compact"));
    ASSERT_TRUE(writer);
    std::ostringstream written;
    ASSERT_TRUE(writer->serialize(tree, written));
    const std::string compact = written.str();
    const std::string dir = vyrk_test::temp_dir();
    const std::string save = dir + "/jq_save.compact";
    {
        std::ofstream out(save, std::ios::binary);
        out << compact;
    }
    const std::string conv = vyrk_test::vyrkconvert_path() + " -dl " + json_dll;
    auto sh = [](const std::string& line) {
        return vyrk_test::run_process({"/bin/bash", "-c", "set -eo pipefail; " + line});
    };
    struct row {
        std::string view, filter, answer;
    };
    const row rows[] = {
        {"json", ".properties.level + 1", "28"},
        {"json", ".properties.speed * 2", "3"},
        {"json", ".children[] | select(.name == \"window\") | .properties.width", "1024"},
        {"json", "[.children[] | select(.name == \"unit\") | .properties.hp] | add", "17"},
        {"json_keyed", ".window.width", "1024"},
        {"json_keyed", ".level + 1", "28"},
        {"json_keyed", "[.unit[].hp] | add", "17"},
        {"json_keyed", ".\"@class\"", "\"Save\""},
    };
    for (const row& r : rows) {
        const auto run = sh(conv + " -f " + save + " -s " + r.view + " | jq -c '" + r.filter + "'");
        EXPECT_EQ(run.exit_code, 0) << r.filter << "\n" << run.err;
        EXPECT_EQ(run.out, r.answer + "\n") << r.view << ": " << r.filter;
    }
    // jq's output, untouched, reads back as the same tree, pretty or on one line, from
    // standard input and from a file.
    for (const std::string view : {"json", "json_compact", "json_keyed"}) {
        for (const std::string flag : {"", "-c"}) {
            const std::string jq_file = dir + "/jq_out.json";
            const auto piped = sh(conv + " -f " + save + " -s " + view + " | jq " + flag + " . | " +
                                  conv + " -f - -s compact");
            EXPECT_EQ(piped.exit_code, 0) << view << " " << flag << "\n" << piped.err;
            EXPECT_EQ(piped.out, compact) << view << " " << flag;
            const auto from_file =
                sh(conv + " -f " + save + " -s " + view + " | jq " + flag + " . > " + jq_file +
                   "; " + conv + " -f " + jq_file + " -s compact");
            EXPECT_EQ(from_file.exit_code, 0) << view << " " << flag << "\n" << from_file.err;
            EXPECT_EQ(from_file.out, compact) << view << " " << flag;
        }
    }
    // Edited by jq: numbers come back as the text jq wrote.
    const auto edited = sh(conv + " -f " + save +
                           " -s json_keyed | jq -c '.window.width = 1280 | "
                           ".speed = 2.25' | " +
                           conv +
                           " -f - -s json_keyed | jq -c "
                           "'[.window.width, .speed]'");
    EXPECT_EQ(edited.exit_code, 0) << edited.err;
    EXPECT_EQ(edited.out, "[1280,2.25]\n");
}

} // namespace

#endif

// vyrkconvert --get / --set / --unset / -i, through the real converter.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "edit_commands.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/load.hpp"

namespace {

const std::string conf = "#SerialTree 1\n"
                         "# my settings\n"
                         "app class=vyrk::vyrk_node\n"
                         "{\n"
                         "\ttheme dark\n"
                         "\twindow class=ui::window\n"
                         "\t{\n"
                         "\t\t// shown in the title bar\n"
                         "\t\ttitle main\n"
                         "\t}\n"
                         "\tunits class=vyrk::vyrk_node\n"
                         "\t{\n"
                         "\t\tunit class=u\n"
                         "\t\t{\n"
                         "\t\t\thp 1\n"
                         "\t\t}\n"
                         "\t\tunit class=u\n"
                         "\t\t{\n"
                         "\t\t\thp 2\n"
                         "\t\t}\n"
                         "\t}\n"
                         "}\n";

std::string with(const std::string& dir, const std::string& text) {
    const std::string path = dir + "/app.conf";
    vyrk_test::write_file(path, text);
    return path;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(CliEdit, GetPrintsTheValueOrExitsTen) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string path = with(dir, conf);
    struct get_case {
        std::string path;
        int exit_code;
        std::string out;
    };
    const std::vector<get_case> cases = {
        {"@theme", 0, "dark\n"},      {"window@title", 0, "main\n"},
        {"units/unit@hp", 0, "1\n"},  {"units/unit[1]@hp", 0, "2\n"},
        {"units/unit[2]@hp", 10, ""}, {"window@width", 10, ""},
        {"nowhere/else@x", 10, ""},   {"window", 11, ""}, // no property named
        {"window//x@y", 11, ""},                          // an empty name
        {"units/unit[x]@hp", 11, ""}, {"@", 11, ""},
    };
    for (const get_case& c : cases) {
        const vyrk_test::process_result r =
            vyrk_test::run_vyrkconvert({"-f", path, "--get", c.path});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.path << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.path;
        if (c.exit_code != 0) {
            EXPECT_FALSE(r.err.empty()) << c.path;
        }
    }
    EXPECT_EQ(vyrk_test::read_file(path), conf) << "--get never writes";
}

TEST(CliEdit, SetAndUnsetInPlaceTouchOnlyTheirLines) {
    struct edit_case {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::vector<edit_case> cases = {
        {{"--set", "window@title=new title"},
         replaced(conf, "\t\ttitle main\n", "\t\ttitle new title\n")},
        // repeated --set: every one of them, in order (the later wins)
        {{"--set", "@theme=light", "--set", "units/unit[1]@hp=5", "--set", "@theme=blue"},
         replaced(replaced(conf, "\ttheme dark\n", "\ttheme blue\n"), "\t\t\thp 2\n",
                  "\t\t\thp 5\n")},
        {{"--unset", "@theme"}, replaced(conf, "\ttheme dark\n", "")},
        {{"--unset", "units/unit[0]"},
         replaced(conf, "\t\tunit class=u\n\t\t{\n\t\t\thp 1\n\t\t}\n", "")},
        // missing nodes are made, of class vyrk::vyrk_node
        {{"--set", "sound/volume@level=7"},
         replaced(conf, "\t}\n}\n",
                  "\t}\n\tsound class=vyrk::vyrk_node\n\t{\n\t\tvolume class=vyrk::vyrk_node\n"
                  "\t\t{\n\t\t\tlevel 7\n\t\t}\n\t}\n}\n")},
        // unsetting what is not there changes nothing
        {{"--unset", "window@nothing"}, conf},
    };
    for (const edit_case& c : cases) {
        const std::string dir = vyrk_test::temp_dir();
        const std::string path = with(dir, conf);
        std::vector<std::string> args = {"-f", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("-i");
        const vyrk_test::process_result r = vyrk_test::run_vyrkconvert(args);
        EXPECT_EQ(r.exit_code, 0) << c.args[1] << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(vyrk_test::read_file(path), c.expected) << c.args[1];
    }
}

TEST(CliEdit, WithoutInPlaceTheEditedDocumentGoesToTheOutput) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string path = with(dir, conf);
    const std::string expected = replaced(conf, "\ttheme dark\n", "\ttheme light\n");
    vyrk_test::process_result r = vyrk_test::run_vyrkconvert({"-f", path, "--set", "@theme=light"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    r = vyrk_test::run_vyrkconvert({"-f", path, "--set", "@theme=light", "-o", dir + "/out.conf"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(vyrk_test::read_file(dir + "/out.conf"), expected);
    // Standard input works too; another format with -s is that format's writer.
    r = vyrk_test::run_vyrkconvert({"-f", "-", "--set", "@theme=light"}, conf);
    EXPECT_EQ(r.out, expected);
    r = vyrk_test::run_vyrkconvert({"-f", "-", "--set", "@theme=light", "-s", "wesnoth"}, conf);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("#vyrk::io::wesnoth_serializer\n", 0), 0u) << r.out;
    EXPECT_EQ(vyrk_test::read_file(path), conf);
    // -i on standard input is refused.
    r = vyrk_test::run_vyrkconvert({"-f", "-", "--set", "@theme=light", "-i"}, conf);
    EXPECT_EQ(r.exit_code, 11);
}

// Values and names with every awkward byte: they are stored as given, escaped by the
// format's writer, and read back by --get.
TEST(CliEdit, HostilePathsAndValuesRoundTrip) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"@key", "a value with spaces, \"quotes\", {braces} and \\ backslashes"},
        {"@key", "=starts with an equals sign=and has more"},
        {"@key", "--get"},
        {"@key", ""},
        {"@key", "class=looks like a node line"},
        {"window@title", "} { # ; /* not a comment"},
        {"@key", "two\nlines, continued"},
    };
    for (const auto& c : cases) {
        const std::string dir = vyrk_test::temp_dir();
        const std::string path = with(dir, conf);
        vyrk_test::process_result r =
            vyrk_test::run_vyrkconvert({"-f", path, "--set", c.first + "=" + c.second, "-i"});
        ASSERT_EQ(r.exit_code, 0) << c.first << "\n" << r.err;
        std::unique_ptr<vyrk::vyrk_node> back(vyrk::io::load_node(path));
        ASSERT_TRUE(back) << vyrk_test::read_file(path);
        r = vyrk_test::run_vyrkconvert({"-f", path, "--get", c.first});
        EXPECT_EQ(r.exit_code, 0) << c.first << "\n" << r.err;
        EXPECT_EQ(r.out, c.second + "\n") << c.first;
        // The rest of the file is still there, comments and all.
        EXPECT_NE(vyrk_test::read_file(path).find("\t\t// shown in the title bar\n"),
                  std::string::npos);
    }
    // Names and keys the file's format cannot hold (funtxt's names and keys are words):
    // the writer refuses them, the converter says why and the file stays as it was.
    for (const std::string& p : {std::string("odd\\/name/x@k"), std::string("n\\[1\\]@k"),
                                 std::string("n@k\\@at"), std::string("-f/--set@-i")}) {
        const std::string dir = vyrk_test::temp_dir();
        const std::string path = with(dir, conf);
        const vyrk_test::process_result r =
            vyrk_test::run_vyrkconvert({"-f", path, "--set", p + "=v", "-i"});
        EXPECT_EQ(r.exit_code, 5) << p;
        EXPECT_NE(r.err.find("refusing to write"), std::string::npos) << r.err;
        EXPECT_EQ(vyrk_test::read_file(path), conf) << p;
    }
}

TEST(CliEdit, ADamagedFileIsRefusedAndLeftAlone) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string damaged = conf + "}\n"; // a closing brace too many
    const std::string path = with(dir, damaged);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--set", "@theme=x", "-i"},
          std::vector<std::string>{"--get", "@theme"}}) {
        std::vector<std::string> all = {"-f", path};
        all.insert(all.end(), args.begin(), args.end());
        const vyrk_test::process_result r = vyrk_test::run_vyrkconvert(all);
        EXPECT_EQ(r.exit_code, 4) << args[0];
        EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    }
    EXPECT_EQ(vyrk_test::read_file(path), damaged);
}

TEST(CliEdit, PathSyntax) {
    struct path_case {
        std::string text;
        bool ok;
        std::vector<std::pair<std::string, std::size_t>> steps;
        bool has_key;
        std::string key;
    };
    const std::vector<path_case> cases = {
        {"window/title@text", true, {{"window", 0}, {"title", 0}}, true, "text"},
        {"units/unit[3]@hp", true, {{"units", 0}, {"unit", 3}}, true, "hp"},
        {"@theme", true, {}, true, "theme"},
        {"a\\/b\\[c\\@d\\\\", true, {{"a/b[c@d\\", 0}}, false, ""},
        {"a[0]/b[12]", true, {{"a", 0}, {"b", 12}}, false, ""},
        {"", false, {}, false, ""},
        {"a/", false, {}, false, ""},
        {"/a", false, {}, false, ""},
        {"a[]", false, {}, false, ""},
        {"a[1]x", false, {}, false, ""},
        {"a[-1]", false, {}, false, ""},
        {"a\\", false, {}, false, ""},
        {"a@", false, {}, false, ""},
        {"a/@k", false, {}, false, ""},
    };
    for (const path_case& c : cases) {
        vyrkconvert::edit_path p;
        std::string error;
        ASSERT_EQ(vyrkconvert::parse_edit_path(c.text, p, error), c.ok) << c.text << " " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_EQ(p.steps.size(), c.steps.size()) << c.text;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(p.steps[i].name, c.steps[i].first) << c.text;
            EXPECT_EQ(p.steps[i].index, c.steps[i].second) << c.text;
        }
        EXPECT_EQ(p.has_key, c.has_key) << c.text;
        EXPECT_EQ(p.key, c.key) << c.text;
    }
}

} // namespace

// The event road and the tree road of the converter give the same bytes on standard
// output, standard error and in the output file, and the same exit status, for every
// kind of input: the corpora, the examples, random trees by every writer, damaged
// documents and documents that only the tree road can convert.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "stream_road.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/io/load.hpp"

using vyrk_test::process_result;

namespace {

typedef vyrk::io::data_node_serializer<vyrk::vyrk_node> serializer;

struct document {
    std::string name;
    std::string text;
};

std::vector<std::string> files_under(const std::string& dir) {
    std::vector<std::string> found;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return found;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            for (const std::string& f : files_under(path)) found.push_back(f);
        } else if (S_ISREG(st.st_mode)) {
            found.push_back(path);
        }
    }
    ::closedir(d);
    std::sort(found.begin(), found.end());
    return found;
}

// The fuzz corpora, their regressions and the examples.
std::vector<document> corpus_documents() {
    std::vector<document> docs;
    for (const char* dir : {"/fuzz/corpus", "/fuzz/regressions", "/examples"}) {
        for (const std::string& path : files_under(std::string(VYRK_SOURCE_DIR) + dir)) {
            if (path.find("/parse_args/") != std::string::npos) continue; // argument lists
            if (path.find("/examples/consumer/") != std::string::npos ||
                path.find("/examples/plugin/") != std::string::npos)
                continue; // source code
            docs.push_back(
                {path.substr(std::string(VYRK_SOURCE_DIR).size()), vyrk_test::read_file(path)});
        }
    }
    return docs;
}

std::string written(const std::string& format, const vyrk::vyrk_node& tree) {
    const std::unique_ptr<serializer> s(vyrk::io::create_serializer(format));
    std::ostringstream out;
    std::ostringstream err;
    std::streambuf* const old = std::cerr.rdbuf(err.rdbuf());
    const bool ok = s->serialize(tree, out);
    std::cerr.rdbuf(old);
    return ok ? out.str() : std::string();
}

// Random trees by every writer, each also damaged: cut, a byte changed, its node given
// twice; and documents that the event road must hand to the tree road.
std::vector<document> made_documents() {
    std::vector<document> docs;
    std::mt19937 rng(3030);
    vyrk_test::random_tree_options wild = vyrk_test::portable_tree_options();
    const std::string bytes = std::string("ab<>&\"'=()[]#;\\\n\t \x01\xff]]>", 23);
    wild.value = [&bytes](std::mt19937& r) { return vyrk_test::random_string(r, bytes, 0, 10); };
    wild.name = [&bytes](std::mt19937& r) {
        return "n" + vyrk_test::random_string(r, "ab_(" + bytes.substr(0, 4), 0, 4);
    };
    for (const std::string& format : vyrk_test::built_formats()) {
        for (int i = 0; i < 4; ++i) {
            const vyrk_test::node_ptr tree =
                vyrk_test::random_tree(rng, i % 2 ? wild : vyrk_test::portable_tree_options());
            const std::string text = written(format, *tree);
            if (text.empty()) continue;
            const std::string name = format + " tree " + std::to_string(i);
            docs.push_back({name, text});
            if (i >= 2) continue;
            docs.push_back({name + " cut", text.substr(0, text.size() * 2 / 3)});
            std::string changed = text;
            changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x25);
            docs.push_back({name + " changed", changed});
            docs.push_back({name + " twice", text + text.substr(text.find('\n') + 1)});
        }
    }
    // A property after a child.
    docs.push_back({"funtxt late property",
                    "#SerialTree 1\nroot class=R\n{\n\ta 1\n\tkid class=K\n\t{\n\t}\n\tb 2\n}\n"});
    docs.push_back({"wesnoth late property", "#vyrk::io::wesnoth_serializer\n[root=R]\n\ta=1\n"
                                             "\t[kid=K]\n\t[/kid]\n\tb=2\n[/root]\n"});
    // simplexml hands the text over when the element closes.
    docs.push_back({"simplexml text and children",
                    "<!DOCTYPE vyrk::simplexml>\n<root vyrk_class=\"R\"><![CDATA[text]]>\n"
                    "\t<kid vyrk_class=\"K\" />\n</root>\n"});
    // A node that parens cannot write, after one it can.
    docs.push_back({"compact late unwritable",
                    "51191011\nf104root01Rf103kid01Kf0\nf103a(b01Kf0\nf0\n51190000\n"});
    docs.push_back({"compact long value", "51191011\nf104root01Re101k0003abcf0\n51190000\n"});
    docs.push_back({"empty", ""});
    docs.push_back({"no format", "hello\nworld\n"});
    std::string deep = "51191011\n";
    for (std::size_t i = 0; i <= vyrk::io::max_node_depth; ++i) deep += "f101n01C";
    docs.push_back({"compact too deep", deep});
    return docs;
}

const char* const modes[] = {"", "--warnings", "--strict"};

struct pair_of_runs {
    std::string what;
    vyrk_test::converter_run stream, tree;
    std::string stream_dir, tree_dir; // where each wrote its output file ("" for stdout)
};

// Both roads of one conversion; `from_stdin` feeds the document on standard input,
// otherwise it is a file; the output goes to a file in `to_file` runs.
pair_of_runs both_roads(const std::string& input_path, const document& doc,
                        const std::string& format, bool from_stdin, bool to_file,
                        const char* mode) {
    pair_of_runs p;
    p.what = doc.name + " > " + format + (from_stdin ? " stdin" : " file") +
             (to_file ? " to file " : " to stdout ") + mode;
    std::vector<std::string> args = {"-s", format, "-f", from_stdin ? "-" : input_path};
    if (*mode) args.push_back(mode);
    if (to_file) {
        args.push_back("-o");
        args.push_back("out");
    }
    p.stream.args = args;
    args.push_back("--tree");
    p.tree.args = args;
    for (vyrk_test::converter_run* r : {&p.stream, &p.tree}) {
        if (from_stdin) r->options.input = doc.text;
        r->options.timeout_s = 60;
    }
    if (to_file) {
        p.stream_dir = vyrk_test::temp_dir();
        p.tree_dir = vyrk_test::temp_dir();
        p.stream.options.working_dir = p.stream_dir;
        p.tree.options.working_dir = p.tree_dir;
    }
    return p;
}

void expect_same(const std::vector<document>& docs, const std::string& dir) {
    std::vector<pair_of_runs> pairs;
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const std::string path = dir + "/doc" + std::to_string(i);
        vyrk_test::write_file(path, docs[i].text);
        const std::vector<std::string>& formats = vyrk_test::built_formats();
        for (std::size_t f = 0; f < formats.size(); ++f) {
            pairs.push_back(
                both_roads(path, docs[i], formats[f], false, false, modes[(i + f) % 3]));
            pairs.push_back(
                both_roads(path, docs[i], formats[f], true, true, modes[(i + f + 1) % 3]));
        }
    }
    std::vector<vyrk_test::converter_run> runs;
    for (const pair_of_runs& p : pairs) {
        runs.push_back(p.stream);
        runs.push_back(p.tree);
    }
    const std::vector<process_result> results = vyrk_test::run_vyrkconverts(runs, 6);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const process_result& s = results[2 * i];
        const process_result& t = results[2 * i + 1];
        SCOPED_TRACE(pairs[i].what);
        EXPECT_EQ(s.exit_code, t.exit_code);
        EXPECT_EQ(s.out, t.out);
        EXPECT_EQ(s.err, t.err);
        if (!pairs[i].stream_dir.empty()) {
            const std::string a = pairs[i].stream_dir + "/out", b = pairs[i].tree_dir + "/out";
            struct stat st;
            EXPECT_EQ(::stat(a.c_str(), &st) == 0, ::stat(b.c_str(), &st) == 0);
            EXPECT_EQ(vyrk_test::read_file(a), vyrk_test::read_file(b));
        }
    }
}

} // namespace

TEST(StreamRoad, CorporaAndExamplesConvertAsOnTheTreeRoad) {
    const std::vector<document> docs = corpus_documents();
    ASSERT_GT(docs.size(), 20u);
    expect_same(docs, vyrk_test::temp_dir());
}

TEST(StreamRoad, MadeAndDamagedDocumentsConvertAsOnTheTreeRoad) {
    expect_same(made_documents(), vyrk_test::temp_dir());
}

// Which road the conversions of the corpora take (file to file): most go on the event
// road, and each document the event road cannot convert is one the tree road must.
TEST(StreamRoad, TheEventRoadTakesWhatItCanAndGivesWayOtherwise) {
    std::size_t given_way = 0, all = 0;
    const std::string dir = vyrk_test::temp_dir();
    for (const document& doc : corpus_documents()) {
        const std::string path = dir + "/in";
        vyrk_test::write_file(path, doc.text);
        for (const std::string& format : vyrk_test::built_formats()) {
            const std::unique_ptr<serializer> out(vyrk::io::create_serializer(format));
            std::ostringstream err;
            std::streambuf* const old = std::cerr.rdbuf(err.rdbuf());
            vyrk::io::save_error why;
            const vyrkconvert::stream_outcome o = vyrkconvert::convert_streaming(
                {path, dir + "/out", false, nullptr, *out, nullptr}, why);
            std::cerr.rdbuf(old);
            ++all;
            if (o == vyrkconvert::stream_outcome::tree_road) ++given_way;
        }
    }
    std::cout << "event road gave way on " << given_way << " of " << all << " corpus conversions\n";
    RecordProperty("gave_way", static_cast<int>(given_way));
    RecordProperty("conversions", static_cast<int>(all));
    EXPECT_LT(given_way, all / 2);

    // And the ones that must give way do.
    const std::unique_ptr<serializer> funtxt(vyrk::io::create_serializer("funtxt"));
    for (const document& doc : made_documents()) {
        if (doc.name.find("late") == std::string::npos && doc.name != "simplexml text and children")
            continue;
        const std::string path = dir + "/late";
        vyrk_test::write_file(path, doc.text);
        std::ostringstream err;
        std::streambuf* const old = std::cerr.rdbuf(err.rdbuf());
        const std::unique_ptr<serializer> parens(vyrk::io::create_serializer("parens"));
        vyrk::io::save_error why;
        const vyrkconvert::stream_outcome o = vyrkconvert::convert_streaming(
            {path, dir + "/late.out", false, nullptr, *parens, nullptr}, why);
        std::cerr.rdbuf(old);
        EXPECT_EQ(o, vyrkconvert::stream_outcome::tree_road) << doc.name;
        struct stat st;
        EXPECT_NE(::stat((dir + "/late.out").c_str(), &st), 0) << doc.name << ": nothing written";
    }
}

// Nothing stored is lost: when vyrkconvert -o FILE cannot write the whole result
// (the writer refuses the tree, or the disk fills up), FILE keeps what it held, and no
// half-written temporary file is left beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "exit_codes.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace {

using vyrk::vyrk_node;

// It ends in a newline and matches no format's output, so a file still equal to it was neither
// replaced, truncated nor appended to.
const std::string old_contents = "old contents: must survive\n";

// ADD_FAILURE marks the test as failed but does not stop it, so after a refusal the caller goes on
// with whatever text the stream holds.
std::string write_with(const std::string& format, const vyrk_node& tree) {
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> s(
        vyrk::io::create_serializer(format));
    std::ostringstream out;
    if (!s || !s->serialize(tree, out)) ADD_FAILURE() << format << " cannot write the tree";
    return out.str();
}

// The iterator leaves out only "." and "..", so a leftover temporary with a leading dot is listed
// too and breaks the comparison with {"in", "out"}.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// About 100 KB in every format.
vyrk::vyrk_node wide_tree() {
    vyrk_node root("root", "Wide");
    // The 30-byte "text" values alone come to 30000 bytes, well past the 8192-byte limit the
    // FullDisk tests set, whatever the format adds around them.
    for (int i = 0; i < 1000; ++i) {
        vyrk_node* kid = new vyrk_node("item", "Entry");
        kid->set("index", std::to_string(i));
        kid->set("text", "some ordinary words of a value");
        root.children().push_back(kid);
    }
    return root;
}

TEST(OutputFile, KeepsItsContentsWhenTheWriterRefusesTheTree) {
    const std::string dir = vyrk_test::temp_dir();
    // A node name the compact writer cannot hold (at most 255 bytes).
    vyrk_node root(std::string(300, 'n'), "C");
    // The input has to be in a format that can hold the 300-byte name, so that the run gets past
    // reading and fails in the compact writer.
    vyrk_test::write_file(dir + "/in", write_with("funtxt", root));
    vyrk_test::write_file(dir + "/out", old_contents);

    const vyrk_test::process_result r =
        vyrk_test::run_vyrkconvert({"-f", dir + "/in", "-s", "compact", "-o", dir + "/out"});
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_not_saved) << r.err;
    EXPECT_NE(r.err.find("Error saving output!"), std::string::npos) << r.err;
    EXPECT_EQ(vyrk_test::read_file(dir + "/out"), old_contents);
    EXPECT_EQ(entries(dir), (std::set<std::string>{"in", "out"}));
}

class FullDisk : public ::testing::TestWithParam<std::string> {};

TEST_P(FullDisk, OutputFileKeepsItsContentsWhenTheDiskFills) {
    const std::string& format = GetParam();
    const std::string dir = vyrk_test::temp_dir();
    // The input is compact for every parameter, so only the output side differs between the
    // instances.
    vyrk_test::write_file(dir + "/in", write_with("compact", wide_tree()));
    vyrk_test::write_file(dir + "/out", old_contents);
    const std::vector<std::string> args{"-f", dir + "/in", "-s", format, "-o", dir + "/out"};

    vyrk_test::process_options limited;
    // A file-size limit plays the full disk. It bounds what the child writes, not what it reads,
    // so the larger input still loads whole.
    limited.fsize_limit = 8192;
    const vyrk_test::process_result r = vyrk_test::run_vyrkconvert(args, limited);
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_not_saved) << r.err;
    EXPECT_NE(r.err.find("Error saving output!"), std::string::npos) << r.err;
    EXPECT_EQ(vyrk_test::read_file(dir + "/out"), old_contents);
    EXPECT_EQ(entries(dir), (std::set<std::string>{"in", "out"}));

    // With room on the disk the same run replaces the file.
    const vyrk_test::process_result ok = vyrk_test::run_vyrkconvert(args);
    EXPECT_EQ(ok.exit_code, vyrkconvert::exit_success) << ok.err;
    const std::string written = vyrk_test::read_file(dir + "/out");
    // Shows that the result could not have fitted under the limit, so the first run failed for
    // that reason.
    EXPECT_GT(written.size(), 8192u);
    EXPECT_EQ(written, write_with(format, wide_tree()));
}

TEST_P(FullDisk, StandardOutputOnAFullDiskIsAFailedSave) {
    const std::string& format = GetParam();
    const std::string dir = vyrk_test::temp_dir();
    vyrk_test::write_file(dir + "/in", write_with("compact", wide_tree()));

    vyrk_test::process_options limited;
    // The limit applies to regular files and not to pipes, so standard output must go to a file
    // for the writes to fail.
    limited.stdout_path = dir + "/stdout";
    limited.fsize_limit = 8192;
    const vyrk_test::process_result r =
        vyrk_test::run_vyrkconvert({"-f", dir + "/in", "-s", format}, limited);
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_not_saved) << r.err;
    EXPECT_NE(r.err.find("Error saving output!"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDisk, ::testing::ValuesIn(vyrk_test::built_formats()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

} // namespace

// A program that took standard error's buffer away hears nothing of the stray bytes a
// reader skips, and they never reach standard output in its place.
TEST(StrayBytes, NeverGoToStandardOutputWhenStandardErrorHasNoBuffer) {
    // Each document opens with its format's cookie line and carries one stray run: XYZ before the
    // root node in the first, @@@, %%% and ### inside the root in the others.
    const std::string docs[] = {
        "51191011\nXYZf104root01Re0\nf0\n",
        "#SerialTree 1\nr class=R\n{\n\t@@@\n}\n",
        "(vyrk::parens)\nr=(R\n%%%\n)\n",
        "#vyrk::io::wesnoth_serializer\n[r=R]\n###\n[/r]\n",
    };
    for (const std::string& doc : docs) {
        SCOPED_TRACE(doc);
        // A null buffer also sets badbit, so whatever is written to std::cerr from here on is
        // dropped.
        std::streambuf* const err = std::cerr.rdbuf(nullptr);
        ::testing::internal::CaptureStdout();
        std::unique_ptr<vyrk::vyrk_node> tree;
        {
            std::istringstream in(doc);
            tree.reset(vyrk::io::load_node(in));
        }
        // Text still in std::cout's buffer would be missing from the captured output.
        std::cout.flush();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // std::cerr is shared by the whole test process, so its buffer goes back before anything
        // is checked.
        std::cerr.rdbuf(err);
        std::cerr.clear();
        // Without a tree, the empty output could just mean that reading stopped before the stray
        // bytes.
        EXPECT_TRUE(tree);
        EXPECT_EQ(out, "");
    }
}

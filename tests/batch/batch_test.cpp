// Batches through the real converter (-d): output names and layout, status lines and
// exit codes, --update, and what a batch leaves when files fail, the disk fills up or
// the batch is interrupted.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exit_codes.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"

namespace {

namespace fs = std::filesystem;
using vyrk_test::run_vyrkconvert;

// The same tree as parens_doc in the compact form. Tests convert one text and compare the result
// with the other byte for byte, so the two must be changed together. A name or class follows its
// length: 04 before root, 03 before Foo.
const std::string compact_doc =
    "51191011\nf104root03Fooe101a0005hellof103kid03Barf0\nf0\n51190000\n";
// The first line names the format. The converter goes by that line, so the tests may store this
// text under .txt as well as .parens.
const std::string parens_doc = "(vyrk::parens)\nroot=(Foo (a hello)\n\tkid=(Bar)\n)\n";

// One line of a batch's standard error, cut at its tabs. status_lines fills it by position, so the
// order of the fields here must stay the order on the line.
struct status_line {
    std::string status, input, output, reason;
};

// The status lines of a batch's standard error, by input; the summary line apart.
std::map<std::string, status_line> status_lines(const std::string& err, std::string& summary) {
    // Keyed by input because several workers may finish in any order. Two lines for the same input
    // would fold into one, so the size checks in the tests count distinct inputs.
    std::map<std::string, status_line> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::string::size_type at = 0;
        // Cuts at each tab and keeps empty fields. "converted\ta\tb\t" gives four fields, the last
        // one empty. At least one field is always pushed, even for an empty line, so f[0] below
        // exists.
        for (;;) {
            const std::string::size_type tab = line.find('\t', at);
            f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        // The summary is handed back whole, with its leading word. When a batch prints none, the
        // caller's string keeps what it held before, which is how a missing summary shows up as
        // "".
        if (f[0] == "summary") {
            summary = line;
            continue;
        }
        // EXPECT and not ASSERT, since gtest's ASSERT macros return void and this function returns
        // a map. The size is tested again on the next line so that a malformed line is reported
        // but not indexed.
        EXPECT_EQ(f.size(), 4u) << line;
        if (f.size() == 4) lines[f[1]] = status_line{f[0], f[1], f[2], f[3]};
    }
    return lines;
}

// Every file below `dir`, relative to it.
std::set<std::string> files_below(const std::string& dir) {
    // A set, so comparisons do not depend on the order in which the directory is read, and
    // iterating it gives sorted names. A missing `dir` makes the iterator throw, which fails the
    // calling test.
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// Runs with `dir` as working directory, so the names in the status lines and the table are
// relative to it.
TEST(Batch, NamesLayoutAndStatusOfEveryFile) {
    const std::string dir = vyrk_test::temp_dir();
    fs::create_directories(dir + "/in/sub/deeper");
    vyrk_test::write_file(dir + "/in/one.txt", compact_doc);
    vyrk_test::write_file(dir + "/in/sub/two.cfg.parens", parens_doc);
    vyrk_test::write_file(dir + "/in/sub/deeper/noext", compact_doc);
    vyrk_test::write_file(dir + "/in/sub/empty.txt", "");
    vyrk_test::write_file(dir + "/in/sub/junk.txt", "nothing known\n");
    vyrk_test::write_file(dir + "/in/.hidden", compact_doc);
    const std::string out = dir + "/out";
    struct expected {
        std::string input, status, output, reason_regex;
    };
    // The last extension is replaced and the folder given to -r is dropped: in/sub/two.cfg.parens
    // becomes out/sub/two.cfg.funtxt. A name without an extension gains one, and the leading dot
    // of .hidden does not count as the start of an extension. Failed files still report the output
    // they would have had.
    const std::vector<expected> table = {
        {"in/one.txt", "converted", "out/one.funtxt", ""},
        {"in/sub/two.cfg.parens", "converted", "out/sub/two.cfg.funtxt", ""},
        {"in/sub/deeper/noext", "converted", "out/sub/deeper/noext.funtxt", ""},
        {"in/.hidden", "converted", "out/.hidden.funtxt", ""},
        {"in/sub/empty.txt", "failed", "out/sub/empty.funtxt", "not loaded: the file is empty"},
        {"in/sub/junk.txt", "failed", "out/sub/junk.funtxt",
         "not loaded: its first line names no known format: \"nothing known\""},
    };
    // Without --keep-going the first of the two bad files could cancel others, and the counts
    // below would depend on the timing of the three workers.
    const vyrk_test::process_result r = run_vyrkconvert(
        {"-s", "funtxt", "-d", "out", "-r", "in", "--keep-going", "-j", "3"}, "", {}, dir);
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_not_loaded) << r.err;
    EXPECT_EQ(r.out, "");
    std::string summary;
    const auto lines = status_lines(r.err, summary);
    // Together with the lookups in the loop, this shows that there is a line for each input in the
    // table and none besides.
    EXPECT_EQ(lines.size(), table.size()) << r.err;
    for (const expected& e : table) {
        const auto it = lines.find(e.input);
        // ASSERT, because the iterator is dereferenced right after.
        ASSERT_NE(it, lines.end()) << e.input << "\n" << r.err;
        EXPECT_EQ(it->second.status, e.status) << e.input;
        EXPECT_EQ(it->second.output, e.output) << e.input;
        // regex_match has to cover the whole reason, so the empty pattern of the converted files
        // accepts nothing but an empty reason.
        EXPECT_TRUE(std::regex_match(it->second.reason, std::regex(e.reason_regex)))
            << e.input << ": " << it->second.reason;
    }
    EXPECT_EQ(summary, "summary\tfiles=6\tconverted=4\tskipped=0\tfailed=2\tcancelled=0");
    // The two failed inputs are missing here: a failure leaves no empty or partial output behind.
    EXPECT_EQ(files_below(out),
              (std::set<std::string>{"one.funtxt", "sub/two.cfg.funtxt", "sub/deeper/noext.funtxt",
                                     ".hidden.funtxt"}));
    // One text serves for both files below, since compact_doc and parens_doc hold the same tree
    // and the input format must not show in the output.
    const std::string expected_text =
        "#SerialTree 1\nroot class=Foo\n{\n\ta hello\n\tkid class=Bar\n"
        "\t{\n\t}\n}\n";
    EXPECT_EQ(vyrk_test::read_file(out + "/sub/two.cfg.funtxt"), expected_text);
    EXPECT_EQ(vyrk_test::read_file(out + "/one.funtxt"), expected_text);
}

// One command line and what it must leave behind. `outputs` is relative to the out folder, and
// `summary` lacks its leading word, which the loop adds.
struct option_case {
    const char* name;
    std::vector<std::string> args; // after -s compact -d out
    std::string list;              // standard input
    int exit_code;
    std::set<std::string> outputs;
    std::string summary;
};

TEST(Batch, WaysOfNamingFilesAndOptions) {
    // The list case shows that a blank line is skipped and a carriage return before the newline is
    // dropped. Where a missing file stops the rest, -j 1 fixes the order: a converts,
    // missing.parens fails and b is cancelled, giving 1, 1 and 1 of 3. a.parens and a.txt both map
    // to a.compact, so one of them fails as not saved; they hold the same text, so the output is
    // the same whichever is kept.
    const std::vector<option_case> cases = {
        {"files as words",
         {"a.parens", "b.parens"},
         "",
         0,
         {"a.compact", "b.compact"},
         "files=2\tconverted=2\tskipped=0\tfailed=0\tcancelled=0"},
        {"relative names keep their folders",
         {"sub/c.parens", "./b.parens"},
         "",
         0,
         {"sub/c.compact", "b.compact"},
         "files=2\tconverted=2\tskipped=0\tfailed=0\tcancelled=0"},
        {"a list on standard input",
         {"--files-from", "-"},
         "a.parens\n\nb.parens\r\n",
         0,
         {"a.compact", "b.compact"},
         "files=2\tconverted=2\tskipped=0\tfailed=0\tcancelled=0"},
        {"a chosen suffix",
         {"--suffix", ".c", "a.parens"},
         "",
         0,
         {"a.c"},
         "files=1\tconverted=1\tskipped=0\tfailed=0\tcancelled=0"},
        {"one worker, a missing file, keep going",
         {"-j", "1", "--keep-going", "a.parens", "missing.parens", "b.parens"},
         "",
         vyrkconvert::exit_not_loaded,
         {"a.compact", "b.compact"},
         "files=3\tconverted=2\tskipped=0\tfailed=1\tcancelled=0"},
        {"one worker, a missing file stops the rest",
         {"-j", "1", "a.parens", "missing.parens", "b.parens"},
         "",
         vyrkconvert::exit_not_loaded,
         {"a.compact"},
         "files=3\tconverted=1\tskipped=0\tfailed=1\tcancelled=1"},
        {"two inputs for one output",
         {"--keep-going", "a.parens", "a.txt"},
         "",
         vyrkconvert::exit_not_saved,
         {"a.compact"},
         "files=2\tconverted=1\tskipped=0\tfailed=1\tcancelled=0"},
        {"sync once at the end",
         {"--sync=end", "a.parens", "b.parens"},
         "",
         0,
         {"a.compact", "b.compact"},
         "files=2\tconverted=2\tskipped=0\tfailed=0\tcancelled=0"},
        {"a damaged document is a reader error",
         {"--keep-going", "bad.txt", "a.parens"},
         "",
         vyrkconvert::exit_exception,
         {"a.compact"},
         "files=2\tconverted=1\tskipped=0\tfailed=1\tcancelled=0"},
    };
    for (const option_case& c : cases) {
        // A new folder for each case, since an output left by an earlier case would upset the
        // comparison of file sets.
        const std::string dir = vyrk_test::temp_dir();
        vyrk_test::write_file(dir + "/a.parens", parens_doc);
        vyrk_test::write_file(dir + "/a.txt", parens_doc);
        vyrk_test::write_file(dir + "/b.parens", parens_doc);
        fs::create_directories(dir + "/sub");
        vyrk_test::write_file(dir + "/sub/c.parens", parens_doc);
        // The first line is a known one, so a reader is chosen and then fails at zz, where the
        // length of the class name belongs. That is why this case expects exit_exception and not
        // exit_not_loaded.
        vyrk_test::write_file(dir + "/bad.txt", "51191011\nf104rootzz\n");
        std::vector<std::string> args = {"-s", "compact", "-d", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const vyrk_test::process_result r = run_vyrkconvert(args, c.list, {}, dir);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
        std::string summary;
        // The returned map is not needed, but the call also checks that each status line has four
        // fields.
        status_lines(r.err, summary);
        EXPECT_EQ(summary, "summary\t" + c.summary) << c.name << "\n" << r.err;
        // An exact set, so a leftover temporary or an output of a failed or cancelled input fails
        // the case too.
        EXPECT_EQ(files_below(dir + "/out"), c.outputs) << c.name;
        for (const std::string& o : c.outputs)
            EXPECT_EQ(vyrk_test::read_file(dir + "/out/" + o), compact_doc) << c.name << " " << o;
    }
}

// The input x does not exist, but the exit code must come from the bad option: a missing input
// gives exit_not_loaded, as in the cases above.
TEST(Batch, BadOptionValuesAreRefused) {
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"-j", "0"}, {"-j", "x"}, {"--sync=never"}}) {
        std::vector<std::string> args = {"-s", "compact", "-d", vyrk_test::temp_dir() + "/o", "x"};
        args.insert(args.end(), extra.begin(), extra.end());
        const vyrk_test::process_result r = run_vyrkconvert(args);
        EXPECT_EQ(r.exit_code, vyrkconvert::exit_exception) << extra[0];
        // A batch that had started would have ended with a summary line.
        EXPECT_EQ(r.err.find("summary"), std::string::npos) << r.err;
    }
}

TEST(Batch, UpdateSkipsOutputsNewerThanTheirInputs) {
    const std::string dir = vyrk_test::temp_dir();
    vyrk_test::write_file(dir + "/a.parens", parens_doc);
    vyrk_test::write_file(dir + "/b.parens", parens_doc);
    // The same arguments serve both runs. In the first there is no output yet, so --update has
    // nothing to skip.
    const std::vector<std::string> args = {"-s",       "compact",  "-d",      "out",
                                           "--update", "a.parens", "b.parens"};
    vyrk_test::process_result r = run_vyrkconvert(args, "", {}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // b changes after its output was made: only b is converted again.
    vyrk_test::write_file(dir + "/b.parens", "(vyrk::parens)\nnew=(Foo)\n");
    // utimensat takes two times, access first and modification second; both are set alike.
    struct timespec later[2];
    ::clock_gettime(CLOCK_REALTIME, &later[0]);
    // Five seconds ahead puts b clearly after its output even where file times are coarse. Without
    // it, both writes could fall within the same tick and b might count as unchanged.
    later[0].tv_sec += 5;
    later[1] = later[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/b.parens").c_str(), later, 0), 0);
    r = run_vyrkconvert(args, "", {}, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string summary;
    const auto lines = status_lines(r.err, summary);
    // at() throws when the input has no status line, so a missing line fails the test as well.
    EXPECT_EQ(lines.at("a.parens").status, "skipped");
    EXPECT_EQ(lines.at("a.parens").reason, "the output is newer than the input");
    EXPECT_EQ(lines.at("b.parens").status, "converted");
    // The text of the new document, which shows that b was read again and its old output replaced.
    EXPECT_EQ(vyrk_test::read_file(dir + "/out/b.compact"), "51191011\nf103new03Foof0\n51190000\n");
}

// A file name with a tab or a newline keeps a line four fields long.
TEST(Batch, StatusFieldsEscapeTabsAndNewlines) {
    // The file on disk has a real tab and a real newline in its name, and only the status line
    // shows them as a backslash and a letter. Standard error is compared whole, including the tab
    // that ends the line before an empty reason.
    const std::string dir = vyrk_test::temp_dir();
    vyrk_test::write_file(dir + "/a\tb\nc.parens", parens_doc);
    const vyrk_test::process_result r =
        run_vyrkconvert({"-s", "compact", "-d", "out", "a\tb\nc.parens"}, "", {}, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "converted\ta\\tb\\nc.parens\tout/a\\tb\\nc.compact\t\n"
                     "summary\tfiles=1\tconverted=1\tskipped=0\tfailed=0\tcancelled=0\n");
}

// No file is left half written and no temporary is left, whatever happened to a file.
void expect_whole_outputs(const std::string& out_dir, const std::string& text = compact_doc) {
    // Walks subfolders too. With the default text it suits batches of the small document; other
    // batches pass the text they expect.
    for (const auto& e : fs::recursive_directory_iterator(out_dir)) {
        const std::string name = e.path().filename().string();
        // Six is the length of ".vyrk-", so this compares the start of the name; a shorter name
        // simply differs.
        EXPECT_NE(name.compare(0, 6, ".vyrk-"), 0) << "temporary left: " << e.path();
        if (e.is_regular_file()) {
            // A plain comparison inside EXPECT_TRUE, so that a mismatch names the file without
            // printing both texts, which can be about 1 MB each.
            EXPECT_TRUE(vyrk_test::read_file(e.path().string()) == text) << e.path();
        }
    }
}

// Unreadable, damaged, huge and vanishing inputs, then an output folder that fills up:
// every output is whole, the status lines say what happened, and --update finishes the
// rest once there is room.
TEST(BatchRobustness, BadInputsAndAFullDisk) {
    const std::string dir = vyrk_test::temp_dir();
    fs::create_directories(dir + "/in");
    for (int i = 0; i < 40; ++i)
        vyrk_test::write_file(dir + "/in/f" + std::to_string(i) + ".parens", parens_doc);
    // Fails inside the reader, unlike the missing and the unreadable file, which fail before any
    // of their text is seen.
    vyrk_test::write_file(dir + "/in/damaged.txt", "51191011\nf104rootzz\n");
    vyrk_test::write_file(dir + "/in/unreadable.parens", parens_doc);
    ::chmod((dir + "/in/unreadable.parens").c_str(), 0);
    const bool root = ::geteuid() == 0; // root reads it anyway
    {
        // A huge document: 2 MB of properties.
        std::string huge = "(vyrk::parens)\nroot=(Foo";
        // Roughly 15 bytes a property, so about 1.5 MB in all, far beyond the 64 KB given to the
        // output folder below.
        for (int i = 0; i < 100000; ++i) huge += " (k" + std::to_string(i) + " value)";
        huge += ")\n";
        vyrk_test::write_file(dir + "/in/huge.parens", huge);
    }
    // A file that is listed and then goes away before its turn (one worker, last).
    vyrk_test::write_file(dir + "/in/zz_vanishing.parens", parens_doc);
    vyrk_test::write_file(dir + "/list", "");
    std::string list;
    // The list is made while the vanishing file still exists, and the file is removed before the
    // converter starts. It is thus named but absent on any run, whatever the number of workers.
    for (const auto& name : files_below(dir + "/in")) list += "in/" + name + "\n";
    fs::remove(dir + "/in/zz_vanishing.parens");

    // The output folder: a small tmpfs when the test may mount one.
    const std::string out = dir + "/out";
    fs::create_directories(out);
    // Mounting needs privileges. When it fails, the batch runs in the plain folder just made and
    // the checks that need a full disk are left out. tmpfs hands out whole pages: with 4 KB pages,
    // 64 KB holds 16 files, so some of the 40 small outputs may fail as well.
    const bool mounted = ::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=64k,nr_inodes=1000") == 0;
    vyrk_test::process_result r = run_vyrkconvert(
        {"-s", "compact", "-d", "out", "--files-from", "-", "--keep-going", "-j", "4"}, list, {},
        dir);
    std::string summary;
    auto lines = status_lines(r.err, summary);
    EXPECT_EQ(lines.at("in/damaged.txt").status, "failed");
    EXPECT_EQ(lines.at("in/zz_vanishing.parens").reason, "not loaded: the file does not exist");
    // The permission bits do not stop root, for whom the file converts like the others.
    if (!root) {
        EXPECT_EQ(lines.at("in/unreadable.parens").reason,
                  "not loaded: the file cannot be read (permission denied)");
    }
    if (mounted) {
        // The huge output does not fit in 64 KB.
        EXPECT_EQ(lines.at("in/huge.parens").status, "failed");
        EXPECT_TRUE(
            std::regex_search(lines.at("in/huge.parens").reason, std::regex("^not saved: .*")))
            << lines.at("in/huge.parens").reason;
        // The batch fails in several ways at once, so the check accepts exit_not_saved or any
        // higher code.
        EXPECT_GE(r.exit_code, vyrkconvert::exit_not_saved);
    }
    // Which small files found room depends on the workers, so the test does not name them. It
    // holds each line to its word: converted means a whole output, anything else means none. The
    // huge file is left out of the comparison because its text differs.
    for (const auto& l : lines) {
        if (l.second.status == "converted") {
            if (l.first != "in/huge.parens") {
                EXPECT_EQ(vyrk_test::read_file(dir + "/" + l.second.output), compact_doc);
            }
        } else {
            EXPECT_FALSE(fs::exists(dir + "/" + l.second.output)) << l.first;
        }
    }
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_NE(e.path().filename().string().compare(0, 6, ".vyrk-"), 0) << e.path();
    if (mounted) {
        // Unmounting discards the tmpfs with the outputs in it, and the plain folder underneath
        // comes back into view for the rerun.
        ASSERT_EQ(::umount(out.c_str()), 0);
        // Room again: the rerun converts what is missing and skips the rest.
        r = run_vyrkconvert({"-s", "compact", "-d", "out", "--files-from", "-", "--keep-going",
                             "--update", "-j", "4"},
                            list, {}, dir);
        lines = status_lines(r.err, summary);
        EXPECT_EQ(lines.at("in/huge.parens").status, "converted") << r.err;
    } else {
        // Reached after the checks above have run, so their failures still count; the skip just
        // records that the full disk was not covered.
        GTEST_SKIP() << "no tmpfs could be mounted: the full disk is not tried";
    }
}

// SIGINT in the middle: the files begun are finished whole, the rest are cancelled, no
// temporary is left, and a rerun with --update finishes the rest.
TEST(BatchRobustness, InterruptedBatchResumesWithUpdate) {
    const std::string dir = vyrk_test::temp_dir();
    fs::create_directories(dir + "/in");
    // Documents of 1 MB: the batch takes long enough to be interrupted in the middle.
    std::string big = "(vyrk::parens)\nroot=(Foo";
    for (int i = 0; i < 50000; ++i) big += " (k" + std::to_string(i) + " some value)";
    big += ")\n";
    const int files = 40;
    for (int i = 0; i < files; ++i)
        vyrk_test::write_file(dir + "/in/f" + std::to_string(i) + ".parens", big);
    std::string big_compact;
    {
        // The reference text comes from a separate run through standard input and output, so the
        // outputs of the batch can be compared whole.
        const vyrk_test::process_result c = run_vyrkconvert({"-f", "-", "-s", "compact"}, big);
        ASSERT_EQ(c.exit_code, 0);
        big_compact = c.out;
    }
    const std::string err_path = dir + "/err.txt";
    // exec replaces the shell with the converter, so `pid` is the converter's own and SIGINT
    // reaches it directly. err.txt is opened after the cd and is therefore the file at err_path.
    // The wait below gives up after 2000 polls of 1 ms, so a batch that writes nothing cannot hang
    // the test there.
    const int pid =
        vyrk_test::start_process({"/bin/sh", "-c",
                                  "cd '" + dir + "' && exec '" + vyrk_test::vyrkconvert_path() +
                                      "' -s compact -d out -r in -j 2 --keep-going 2> err.txt"});
    // Wait for the first outputs, then interrupt.
    for (int i = 0; i < 2000 && !fs::exists(dir + "/out/f1.compact"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGINT);
    const int code = vyrk_test::wait_process(pid);
    std::string summary;
    auto lines = status_lines(vyrk_test::read_file(err_path), summary);
    // How many files finish before the signal varies from run to run. The test counts them here
    // and checks the rerun against that number.
    std::size_t converted = 0, cancelled = 0;
    for (const auto& l : lines) {
        if (l.second.status == "converted") ++converted;
        if (l.second.status == "cancelled") {
            ++cancelled;
            EXPECT_EQ(l.second.reason, "the batch was interrupted before this file");
            EXPECT_FALSE(fs::exists(dir + "/" + l.second.output));
        }
    }
    // 128 plus the signal number, 130 for SIGINT. A batch that finished too early would return
    // another code; the guard below then spares the checks that make sense only after an
    // interruption.
    EXPECT_EQ(code, 128 + SIGINT) << "the batch ended before the signal";
    if (code == 128 + SIGINT) {
        // Files not begun are reported too, so the lines still add up to the whole batch.
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(files));
        EXPECT_GT(cancelled, 0u);
        EXPECT_NE(summary, "");
    }
    expect_whole_outputs(dir + "/out", big_compact);
    // The files on disk and the converted lines must agree: no output without its line and no line
    // without its output.
    EXPECT_EQ(files_below(dir + "/out").size(), converted);
    const vyrk_test::process_result r =
        run_vyrkconvert({"-s", "compact", "-d", "out", "-r", "in", "--update"}, "", {}, dir);
    EXPECT_EQ(r.exit_code, 0);
    status_lines(r.err, summary);
    // If 3 files were converted before the signal, the rerun must report converted=37 and
    // skipped=3. Any other split means a finished file was done again or an unfinished one was
    // taken as done.
    EXPECT_EQ(summary, "summary\tfiles=" + std::to_string(files) +
                           "\tconverted=" + std::to_string(files - converted) +
                           "\tskipped=" + std::to_string(converted) + "\tfailed=0\tcancelled=0");
    expect_whole_outputs(dir + "/out", big_compact);
}

} // namespace

namespace {

// On a terminal a progress line stands below the status lines; `script` gives the batch
// one. (Off a terminal there is none: the status lines of the other tests are exact.)
TEST(Batch, AProgressLineOnATerminalOnly) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    const std::string dir = vyrk_test::temp_dir();
    fs::create_directories(dir + "/in");
    std::string big = "(vyrk::parens)\nroot=(Foo";
    for (int i = 0; i < 50000; ++i) big += " (k" + std::to_string(i) + " some value)";
    big += ")\n";
    // Long enough (about a second) for the progress line, which comes every 250 ms.
    for (int i = 0; i < 60; ++i)
        vyrk_test::write_file(dir + "/in/f" + std::to_string(i) + ".parens", big);
    // With -e, script returns the exit code of the command it runs, so the check below sees the
    // converter's own. The converter's standard error goes to the terminal that script makes,
    // hence its status lines are looked for in r.out.
    const vyrk_test::process_result r =
        vyrk_test::run_process({"/bin/sh", "-c",
                                "script -qec \"'" + vyrk_test::vyrkconvert_path() +
                                    "' -s compact -d out -r in -j 1 --sync=end\" /dev/null"},
                               "", {}, dir);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The terminal's text: status lines each begin by clearing the line.
    EXPECT_TRUE(
        std::regex_search(r.out, std::regex("[0-9]+ of 60 files, [0-9.]+ MB/s, [0-9]+ s left")))
        << r.out;
    // The carriage return goes back to the start of the line and the escape sequence erases it, so
    // no rest of the progress line stays behind the status line.
    EXPECT_NE(r.out.find("\r\033[Kconverted\tin/f0.parens\tout/f0.compact\t"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("summary\tfiles=60\tconverted=60"), std::string::npos) << r.out;
    // The same batch with standard error on a pipe: status lines only, as they are.
    fs::remove_all(dir + "/out");
    const vyrk_test::process_result piped = run_vyrkconvert(
        {"-s", "compact", "-d", "out", "-r", "in", "-j", "1", "--sync=end"}, "", {}, dir);
    EXPECT_EQ(piped.exit_code, 0);
    // These words with spaces and a comma come from the progress line; the summary writes files=60
    // instead.
    EXPECT_EQ(piped.err.find(" files, "), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos);
    // 60 status lines and the summary.
    EXPECT_EQ(std::count(piped.err.begin(), piped.err.end(), '\n'), 61);
}

} // namespace

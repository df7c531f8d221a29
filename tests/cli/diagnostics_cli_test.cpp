// --warnings and --strict through the real converter, and the line that says why a
// file gave no tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/tree_helpers.hpp"

namespace {

const std::string damaged =
    "#vyrk::io::wesnoth_serializer\nk=1\n[settings=app::Settings]\ntheme=dark\n[/settings]\n";
// The position of this line differs: in a strict run it follows the finding, while for a file of
// unknown format it comes before the reason.
const std::string load_failed = "vyrkconvert error: Error loading node tree from input stream!\n";

TEST(CliDiagnostics, WarningsAreListedAndTheConversionGoesOn) {
    // The run without the option is the baseline: it must be silent, and --warnings may add to
    // stderr but must not change the converted text.
    const vyrk_test::process_result plain =
        vyrk_test::run_vyrkconvert({"-f", "-", "-s", "funtxt"}, damaged);
    const vyrk_test::process_result r =
        vyrk_test::run_vyrkconvert({"-f", "-", "-s", "funtxt", "--warnings"}, damaged);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(r.err, "<stdin>:2:1: warning: property k outside any node ignored\n");

    const std::string file = vyrk_test::temp_dir() + "/damaged.cfg";
    vyrk_test::write_file(file, damaged);
    const vyrk_test::process_result f =
        vyrk_test::run_vyrkconvert({"-f", file, "-s", "funtxt", "--warnings"});
    EXPECT_EQ(f.exit_code, 0);
    // The place is prefixed with the path as it was given, where standard input shows "<stdin>".
    EXPECT_EQ(f.err, file + ":2:1: warning: property k outside any node ignored\n");
}

// A document of many stray lines: the first 1,000 warnings are listed, then one line
// says how many more there were.
TEST(CliDiagnostics, ManyWarningsAreCappedWithACount) {
    std::string doc = "#vyrk::io::wesnoth_serializer\n[s=app::S]\n";
    for (int i = 0; i < 1500; ++i) doc += "k" + std::to_string(i) + "\n";
    doc += "[/s]\n";
    const vyrk_test::process_result r =
        vyrk_test::run_vyrkconvert({"-f", "-", "-s", "funtxt", "--warnings"}, doc);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = r.err.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(r.err.substr(from, nl - from));
    ASSERT_EQ(lines.size(), 1001u) << r.err.substr(0, 300);
    EXPECT_EQ(lines[0].rfind("<stdin>:3:1: warning: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[999].rfind("<stdin>:1002:1: warning: ", 0), 0u) << lines[999];
    EXPECT_EQ(lines[1000], "<stdin>: warning: 500 more diagnostics not shown");
}

// Stray bytes are echoed to standard error as they always were; with a report the echo
// ends its line, so that each diagnostic after it stands on a line of its own.
TEST(CliDiagnostics, EchoedStrayTextEndsItsLineBeforeTheDiagnostics) {
    const std::string c = "51191011\nf104root03Foo\n";
    const struct {
        std::string document;
        const char* mode;
        std::string err;
    } cases[] = {
        {c + "xyz\nf0\n51190000\n", "--warnings",
         "xyz\n<stdin>:3:1: warning: stray character 'x' ignored\n"},
        // Two runs on two lines: each echoed, the last one's line ended.
        {c + "  zz\n%f0\n51190000\n", "--warnings",
         "zz%\n<stdin>:3:3: warning: stray character 'z' ignored\n"
         "<stdin>:4:1: warning: stray character '%' ignored\n"},
        // Strict: the first diagnostic ends the read before its bytes are echoed.
        {c + "xyz\nf0\n51190000\n", "--strict",
         "<stdin>:3:1: error: stray character 'x' ignored\n" + load_failed},
        // Without a report nothing changes: the stray bytes alone, as they were.
        {c + "xyz\nf0\n51190000\n", nullptr, "xyz"},
    };
    for (const auto& k : cases) {
        std::vector<std::string> args = {"-f", "-", "-s", "funtxt"};
        if (k.mode) args.push_back(k.mode);
        const vyrk_test::process_result r = vyrk_test::run_vyrkconvert(args, k.document);
        EXPECT_EQ(r.err, k.err) << (k.mode ? k.mode : "plain") << " " << k.document;
    }
}

TEST(CliDiagnostics, StrictRefusesAndLeavesTheOutputFileAlone) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string file = dir + "/damaged.cfg", out = dir + "/out.txt";
    vyrk_test::write_file(file, damaged);
    // The text must survive the failed run, which holds only if the converter does not open the
    // output for writing before the load has succeeded.
    vyrk_test::write_file(out, "keep me\n");
    const vyrk_test::process_result r =
        vyrk_test::run_vyrkconvert({"-f", file, "-s", "funtxt", "--strict", "-o", out});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "");
    // The finding is the one --warnings reports, at the same place, but labelled "error" and
    // followed by the general failure line.
    EXPECT_EQ(r.err, file + ":2:1: error: property k outside any node ignored\n" + load_failed);
    EXPECT_EQ(vyrk_test::read_file(out), "keep me\n");

    // A forced reader sees the cookie line itself and reports the same place.
    const vyrk_test::process_result s = vyrk_test::run_vyrkconvert(
        {"-f", "-", "-S", "wesnoth", "-s", "funtxt", "--strict"}, damaged);
    EXPECT_EQ(s.exit_code, 4);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "<stdin>:2:1: error: property k outside any node ignored\n" + load_failed);

    // A sound document passes strict reading unchanged.
    const std::string sound = "#vyrk::io::wesnoth_serializer\n[s=app::S]\nk=1\n[/s]\n";
    const vyrk_test::process_result ok =
        vyrk_test::run_vyrkconvert({"-f", "-", "-s", "funtxt", "--strict"}, sound);
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.err, "");
    // Compared with a run without --strict instead of a fixed text, so the test does not depend on
    // how funtxt lays out its output.
    EXPECT_EQ(ok.out, vyrk_test::run_vyrkconvert({"-f", "-", "-s", "funtxt"}, sound).out);
}

TEST(CliDiagnostics, AFailedLoadSaysWhyNamingTheFile) {
    const std::string dir = vyrk_test::temp_dir();
    struct why_case {
        std::string contents;
        std::string why;
    };
    // The quoted line stops before "\r\n", so neither character appears in it. Bytes that are not
    // printable are shown as \x and two hex digits: the tab becomes \x09, and the bytes 1 and 255
    // become \x01 and \xff. A long line is cut: of 100 x, 80 are shown.
    const why_case cases[] = {
        {"", "the file is empty"},
        {"no cookie\there\r\nf1", "its first line names no known format: \"no cookie\\x09here\""},
        {std::string(100, 'x') + "\n",
         "its first line names no known format: \"" + std::string(80, 'x') + "\""},
        {std::string("ab\x01\xff") + "\n",
         "its first line names no known format: \"ab\\x01\\xff\""},
    };
    // Numbers the files why0 to why3, so no case overwrites the file of another.
    int i = 0;
    for (const why_case& c : cases) {
        const std::string file = dir + "/why" + std::to_string(i++);
        vyrk_test::write_file(file, c.contents);
        const vyrk_test::process_result r =
            vyrk_test::run_vyrkconvert({"-f", file, "-s", "funtxt"});
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_EQ(r.err, load_failed + file + ": error: " + c.why + "\n");
        // Standard input, read once, says the same.
        const vyrk_test::process_result in =
            vyrk_test::run_vyrkconvert({"-f", "-", "-s", "funtxt"}, c.contents);
        EXPECT_EQ(in.exit_code, 4);
        // Only the message for empty input is worded differently for a stream; the other reasons
        // are the same text.
        const std::string why = c.why == "the file is empty" ? "the input is empty" : c.why;
        EXPECT_EQ(in.err, load_failed + "<stdin>: error: " + why + "\n");
    }
}

// A file the converter may not read, and one in a folder it may not enter. Mode bits
// do not hold for root, so as root the converter runs as user and group 65534 with no
// other groups (through setpriv).
TEST(CliDiagnostics, AFailedLoadSaysTheFileCannotBeRead) {
    if (vyrk_test::vyrkconvert_path().empty()) GTEST_SKIP() << "no converter in this build";
    const std::string setpriv = "/usr/bin/setpriv";
    const bool root = ::geteuid() == 0;
    if (root && ::access(setpriv.c_str(), X_OK) != 0)
        GTEST_SKIP() << "running as root, where file modes do not hold, and without " << setpriv
                     << " to run the converter as another user";
    // As root the command is put behind setpriv, otherwise it runs directly. The control run and
    // the checks share this, so they differ only in the input file.
    const auto run = [&](const std::string& input) {
        std::vector<std::string> argv;
        if (root) argv = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.insert(argv.end(), {vyrk_test::vyrkconvert_path(), "-f", input, "-s", "funtxt"});
        return vyrk_test::run_process(argv);
    };
    const std::string dir = vyrk_test::temp_dir();
    // The other user must be able to enter the test's folder, otherwise even the readable file
    // would be out of reach.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string doc = "#vyrk::io::wesnoth_serializer\n[s=app::S]\nk=1\n[/s]\n";
    const std::string readable = dir + "/readable.cfg";
    vyrk_test::write_file(readable, doc);
    ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
    // The control: the same document under open modes must convert, so the failures below come
    // from the modes alone.
    const vyrk_test::process_result ok = run(readable);
    // As root this may only mean that user 65534 cannot reach the build tree, so the test is
    // skipped. For an ordinary user the assertion below makes it a failure.
    if (root && ok.exit_code != 0)
        GTEST_SKIP() << "user 65534 cannot run the converter of this build tree: " << ok.err;
    ASSERT_EQ(ok.exit_code, 0) << ok.err;

    const std::string locked = dir + "/locked.cfg";
    vyrk_test::write_file(locked, doc);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const std::string shut = dir + "/shut";
    // The folder starts open to its owner because the file has to be written into it before the
    // mode is set to 0.
    ASSERT_EQ(::mkdir(shut.c_str(), 0700), 0);
    const std::string inside = shut + "/inside.cfg";
    vyrk_test::write_file(inside, doc);
    ASSERT_EQ(::chmod(shut.c_str(), 0), 0);
    // One file is refused by its own mode and the other by its folder's, and both must give the
    // same message.
    for (const std::string& file : {locked, inside}) {
        SCOPED_TRACE(file);
        const vyrk_test::process_result r = run(file);
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  load_failed + file + ": error: the file cannot be read (permission denied)\n");
    }
    // The test's folder is removed when it passes.
    ::chmod(shut.c_str(), 0700);
    ::chmod(locked.c_str(), 0644);
}

// The reason comes from the one read: a FIFO whose writer sent nothing is read once (a
// second open would wait for a writer for ever), and a pipe named /dev/stdin shows the
// line it brought, not the emptiness a second read would find.
TEST(CliDiagnostics, TheReasonComesFromTheOneRead) {
    if (vyrk_test::vyrkconvert_path().empty()) GTEST_SKIP() << "no converter in this build";
    const std::string dir = vyrk_test::temp_dir();
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    vyrk_test::process_options quick;
    quick.timeout_s = 20;
    struct read_case {
        std::string script; // $0 is the converter, $1 the FIFO
        std::string input;
        std::string err;
    };
    const read_case cases[] = {
        {"\"$0\" -f \"$1\" -s compact & : > \"$1\"; wait $!", "",
         load_failed + fifo + ": error: the file is empty\n"},
        {"printf 'garbage\\n' > \"$1\" & exec \"$0\" -f \"$1\" -s compact", "",
         load_failed + fifo + ": error: its first line names no known format: \"garbage\"\n"},
        {"exec \"$0\" -f /dev/stdin -s compact", "garbage\n",
         load_failed + "/dev/stdin: error: its first line names no known format: \"garbage\"\n"},
        {"exec \"$0\" -f /dev/stdin -S compact -s compact", "",
         load_failed + "/dev/stdin: error: the file is empty\n"},
        {"exec \"$0\" -f \"$1\"/../missing -S compact -s compact", "",
         load_failed + fifo + "/../missing: error: the file does not exist\n"},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.script);
        quick.input = c.input;
        const vyrk_test::process_result r = vyrk_test::run_process(
            {"/bin/sh", "-c", c.script, vyrk_test::vyrkconvert_path(), fifo}, quick);
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// A save that fails names the file and the cause on the line after the fixed one.
TEST(CliDiagnostics, AFailedSaveSaysWhyNamingTheFile) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string doc = "#vyrk::io::wesnoth_serializer\n[s=app::S]\nk=1\n[/s]\n";
    const std::string saved_failed = "vyrkconvert error: Error saving output!\n";
    const std::string plain = dir + "/plain";
    vyrk_test::write_file(plain, "x\n");
    const std::pair<std::string, std::string> cases[] = {
        {dir, "the file cannot be written (is a directory)"},
        {dir + "/no/such/out", "the file cannot be written (no such file or directory)"},
        {plain + "/below", "the file cannot be written (not a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const vyrk_test::process_result r =
            vyrk_test::run_vyrkconvert({"-f", "-", "-s", "funtxt", "-o", c.first}, doc);
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.err, saved_failed + c.first + ": error: " + c.second + "\n");
    }
    EXPECT_EQ(vyrk_test::read_file(plain), "x\n");

    // A tree the writer refuses: the reason repeats the writer's own line, for a file
    // and for standard output.
    const std::string odd = "51191011\nf101n01Xe107bad key0001vf0\n51190000\n";
    const std::string refusal = "node 'n': key 'bad key' would not be read back as it is (read "
                                "back, node 'n' differs in key 'bad key')";
    const std::string writer_line =
        "vyrk::io::funtxt_serializer: refusing to write the tree: " + refusal + ".\n";
    const std::string out = dir + "/out.txt";
    for (const std::string& target : {out, std::string("-")}) {
        SCOPED_TRACE(target);
        const vyrk_test::process_result r =
            vyrk_test::run_vyrkconvert({"-f", "-", "-s", "funtxt", "-o", target}, odd);
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, writer_line + saved_failed + (target == "-" ? "<stdout>" : target) +
                             ": error: the writer refused the tree: " + refusal + "\n");
    }
}

} // namespace

// Successful runs: conversions between compact and parens, option forms, output
// targets, plug-in options; and failed writes to standard output.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_support.hpp"
#include "exit_codes.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"

namespace {

using cli_test::compact_doc;
using cli_test::located;
using cli_test::matches;
using cli_test::parens_doc;
using cli_test::regex_escape;
using vyrk_test::process_result;
using vyrk_test::run_vyrkconvert;

// The compact document's records after its cookie line.
const std::string compact_body = "f104root03Fooe101a0005hellof103kid03Barf0\nf0\n";

// "@C" and "@P" in an argument stand for files holding compact_doc and parens_doc;
// "@DIR" for the test's directory. The input `stdin_doc` goes to standard input.
struct conversion_case {
    // Names the case in failure output and, with each character that is not alphanumeric turned
    // into "_", in the test's name. Labels must therefore still differ after that change.
    std::string label;
    std::vector<std::string> args;
    std::string stdin_doc;
    // Compared byte for byte with standard output. Since the test also demands exit_success and an
    // empty standard error, a run that prints a warning does not fit this table.
    std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its label and
// not as a dump of the struct's bytes.
void PrintTo(const conversion_case& c, std::ostream* os) { *os << c.label; }

// Replaces the file tokens once the test's directory is known; the table itself is built before
// any directory exists. With dir "/tmp/t", "@DIR/missing" becomes "/tmp/t/missing" and "@C"
// becomes "/tmp/t/doc.cmp"; arguments without a token pass through unchanged.
std::vector<std::string> expand(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> out;
    // Taken by value because the argument is edited in place while `args` stays const.
    for (std::string a : args) {
        // The tokens are tried in this order on the same string, so text put in by an earlier one
        // is searched again for the later ones. The directory's own path must not contain a token.
        const std::pair<const char*, std::string> tokens[] = {
            {"@C", dir + "/doc.cmp"}, {"@P", dir + "/doc.par"}, {"@DIR", dir}};
        for (const auto& t : tokens) {
            // Only the first occurrence of each token is replaced, which is enough while an
            // argument names one file.
            const std::string::size_type at = a.find(t.first);
            if (at != std::string::npos) a.replace(at, std::string(t.first).size(), t.second);
        }
        out.push_back(a);
    }
    return out;
}

// Writes both documents under the names that expand() puts in for "@C" and "@P". Several tests
// below also spell "/doc.cmp" and "/doc.par" out, so a renamed file has to change in all these
// places.
std::string fixture_dir() {
    const std::string dir = vyrk_test::temp_dir();
    vyrk_test::write_file(dir + "/doc.cmp", compact_doc);
    vyrk_test::write_file(dir + "/doc.par", parens_doc);
    return dir;
}

class CliConversion : public ::testing::TestWithParam<conversion_case> {};

TEST_P(CliConversion, WritesTheTreeToStdout) {
    const conversion_case& c = GetParam();
    const process_result r = run_vyrkconvert(expand(c.args, fixture_dir()), c.stdin_doc);
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_success);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
}

// Both documents hold the same tree, so the expected text follows from the output format alone,
// whichever format was read. "@DIR/missing" is never created: a run that picked the losing long
// option would fail to load instead of passing unnoticed. In the terminator case, "-S nosuch"
// after "--" plays the same part, as it would force an unknown reader if it were seen.
INSTANTIATE_TEST_SUITE_P(
    Roads, CliConversion,
    ::testing::Values(
        conversion_case{
            "compact stdin to compact", {"-s", "compact", "-f", "-"}, compact_doc, compact_doc},
        conversion_case{"compact file to parens", {"-s", "parens", "-f", "@C"}, "", parens_doc},
        conversion_case{"parens file to compact", {"-s", "compact", "-f", "@P"}, "", compact_doc},
        // A named input is opened once, so a pipe given by name loses nothing.
        conversion_case{"pipe given as a file name",
                        {"-s", "compact", "-f", "/dev/stdin"},
                        compact_doc,
                        compact_doc},
        conversion_case{
            "parens stdin to parens", {"-s", "parens", "-f", "-"}, parens_doc, parens_doc},
        // Output format by alias, cookie, class name and class name without suffix.
        conversion_case{"format by cookie", {"-s", "51191011", "-f", "@P"}, "", compact_doc},
        conversion_case{"format by class name",
                        {"-s", "vyrk::io::compact_serializer", "-f", "@P"},
                        "",
                        compact_doc},
        conversion_case{
            "format by short class name", {"-s", "vyrk::io::parens", "-f", "@C"}, "", parens_doc},
        // Option forms: last wins, short beats long in either order.
        conversion_case{
            "last -s wins", {"-s", "compact", "-s", "parens", "-f", "@C"}, "", parens_doc},
        conversion_case{"short format beats long",
                        {"--format", "parens", "-s", "compact", "-f", "@P"},
                        "",
                        compact_doc},
        conversion_case{"short format beats later long",
                        {"-s", "compact", "--format=parens", "-f", "@P"},
                        "",
                        compact_doc},
        conversion_case{"long forms alone", {"-format=parens", "---file", "@C"}, "", parens_doc},
        conversion_case{"short input beats long",
                        {"-s", "parens", "--file", "@DIR/missing", "-f", "@C"},
                        "",
                        parens_doc},
        conversion_case{"short input beats later long",
                        {"-s", "parens", "-f", "@C", "--file", "@DIR/missing"},
                        "",
                        parens_doc},
        conversion_case{
            "output '-' is stdout", {"-s", "compact", "-f", "@P", "-o", "-"}, "", compact_doc},
        conversion_case{
            "empty output is stdout", {"-s", "compact", "-f", "@P", "-o="}, "", compact_doc},
        conversion_case{"stray words and a terminator",
                        {"word", "-s", "compact", "-f", "-", "--", "-z", "-S", "nosuch"},
                        parens_doc,
                        compact_doc},
        // Generic cookie lines name the reading format; the reader starts on line two.
        conversion_case{"generic cookie with alias",
                        {"-s", "compact", "-f", "-"},
                        "#!/vyrk/io/serializer compact\n" + compact_body,
                        compact_doc},
        conversion_case{"generic cookie with class name",
                        {"-s", "parens", "-f", "-"},
                        "#vyrk::io::serializer vyrk::io::compact_serializer\n" + compact_body,
                        parens_doc},
        // A forced reader sees the whole input, cookie line included.
        conversion_case{"forced reader on stdin",
                        {"-S", "compact", "-s", "parens", "-f", "-"},
                        compact_doc,
                        parens_doc},
        conversion_case{"forced reader on a file",
                        {"-S", "parens", "-s", "compact", "-f", "@P"},
                        "",
                        compact_doc},
        conversion_case{"forced reader without cookie",
                        {"-S", "vyrk::io::compact", "-s", "compact", "-f", "-"},
                        compact_body,
                        compact_doc},
        conversion_case{
            "empty -S detects the format", {"-S=", "-s", "parens", "-f", "@C"}, "", parens_doc}),
    [](const ::testing::TestParamInfo<conversion_case>& case_info) {
        // GoogleTest accepts only letters, digits and underscores in these names and requires them
        // to be unique within the suite. "last -s wins" becomes "last__s_wins".
        std::string name;
        // The cast is needed because std::isalnum is undefined for negative values other than EOF,
        // and plain char may be signed.
        for (char ch : case_info.param.label)
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(CliOutput, WritesFileAndNothingToStdout) {
    const std::string dir = fixture_dir();
    const std::string out = dir + "/out.cmp";
    // The target exists before the run, so the exact comparison at the end also fails if the
    // converter appends to the file instead of replacing its contents.
    vyrk_test::write_file(out, "old contents that are longer than the new document....\n");
    const process_result r = run_vyrkconvert({"-s", "compact", "-f", dir + "/doc.par", "-o", out});
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_success);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(vyrk_test::read_file(out), compact_doc);
}

TEST(CliOutput, ShortOutputNameBeatsLong) {
    const std::string dir = fixture_dir();
    const process_result r = run_vyrkconvert(
        {"--output", dir + "/long", "-s", "parens", "-f", dir + "/doc.cmp", "-o", dir + "/short"});
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_success);
    EXPECT_EQ(vyrk_test::read_file(dir + "/short"), parens_doc);
    // Opening for reading fails when the file is absent, so this checks that the losing name was
    // not even created, beyond not being written.
    EXPECT_FALSE(std::ifstream(dir + "/long").good());
}

TEST(CliOutput, StrayInputNeverReachesStdout) {
    // The compact reader skips characters it cannot place; they must not be mixed
    // into the converted document.
    const process_result r =
        run_vyrkconvert({"-s", "compact", "-f", "-"}, "51191011\nxyz\rf10000f0\n");
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_success);
    // The "xyz" and the carriage return are gone, while the node with zero-length name and class
    // ("f1", "00", "00", "f0") survives. The input has no closing cookie line; the writer adds its
    // own. Standard error is left unchecked here, as skipped characters are echoed there.
    EXPECT_EQ(r.out, "51191011\nf10000f0\n51190000\n");
}

TEST(CliOutput, VerboseForcedReaderIsReported) {
    const process_result r =
        run_vyrkconvert({"-v", "-S", "compact", "-s", "compact", "-f", "-"}, compact_doc);
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_success);
    EXPECT_EQ(r.out, compact_doc);
    // matches() needs the pattern to cover the whole text, so this also rules out any second
    // message. located() accepts any line number, which keeps the test valid when main.cpp is
    // edited.
    EXPECT_TRUE(matches(r.err, located("Forcing input serializer: compact")));
}

// Runs the converter through the shell with its stdout redirected by `redirect`.
process_result run_redirected(const std::string& redirect, const std::vector<std::string>& args,
                              const std::string& input) {
    // The shell takes the word after the script as $0 and the rest as "$@", so the converter's
    // arguments arrive unsplit and unexpanded, while `redirect` is parsed as shell syntax. With
    // exec the converter replaces the shell, and the exit code seen is its own.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect,
                                  vyrk_test::vyrkconvert_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return vyrk_test::run_process(argv, input);
}

TEST(CliOutput, FailedWriteToStdoutIsExitFive) {
    // On Linux, writes to /dev/full fail for lack of space, while ">&-" starts the converter with
    // descriptor 1 closed. The second member is the system's reason as it appears, in lower case,
    // in the message.
    const std::pair<std::string, std::string> cases[] = {{">/dev/full", "no space left on device"},
                                                         {">&-", "bad file descriptor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const process_result r = run_redirected(c.first, {"-s", "compact", "-f", "-"}, compact_doc);
        EXPECT_EQ(r.exit_code, vyrkconvert::exit_not_saved);
        EXPECT_EQ(r.err, "vyrkconvert error: Error saving output!\n<stdout>: error: the output "
                         "cannot be written (" +
                             c.second + ")\n");
    }
    // The same run into a working stdout succeeds, so the redirect made the difference.
    const process_result ok =
        run_redirected(">/dev/null", {"-s", "compact", "-f", "-"}, compact_doc);
    EXPECT_EQ(ok.exit_code, vyrkconvert::exit_success);
    EXPECT_EQ(ok.err, "");
}

// ---- plug-in options ----

const std::string missing_dll_warning =
    "Warning: " + regex_escape("DLL error: 'nosuch.dll': vyrk::plugin::open(nosuch.dll): No DLL "
                               "found in vyrk::plugin::path().");

// VYRK_BINARY_DIR has to be defined by the build as a string literal. The built library doubles as
// a plug-in file that is known to exist.
std::string library_path() { return std::string(VYRK_BINARY_DIR) + "/src/libvyrk.so"; }

TEST(CliPlugin, MissingOptionalDllWarnsAndConverts) {
    const std::string dir = fixture_dir();
    const process_result r =
        run_vyrkconvert({"-DL", "nosuch.dll", "-s", "compact", "-f", dir + "/doc.par"});
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_success);
    EXPECT_EQ(r.out, compact_doc);
    // The warning appears although "-v" was not given, unlike the report of a successful load.
    EXPECT_TRUE(matches(r.err, located(missing_dll_warning)));
}

TEST(CliPlugin, EveryDllOptionIsHandledInOrder) {
    const process_result r = run_vyrkconvert({"-DL", "nosuch.dll", "-DL", "nosuch.dll", "-K"});
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_success);
    EXPECT_EQ(r.out, cli_test::plain_list + "\n");
    // The parser's option map keeps just the last value of a repeated name, so two warnings show
    // that each "-DL" was acted on separately.
    EXPECT_TRUE(matches(r.err, located(missing_dll_warning) + located(missing_dll_warning)));
}

TEST(CliPlugin, OnlyExactDashDlFormsOpenLibraries) {
    // "--dl NAME" and "-dl=NAME" are ordinary options: no DLL is opened, no error.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--dl", "nosuch.dll", "-K"},
                                               {"-dl=nosuch.dll", "-K"},
                                               {"--DL", "nosuch.dll", "-K"}}) {
        SCOPED_TRACE(args.front());
        const process_result r = run_vyrkconvert(args);
        EXPECT_EQ(r.exit_code, vyrkconvert::exit_success);
        // An attempt to open nosuch.dll would leave the missing-DLL warning here, so an empty
        // standard error shows that none was made.
        EXPECT_EQ(r.err, "");
    }
}

TEST(CliPlugin, LoadedDllIsReportedOnlyWhenVerbose) {
    const std::string lib = library_path();
    const process_result quiet = run_vyrkconvert({"-dl", lib, "-K"});
    EXPECT_EQ(quiet.exit_code, vyrkconvert::exit_success);
    EXPECT_EQ(quiet.out, cli_test::plain_list + "\n");
    EXPECT_EQ(quiet.err, "");

    const process_result loud = run_vyrkconvert({"-v", "-dl", lib, "-V"});
    EXPECT_EQ(loud.exit_code, vyrkconvert::exit_success);
    // "1.2.4\n" is six characters, and whatever follows the version line is ignored. A version of
    // another length, such as "1.2.10", needs the count changed along with the text.
    EXPECT_EQ(loud.out.substr(0, 6), "1.2.4\n");
    // The path has to be escaped because it contains at least the dot of "libvyrk.so", which a
    // regex would let match any character.
    EXPECT_TRUE(matches(loud.err, located("Loaded DLL: " + regex_escape(lib))));
}

// A document's cookie line must never make the converter load a library, neither by
// a path nor from the current directory. The dynamic loader's own log (LD_DEBUG)
// shows whether a library was initialised; an explicit -DL of the same file is the
// control that proves the log works here.
TEST(CliPlugin, CookieLineNeverLoadsALibrary) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string probe = dir + "/probe.dll";
    // The probe is a copy of a real library, so that it can be loaded at all; a dummy file would
    // never be initialised and the checks below would pass for nothing.
    vyrk_test::write_file(probe, vyrk_test::read_file(library_path()));
    ASSERT_FALSE(vyrk_test::read_file(probe).empty());
    const std::map<std::string, std::string> env{{"LD_DEBUG", "files"}};
    // The probe's own path sets it apart in the log from libvyrk.so, whose contents it shares.
    const std::string loaded_marker = "calling init: " + probe;

    // The control uses the same environment and working directory as the runs below. Without its
    // marker in the log, a missing marker there would prove nothing, hence the skip.
    const process_result control = run_vyrkconvert({"-DL", probe, "-K"}, "", env, dir);
    ASSERT_EQ(control.exit_code, vyrkconvert::exit_success);
    if (control.err.find(loaded_marker) == std::string::npos)
        GTEST_SKIP() << "the dynamic loader does not log with LD_DEBUG here";

    for (const std::string& cookie : std::vector<std::string>{
             "#vyrk::io::serializer " + probe, "#!/vyrk/io/serializer " + probe,
             "#vyrk::io::serializer probe", "#vyrk::io::serializer probe.dll",
             "#!/vyrk/io/serializer ./probe.dll"}) {
        SCOPED_TRACE(cookie);
        // The records after the cookie line are valid compact ones, so the failed load is due to
        // the name in the cookie. The working directory holds probe.dll, which gives the bare and
        // relative names a file to find.
        const process_result r =
            run_vyrkconvert({"-s", "compact", "-f", "-"}, cookie + "\n" + compact_body, env, dir);
        EXPECT_EQ(r.exit_code, vyrkconvert::exit_not_loaded);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find(loaded_marker), std::string::npos);
        // Standard error also carries the loader's log, so the message is searched for instead of
        // being compared with the whole text.
        EXPECT_NE(r.err.find("vyrkconvert error: Error loading node tree from input stream!\n"),
                  std::string::npos);
    }
}

} // namespace

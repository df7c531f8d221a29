// Every way a run can fail: exit code, the whole stderr, and nothing on stdout.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_support.hpp"
#include "exit_codes.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"

namespace {

using cli_test::compact_doc;
using cli_test::located;
using cli_test::matches;
using cli_test::plain_list;
using cli_test::regex_escape;
using cli_test::verbose_list;

// Starts the plain-text messages below, so a change to the program's prefix is made here once.
// These constants are raw text: they hold regex characters such as "." and "(", and must go
// through exact() before they become part of an err_regex.
const std::string error = "vyrkconvert error: ";
// Ends in a newline because the list of formats follows on a line of its own. A case adds
// plain_list, or verbose_list when -v is given, then a newline and see_help.
const std::string no_format = error + "No output format (serializer) specified. Try using [-s or "
                                      "--format] with one of:\n";
// Expected only where no format name was given at all. A name that is given but unknown, such as
// 'nosuch', ends with the list and has no such hint after it.
const std::string see_help = "Use -? or --help to see the full list of options.\n";
// Only the first of two lines: each load case adds a second one that names the input and the
// reason, so this text alone never matches a whole stderr.
const std::string load_failed = error + "Error loading node tree from input stream!\n";
// Unlike a failed load, a failed save gives no reason line, so this is the complete stderr for
// both the missing directory and the full device.
const std::string save_failed = error + "Error saving output!\n";
// A reader's error, and the position line after it (where the reader detected it).
const std::string compact_size_error =
    "compact:128: " +
    regex_escape("READSIZE(2) error: error converting word hex number: zz: YYText()==f1");
// Already escaped, like compact_size_error and unlike the other messages. Join it to a pattern
// outside exact(); escaping it a second time would make the pattern look for literal backslashes.
const std::string parens_eof_error =
    regex_escape("Reached EOF while reading value for property 'a'. This shouldn't happen.");
const std::string no_compression =
    error + "zlib/bzip2 compression is not supported by your libvyrk.\n";

// "@IN" in an argument stands for an existing compact file, "@DIR" for the test's
// own (empty apart from that file) directory.
struct failure_case {
    // Shown when a case fails and also turned into the test's name by the lambda at the end of the
    // table. Two labels must still differ once every character other than a letter or digit has
    // become "_", because gtest wants unique names.
    std::string label;
    // Passed in this order after the two tokens are filled in. The order matters in some cases:
    // "-dl" with a missing DLL comes before "-K" to show that the run stops there and prints no
    // list.
    std::vector<std::string> args;
    // Has an effect only in cases that read "-"; the other cases leave it empty.
    std::string input; // standard input
    // Taken from the converter's own constants, so the table checks which failure is reported and
    // not the number behind it.
    int exit_code;
    std::string err_regex; // the whole of stderr
};

// gtest finds this by argument-dependent lookup, so it must stay in the same namespace as
// failure_case. Without it gtest would fall back on dumping the bytes of the struct.
void PrintTo(const failure_case& c, std::ostream* os) { *os << c.label; }

// Has no state of its own; it only ties the test body below to the table of cases. Whatever a run
// needs is built inside the body, so the cases do not depend on each other.
class CliFailure : public ::testing::TestWithParam<failure_case> {};

// Runs the converter once for each row of the table: it prepares the input file, fills in the
// tokens, starts the program and compares the three results. The checks are EXPECT ones, so a
// wrong exit code still lets the stderr and stdout checks report, which usually tells why the code
// was wrong.
TEST_P(CliFailure, ExitsWithItsCodeAndMessage) {
    const failure_case& c = GetParam();
    const std::string dir = vyrk_test::temp_dir();
    const std::string in = dir + "/in.cmp";
    // Written for every case, even those that do not use "@IN". This is valid compact input, so a
    // case that names it fails for the reason under test and not because of the document.
    vyrk_test::write_file(in, compact_doc);
    std::vector<std::string> args;
    // Taken by value on purpose: the parameter is const and shared, and the replacement below
    // changes the string.
    for (std::string a : c.args) {
        // Each token is replaced at most once in an argument, at its first position, and may stand
        // inside a longer text: "@DIR/missing.txt" becomes the directory followed by
        // "/missing.txt". An argument without a token passes through unchanged.
        for (const std::string& token : {std::string("@IN"), std::string("@DIR")}) {
            const std::string::size_type at = a.find(token);
            if (at != std::string::npos) a.replace(at, token.size(), token == "@IN" ? in : dir);
        }
        args.push_back(a);
    }
    const vyrk_test::process_result r = vyrk_test::run_vyrkconvert(args, c.input);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_TRUE(matches(r.err, c.err_regex));
    // Error texts, the format lists among them, belong on stderr. A script that captures stdout
    // must get nothing from a failed run.
    EXPECT_EQ(r.out, "");
}

// A short name for the table, marking the parts that must match character by character. Pieces
// with wildcards are joined on outside the call, otherwise ".*" would be searched for literally.
std::string exact(const std::string& text) { return regex_escape(text); }

// A wesnoth document (no cookie line) one level deeper than the readers build, and what
// the converter says about it: the builder's line, then the exception at the refused
// node, the first one on line `line`.
const std::string too_deep_wesnoth = [] {
    std::string s;
    for (int i = 0; i <= 4096; ++i) s += "[n=Foo]\n";
    // Closes every node again, so that depth is the only thing wrong with the document and no
    // other syntax error can be the cause of the failure.
    for (int i = 0; i <= 4096; ++i) s += "[/n]\n";
    return s;
}();
std::string too_deep_error(int line) {
    const std::string refused = exact("reading refused.");
    return "vyrk/io/data_node_format\\.hpp:[0-9]+ : " +
           exact("open_node(Foo,n) error: nodes nested deeper than 4096 levels are refused!\n") +
           located("Exception caught: .*" + refused) +
           exact("<stdin>:" + std::to_string(line) + ":1: error: ") + ".*" + refused + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CliFailure,
    ::testing::Values(
        failure_case{"no arguments",
                     {},
                     "",
                     vyrkconvert::exit_no_output_format,
                     exact(no_format + plain_list + "\n" + see_help)},
        failure_case{"verbose list in the message",
                     {"-v", "-f", "@IN"},
                     "",
                     vyrkconvert::exit_no_output_format,
                     exact(no_format + verbose_list + "\n" + see_help)},
        failure_case{"empty format value",
                     {"-s=", "-f", "@IN"},
                     "",
                     vyrkconvert::exit_no_output_format,
                     exact(no_format + plain_list + "\n" + see_help)},
        // The output serializer is looked up before the input is opened (no code 4)
        // and before the compression and forced-input checks.
        failure_case{"unknown format",
                     {"-s", "nosuch", "-f", "@DIR/missing.txt", "-S", "nosuch", "-z"},
                     "",
                     vyrkconvert::exit_no_output_format,
                     exact(error + "No Serializer found for name 'nosuch'. Try one of:\n" +
                           plain_list + "\n")},
        failure_case{"format name with trailing blank",
                     {"-s", "compact "},
                     "",
                     vyrkconvert::exit_no_output_format,
                     exact(error + "No Serializer found for name 'compact '. Try one of:\n" +
                           plain_list + "\n")},
        failure_case{"no input",
                     {"-s", "compact"},
                     "",
                     vyrkconvert::exit_no_input_file,
                     exact(error + "No input file specified.\n")},
        failure_case{"empty input name",
                     {"-s", "compact", "-f="},
                     "",
                     vyrkconvert::exit_no_input_file,
                     exact(error + "No input file specified.\n")},
        // Compression is refused before the input is even looked at.
        failure_case{"-z",
                     {"-s", "compact", "-z"},
                     "",
                     vyrkconvert::exit_compression_requested,
                     exact(no_compression)},
        failure_case{"--bz",
                     {"-s", "compact", "--bz"},
                     "",
                     vyrkconvert::exit_compression_requested,
                     exact(no_compression)},
        failure_case{"-z=0 with input",
                     {"-s", "compact", "-z=0", "-f", "@IN"},
                     "",
                     vyrkconvert::exit_compression_requested,
                     exact(no_compression)},
        failure_case{"missing input file",
                     {"-s", "compact", "-f", "@DIR/missing.txt"},
                     "",
                     vyrkconvert::exit_not_loaded,
                     exact(load_failed) + ".*/missing\\.txt: error: the file does not exist\n"},
        failure_case{"input is a directory",
                     {"-s", "compact", "-f", "@DIR"},
                     "",
                     vyrkconvert::exit_not_loaded,
                     exact(load_failed) + "[^\n]*: error: the file is a directory\n"},
        failure_case{"empty stdin",
                     {"-s", "compact", "-f", "-"},
                     "",
                     vyrkconvert::exit_not_loaded,
                     exact(load_failed + "<stdin>: error: the input is empty\n")},
        failure_case{
            "unknown cookie",
            {"-s", "compact", "-f", "-"},
            "no cookie here\n",
            vyrkconvert::exit_not_loaded,
            exact(load_failed +
                  "<stdin>: error: its first line names no known format: \"no cookie here\"\n")},
        failure_case{
            "cookie with a trailing blank",
            {"-s", "compact", "-f", "-"},
            "51191011 \nf104root03Fooe101a0005hellof103kid03Barf0\nf0\n",
            vyrkconvert::exit_not_loaded,
            exact(load_failed +
                  "<stdin>: error: its first line names no known format: \"51191011 \"\n")},
        failure_case{
            "first byte is a newline",
            {"-s", "compact", "-f", "-"},
            "\n51191011\n",
            vyrkconvert::exit_not_loaded,
            exact(load_failed + "<stdin>: error: its first line names no known format: \"\"\n")},
        failure_case{"generic cookie naming nothing",
                     {"-s", "compact", "-f", "-"},
                     "#vyrk::io::serializer nosuch_serializer\nf10000f0\n",
                     vyrkconvert::exit_not_loaded,
                     exact(load_failed + "<stdin>: error: its first line names no known format: "
                                         "\"#vyrk::io::serializer nosuch_serializer\"\n")},
        failure_case{"generic cookie not at the line start",
                     {"-s", "compact", "-f", "-"},
                     "xx#!/vyrk/io/serializer compact\nf10000f0\n",
                     vyrkconvert::exit_not_loaded,
                     exact(load_failed + "<stdin>: error: its first line names no known format: "
                                         "\"xx#!/vyrk/io/serializer compact\"\n")},
        failure_case{"output directory missing",
                     {"-s", "compact", "-f", "@IN", "-o", "@DIR/no/such/dir/out.cmp"},
                     "",
                     vyrkconvert::exit_not_saved,
                     exact(save_failed) + ".*/no/such/dir/out\\.cmp: error: " +
                         exact("the file cannot be written (no such file or directory)\n")},
        failure_case{"output to a full device",
                     {"-s", "compact", "-f", "@IN", "-o", "/dev/full"},
                     "",
                     vyrkconvert::exit_not_saved,
                     exact(save_failed +
                           "/dev/full: error: the file cannot be written (no space left on "
                           "device)\n")},
        failure_case{"unknown forced input",
                     {"-S", "nosuch", "-s", "compact", "-f", "@IN"},
                     "",
                     vyrkconvert::exit_unknown_input_format,
                     exact(error + "Could not load forced input serializer 'nosuch'!\n")},
        failure_case{"unknown forced input, verbose",
                     {"-v", "-S", "nosuch", "-s", "compact", "-f", "@IN"},
                     "",
                     vyrkconvert::exit_unknown_input_format,
                     located("Forcing input serializer: nosuch") +
                         exact(error + "Could not load forced input serializer 'nosuch'!\n")},
        // Exceptions reach the top-level handler: code 9 and one located line.
        failure_case{"-dl without a name",
                     {"-s", "compact", "-f", "@IN", "-dl"},
                     "",
                     vyrkconvert::exit_exception,
                     located("Exception caught: " +
                             exact("-dl/-DL parameters require a following argument (filename "
                                   "or DLL class name)"))},
        failure_case{"-DL without a name",
                     {"-K", "-DL"},
                     "",
                     vyrkconvert::exit_exception,
                     located("Exception caught: " +
                             exact("-dl/-DL parameters require a following argument (filename "
                                   "or DLL class name)"))},
        failure_case{"-dl of a missing DLL stops before -K",
                     {"-dl", "nosuch.dll", "-K"},
                     "",
                     vyrkconvert::exit_exception,
                     located("Exception caught: " +
                             exact("DLL error: 'nosuch.dll': vyrk::plugin::open(nosuch.dll): No "
                                   "DLL found in vyrk::plugin::path()."))},
        failure_case{
            "lone dash", {"-"}, "", vyrkconvert::exit_exception, located("Exception caught: .+")},
        failure_case{"only dashes after options",
                     {"-K", "---"},
                     "",
                     vyrkconvert::exit_exception,
                     located("Exception caught: .+")},
        failure_case{"malformed compact document",
                     {"-s", "compact", "-f", "-"},
                     "51191011\nf1zz",
                     vyrkconvert::exit_exception,
                     located("Exception caught: .*READSIZE\\(2\\).*") +
                         exact("<stdin>:2:1: error: ") + compact_size_error + "\n"},
        failure_case{"malformed compact document, forced",
                     {"-S", "compact", "-s", "compact", "-f", "-"},
                     "f1zz",
                     vyrkconvert::exit_exception,
                     located("Exception caught: .*READSIZE\\(2\\).*") +
                         exact("<stdin>:1:1: error: ") + compact_size_error + "\n"},
        failure_case{"malformed parens document",
                     {"-s", "compact", "-f", "-"},
                     "(vyrk::parens)\nroot=(Foo (a unterminated",
                     vyrkconvert::exit_exception,
                     located("Exception caught: .*" + parens_eof_error) +
                         exact("<stdin>:2:26: error: ") + ".*" + parens_eof_error + "\n"},
        failure_case{"document nested too deep",
                     {"-s", "compact", "-f", "-"},
                     "#vyrk::io::wesnoth_serializer\n" + too_deep_wesnoth,
                     vyrkconvert::exit_exception,
                     too_deep_error(4098)},
        failure_case{"document nested too deep, forced",
                     {"-S", "wesnoth", "-s", "compact", "-f", "-"},
                     too_deep_wesnoth,
                     vyrkconvert::exit_exception,
                     too_deep_error(4097)}),
    [](const ::testing::TestParamInfo<failure_case>& case_info) {
        std::string name;
        for (char ch : case_info.param.label)
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

} // namespace

// The informational options: -K, -V and -? with their exact texts and precedence.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_support.hpp"
#include "exit_codes.hpp"
#include "support/process.hpp"

namespace {

using cli_test::plain_list;
using cli_test::verbose_list;
using vyrk_test::run_vyrkconvert;

// Serves twice: as the whole output of -V and as the opening of the help text, so a new version
// number is changed here and in the verbose text below.
const std::string version_text = "1.2.4\n";
// Takes the place of version_text when -v is given, for -V and for the help alike. The empty line
// at its end belongs to the expected output.
const std::string verbose_version_text =
    "1.2.4\n"
    "Linked against vyrk version 1.2.4\n"
    "vyrkconvert is a tool to convert data between the formats supported by libvyrk.\n"
    "This software is released under the MIT licence (see the LICENSE file).\n"
    "This software comes with NO WARRANTY of any type.\n"
    "Documentation: the vyrkconvert(1) man page and README.md.\n"
    "\n";

// Does not contain the version; the cases put one of the two version texts before it. It is
// compared byte for byte, so tabs, blank lines and the final empty line all count.
const std::string help_body =
    "\nCommand-line options:\n\n"
    "\t-?, --help:\n\t\tShows help text on stdout and exits with code 0.\n"
    "\t-f,--file FILENAME:\n\t\tSets input file name. The name '-' means stdin.\n"
    "\t-K, --known-serializers:\n\t\tListed known/loaded Serializers (format handlers).\n"
    "\t-o, --output FILENAME:\n\t\tSets output filename. The name '-' means stdout.\n"
    "\t-s, --format SERIALIZER:\n\t\tSets the output Serializer (i.e., output format).\n"
    "\t-S SERIALIZER:\n\t\tForces the specified input Serializer to be used (very rarely "
    "needed).\n"
    "\t-v, --verbose:\n\t\tEnables verbose mode: additional info will go to stderr.\n"
    "\t-V, --version:\n\t\tShows version number on stdout and exits with code 0. Use -v to "
    "output more info.\n"
    "\t-dl DLL:\n\t\tOpens DLL, which may be an absolute path or a name findable using the "
    "vyrk::plugin::path(). Causes app to exit with an error if DLL is not found or cannot be "
    "opened.\n"
    "\t-DL DLL:\n\t\tIdentical to -dl except that a failed DLL load is not fatal.\n"
    "\nAll arguments may be in any of these forms:\n"
    "\t-ARG VALUE  (an empty value is assumed to be a boolean 1)\n"
    "\t-ARG=VALUE (quote the value if it contains spaces)\n"
    "The number of leading dashes for an argument is absolutely irrelevant. When an argument "
    "is specified more than once, only the last one set takes effect.\n"
    "\nSeveral options from vyrkconvert 1.0.x are currently not available, but will be "
    "re-added eventually.\n"
    "\nYou can get more detailed help in the vyrkconvert man page.\n"
    "\n";

// Holds no exit code and no stderr text, since the test expects success and an empty stderr of
// every case.
struct info_case {
    std::vector<std::string> args;
    std::string out;
};

// There is no label here, so a failing case is shown by its arguments, each followed by a blank.
void PrintTo(const info_case& c, std::ostream* os) {
    for (const std::string& a : c.args) *os << a << ' ';
}

class CliInfoOption : public ::testing::TestWithParam<info_case> {};

// Runs the converter with the case's arguments and compares stdout as plain text, not as a
// pattern.
TEST_P(CliInfoOption, PrintsExactTextAndSucceeds) {
    const info_case& c = GetParam();
    const vyrk_test::process_result r = run_vyrkconvert(c.args);
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_success);
    EXPECT_EQ(r.out, c.out);
    // Holds for the -v cases too: the additional lines they ask for are part of the answer on
    // stdout.
    EXPECT_EQ(r.err, "");
}

// Several rows check how options are parsed: "-known-serializers" works with one dash, and
// "-help=no" still prints the help because the value is ignored. Rows that add "missing.txt",
// "nosuch" or -z show that the answer comes before any conversion check could fail. The order of
// precedence is tested with the options written backwards, "-? -V -K", so that position on the
// command line cannot explain the result. No name generator is given, so gtest numbers the cases,
// and inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, CliInfoOption,
    ::testing::Values(
        info_case{{"-K"}, plain_list + "\n"}, info_case{{"--known-serializers"}, plain_list + "\n"},
        info_case{{"-K", "-v"}, verbose_list + "\n"},
        info_case{{"-known-serializers", "--verbose"}, verbose_list + "\n"},
        info_case{{"-V"}, version_text}, info_case{{"--version"}, version_text},
        info_case{{"-V", "-v"}, verbose_version_text},
        // Presence alone counts: "-v 0" is still verbose.
        info_case{{"-V", "-v", "0"}, verbose_version_text},
        info_case{{"-?"}, version_text + help_body},
        info_case{{"--help"}, version_text + help_body},
        info_case{{"-help=no"}, version_text + help_body},
        info_case{{"-?", "-v"}, verbose_version_text + help_body},
        info_case{{"-h"}, version_text + help_body},
        info_case{{"-h", "-v"}, verbose_version_text + help_body},
        info_case{{"-s", "compact", "-f", "missing.txt", "-h"}, version_text + help_body},
        // The informational options win over a conversion, in the order -K, -V, -?.
        info_case{{"-K", "-s", "compact", "-f", "missing.txt"}, plain_list + "\n"},
        info_case{{"-?", "-V", "-K"}, plain_list + "\n"}, info_case{{"-?", "-V"}, version_text},
        info_case{{"-s", "nosuch", "-z", "-?"}, version_text + help_body}));

} // namespace

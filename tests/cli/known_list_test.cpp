// The converter's list of known formats, as the converter tests expect it, for the six
// formats of the standard build.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.hpp"
#include "support/tree_helpers.hpp"

namespace {

TEST(CliKnownList, TheSixFormatsGiveTheDocumentedTexts) {
    const std::vector<std::string> six = {"compact", "funtxt",    "funxml",
                                          "parens",  "simplexml", "wesnoth"};
    if (vyrk_test::built_formats() != six) GTEST_SKIP() << "a build with other formats";
    EXPECT_EQ(cli_test::plain_list, "51191011 compact funtxt funxml parens simplexml wesnoth ");
    EXPECT_EQ(cli_test::verbose_list,
              "#SerialTree 1\n#vyrk::io::wesnoth_serializer\n(vyrk::parens)\n51191011\n"
              "<!DOCTYPE SerialTree>\n<!DOCTYPE vyrk::simplexml>\ncompact\nfuntxt\nfunxml\n"
              "parens\nsimplexml\nwesnoth\n");
}

} // namespace

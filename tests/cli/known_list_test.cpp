// The converter's list of known formats, as the converter tests expect it: the
// documented texts of the six formats of the standard build, with whatever further
// format this build holds merged in where byte order puts it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.hpp"
#include "support/known_list.hpp"

namespace {

TEST(CliKnownList, TheSixFormatsGiveTheDocumentedTexts) {
    if (!vyrk_test::documented_formats_built())
        GTEST_SKIP() << "a build that takes some of the six out of the library";
    EXPECT_EQ(cli_test::plain_list, vyrk_test::expected_known_list(false));
    EXPECT_EQ(cli_test::verbose_list, vyrk_test::expected_known_list(true));
}

// The merge itself: a seventh format's names land in byte order, and only names of
// "_", digits and letters show in the plain list.
TEST(CliKnownList, FurtherNamesMergeInByteOrder) {
    EXPECT_EQ(vyrk_test::documented_list_with(false, {}), vyrk_test::documented_plain_list);
    EXPECT_EQ(vyrk_test::documented_list_with(false, {"lines", "#lines 1", "a_b"}),
              "51191011 a_b compact funtxt funxml lines parens simplexml wesnoth ");
    EXPECT_EQ(vyrk_test::documented_list_with(true, {"lines", "#lines 1"}),
              "#SerialTree 1\n#lines 1\n#vyrk::io::wesnoth_serializer\n(vyrk::parens)\n51191011\n"
              "<!DOCTYPE SerialTree>\n<!DOCTYPE vyrk::simplexml>\ncompact\nfuntxt\nfunxml\n"
              "lines\nparens\nsimplexml\nwesnoth\n");
}

} // namespace

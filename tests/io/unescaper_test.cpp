// The readers' unescaper undoes exactly what the reverse entity translation undoes,
// for the tables of the formats and for tables whose forms share their first bytes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../src/io/unescaper.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/strtool.hpp"

namespace {

typedef std::map<std::string, std::string> table_type;

TEST(Unescaper, AgreesWithTheReverseTranslation) {
    const std::vector<table_type> tables = {
        {{"\n", "&#010;"},
         {"\"", "&quot;"},
         {"&", "&amp;"},
         {"'", "&apos;"},
         {"<", "&lt;"},
         {">", "&gt;"}},
        {{"\\", "\\\\"}, {"\"", "\\\""}, {"\n", "\\\n"}},
        {{"\n", "\\\n"}, {"\\", "\\\\"}, {"{", "\\{"}, {"}", "\\}"}},
        {{"a", "&a;"}, {"ab", "&a"}, {"b", "&"}, {"c", "x"}}, // forms that begin one another
        {{"long", "&"}},                                      // text that would grow
        {{"x", ""}, {"y", "y"}},
    };
    std::mt19937 rng(15);
    for (const table_type& table : tables) {
        std::string alphabet = "ab xy&#;\\\n\"'<>{}qtol0";
        alphabet.push_back('\0');
        const vyrk::io::detail::unescaper u(table);
        for (int i = 0; i < 3000; ++i) {
            std::string text = vyrk_test::random_string(rng, alphabet, 0, 24);
            if (i % 3 == 0) vyrk::io::translate_entities(text, table, false);
            std::string expected = text;
            vyrk::io::translate_entities(expected, table, true);
            std::string in_place = text;
            u.decode(in_place);
            EXPECT_EQ(in_place, expected) << text;
            std::string copied = "stale";
            u.decode(copied, text.data(), text.size());
            EXPECT_EQ(copied, expected) << text;
        }
    }
}

} // namespace

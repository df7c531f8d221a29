#include <sstream>

#include "formats/format_suite.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/compact_serializer.hpp"
#include "vyrk/io/load.hpp"

namespace vyrk_test {
namespace {

const format_case& compact_case() {
    static const format_case c = [] {
        format_case f;
        f.alias = "compact";
        f.class_name = "vyrk::io::compact_serializer";
        f.cookie = "51191011";
        std::string any_byte;
        for (int b = 0; b < 256; ++b) any_byte += static_cast<char>(b);
        f.faithful.name = [any_byte](std::mt19937& r) { return random_string(r, any_byte, 0, 12); };
        f.faithful.class_name = f.faithful.name;
        f.faithful.key = f.faithful.name;
        f.faithful.value = [any_byte](std::mt19937& r) { return random_string(r, any_byte, 0, 300); };
        f.nested_document = [](std::size_t depth) {
            std::string doc = "51191011\n";
            for (std::size_t i = 0; i < depth; ++i) doc += "f101n01C";
            for (std::size_t i = 0; i < depth; ++i) doc += "f0\n";
            return doc + "51190000\n";
        };
        return f;
    }();
    return c;
}

} // namespace

VYRK_FORMAT_CASE(compact, compact_case());

namespace {

TEST(Compact, WorkedExample) {
    EXPECT_EQ(write_tree("compact", *example_tree()),
              "51191011\nf104root03Fooe101a0005hellof103kid03Barf0\nf0\n51190000\n");
}

} // namespace
} // namespace vyrk_test

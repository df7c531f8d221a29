// Every writer gives back what its reader reads: random trees with any bytes in every
// field go through every format and come back as a fixpoint (or are refused before
// anything is written), faithful trees come back at once and go between formats
// whose alphabets both hold them, and the fuzz corpora's documents, read by each
// reader, are fixpoints of their format. The checks are those of the round-trip fuzz
// targets (fuzz/round_trip_checks.hpp).

#include <filesystem>
#include <map>
#include <random>

#include "../../fuzz/round_trip_checks.hpp"
#include "formats/format_suite.hpp"

namespace vyrk_test {
namespace {

namespace fs = std::filesystem;
using vyrk::vyrk_node;

// Fields of letters and digits, and with the chance `*wild` one of the bytes that
// begin or break the formats' tokens, of anything, or one beginning with "class=".
random_tree_options wild_tree_options(const double* wild) {
    static const std::string specials = std::string("()#;*\"'\\<>[]{}=:/&!?.,+- \t\n\r", 29) + '\0';
    static const std::string word = "abcXYZ019_";
    random_tree_options o;
    auto field = [wild](std::size_t most) {
        return [wild, most](std::mt19937& r) {
            if (std::uniform_real_distribution<double>(0, 1)(r) >= *wild)
                return random_string(r, "abcXYZ_", 1, 1) + random_string(r, word, 0, most);
            switch (std::uniform_int_distribution<int>(0, 3)(r)) {
            case 0: return random_string(r, specials, 0, most);
            case 1: return "class=" + random_string(r, word + "\"' <>", 0, most);
            case 2: return random_string(r, word + "::", 1, most);
            default: {
                std::string any;
                for (int b = 0; b < 256; ++b) any += static_cast<char>(b);
                return random_string(r, word + specials + any, 0, most);
            }
            }
        };
    };
    o.name = field(8);
    o.class_name = field(10);
    o.key = field(6);
    o.value = field(24);
    return o;
}

TEST(Fixpoint, RandomTreesThroughEveryWriterAndBackAreFixpointsOrRefused) {
    std::mt19937 rng(21);
    double wild = 0;
    const random_tree_options options = wild_tree_options(&wild);
    std::map<std::string, int> written;
    for (int i = 0; i < 400; ++i) {
        const double wildness[] = {0, 0.01, 0.05, 0.3, 1};
        wild = wildness[i % 5];
        node_ptr tree = random_tree(rng, options);
        for (const std::string& format : vyrk_fuzz::all_formats()) {
            SCOPED_TRACE(format + " " + describe(*tree));
            std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> s = make_serializer(format);
            ASSERT_TRUE(s);
            std::ostringstream probe;
            ::testing::internal::CaptureStderr();
            if (s->serialize(*tree, probe)) ++written[format];
            const std::string fault = vyrk_fuzz::check_writer(format, *tree);
            ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(fault, "");
        }
    }
    // The refusals are the trees a reader could not give back: for parens, whose
    // reader is the strictest, the most; but every writer writes a good share.
    for (const std::string& format : vyrk_fuzz::all_formats())
        EXPECT_GT(written[format], 100) << format;
}

// The trees each format's tests draw as faithful are inside the alphabet the fuzz
// targets hold the format to, come back at once, and go to every other format whose
// alphabet holds them and back.
TEST(Fixpoint, FaithfulTreesGoBetweenFormatsWhoseAlphabetsHoldThem) {
    std::mt19937 rng(2112);
    for (const format_case* c : registered_format_cases()) {
        if (!c->built_in) continue;
        for (int i = 0; i < 30; ++i) {
            for (const random_tree_options& o : {c->faithful, portable_tree_options()}) {
                node_ptr tree = random_tree(rng, o);
                SCOPED_TRACE(c->alias + " " + describe(*tree));
                ASSERT_TRUE(vyrk_fuzz::within_alphabet(c->alias, *tree));
                ::testing::internal::CaptureStderr();
                std::string fault = vyrk_fuzz::check_writer(c->alias, *tree);
                for (const std::string& other : vyrk_fuzz::all_formats())
                    if (fault.empty()) fault = vyrk_fuzz::check_between(c->alias, other, *tree);
                ::testing::internal::GetCapturedStderr();
                EXPECT_EQ(fault, "");
            }
        }
    }
}

// Every document of the fuzz corpora, read by every reader: what the reader returns is
// a fixpoint of its format and goes to the formats whose alphabets hold it.
TEST(Fixpoint, FuzzCorporaReadByEveryReaderAreFixpoints) {
    std::size_t documents = 0;
    vyrk_fuzz::silence_stderr quiet;
    for (const fs::directory_entry& e :
         fs::recursive_directory_iterator(std::string(VYRK_SOURCE_DIR) + "/fuzz/corpus")) {
        if (!e.is_regular_file()) continue;
        const std::string data = read_file(e.path().string());
        ++documents;
        for (const std::string& format : vyrk_fuzz::all_formats())
            EXPECT_EQ(vyrk_fuzz::check_round_trips(format, data), "") << format << " " << e.path();
    }
    EXPECT_GT(documents, 40u);
}

} // namespace
} // namespace vyrk_test

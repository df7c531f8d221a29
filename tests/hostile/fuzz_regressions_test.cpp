// Replays every input the fuzzers once failed on (fuzz/regressions/<target>/) under
// the same checks the fuzz targets make. Under the sanitizer build this also catches
// the memory errors those inputs once caused.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/file_checks.hpp"
#include "../../fuzz/fuzz_checks.hpp"
#include "../../fuzz/round_trip_checks.hpp"
#include "exit_codes.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"

namespace {

namespace fs = std::filesystem;

const std::string regressions_dir = std::string(VYRK_SOURCE_DIR) + "/fuzz/regressions";

// The fault an input shows under its target's check ("" when it passes).
std::string replay(const std::string& target, const std::string& data) {
    if (target.rfind("read_", 0) == 0) return vyrk_fuzz::check_reader(target.substr(5), data);
    if (target.rfind("round_trip_", 0) == 0)
        return vyrk_fuzz::check_round_trips(target.substr(11), data);
    if (target == "write_trees") return vyrk_fuzz::check_trees(data);
    if (target == "config_io") return vyrk_fuzz::check_config_io(data, vyrk_test::temp_dir());
    if (target == "write_file") return vyrk_fuzz::check_write_file(data, vyrk_test::temp_dir());
    if (target == "load_stream") return vyrk_fuzz::check_loader(data);
    if (target == "parse_args") {
        // Through the real converter, in a directory of its own: whatever the
        // arguments ask for, the run must end with one of the documented codes.
        std::vector<std::string> args = vyrk_fuzz::split_arguments(data);
        args.erase(args.begin());
        const vyrk_test::process_result r =
            vyrk_test::run_vyrkconvert(args, "", {}, vyrk_test::temp_dir());
        using namespace vyrkconvert;
        const std::vector<int> documented{
            exit_success,   exit_no_output_format,     exit_no_input_file,         exit_not_loaded,
            exit_not_saved, exit_unknown_input_format, exit_compression_requested, exit_exception};
        for (int code : documented)
            if (r.exit_code == code) return "";
        return "vyrkconvert ended with " + std::to_string(r.exit_code) + ": " + r.err;
    }
    return "unknown fuzz target '" + target + "'";
}

TEST(FuzzRegressions, EveryRecordedInputPassesItsTargetsChecks) {
    vyrk_fuzz::silence_stderr quiet;
    std::size_t replayed = 0;
    for (const fs::directory_entry& dir : fs::directory_iterator(regressions_dir)) {
        if (!dir.is_directory()) continue;
        const std::string target = dir.path().filename().string();
        for (const fs::directory_entry& file : fs::directory_iterator(dir.path())) {
            if (!file.is_regular_file()) continue;
            SCOPED_TRACE(target + "/" + file.path().filename().string());
            EXPECT_EQ(replay(target, vyrk_test::read_file(file.path().string())), "");
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u) << "no fixtures found under " << regressions_dir;
}

} // namespace

// Saves a game in every format and loads it back: the same units, of the same kinds.
//   game_save [FOLDER]   (default: the current folder)
#include <iostream>
#include <string>

#include "game.hpp"

namespace {

// Builds one fixed world, writes it in six formats, loads each file back and compares text
// summaries of the two worlds. Equality means equal summary text, which covers describe(), hp and
// the first two tags of a unit but not x, y or faction. A failed format is counted and the next
// one still runs; the exit status is 1 if any failed.
game::World make_world() {
    game::World w;
    w.title = "Siege of {Aldgate}, \"part 2\"";
    w.turn = 17;
    int n = 0;
    for (int s = 0; s < 3; ++s) {
        game::Squad q;
        q.banner = "banner " + std::to_string(s);
        // n runs on across squads, so the units are numbered 0 to 11 and the kinds cycle: squad 1
        // starts at n = 4, kind 1, an archer.
        for (int u = 0; u < 4; ++u, ++n) q.units.push_back(game::make_unit(n % 3, n));
        w.squads.push_back(std::move(q));
    }
    w.buildings["keep"] = game::Building{"keep", 3};
    w.buildings["mill_2"] = game::Building{"mill", 1};
    return w;
}

// One line per unit: what each object says of itself, through its dynamic type.
std::string summary(const game::World& w) {
    std::string s = w.title + " turn " + std::to_string(w.turn) + "\n";
    for (const game::Squad& q : w.squads) {
        s += q.banner + ":\n";
        // Each unit needs at least two tags, as make_unit gives it; with fewer, at() throws, which
        // main counts as a failure for a loaded world.
        for (const auto& u : q.units)
            s += "  " + u->describe() + " hp " + std::to_string(u->hp) + " tags " + u->tags.at(0) +
                 " | " + u->tags.at(1) + "\n";
    }
    for (const auto& b : w.buildings)
        s += b.first + ": " + b.second.kind + " " + std::to_string(b.second.level) + "\n";
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const game::World world = make_world();
    const std::string expected = summary(world);
    int failures = 0;
    for (const char* format : {"compact", "funtxt", "funxml", "parens", "simplexml", "wesnoth"}) {
        const std::string file = folder + "/game." + format;
        try {
            if (!vyrk::save(world, file, format)) {
                std::cerr << file << ": cannot be written\n";
                ++failures;
                continue;
            }
            const std::string back =
                summary(vyrk::load<game::World>(file, vyrk::bind_mode::strict));
            if (back != expected) {
                std::cerr << file << " came back as\n" << back << "instead of\n" << expected;
                ++failures;
            }
        } catch (const std::exception& e) {
            std::cerr << file << ": " << e.what() << "\n";
            ++failures;
        }
    }
    std::cout << expected;
    std::cout << (failures ? "game_save: FAILED\n" : "game_save: every format gave it back\n");
    return failures ? 1 : 0;
}

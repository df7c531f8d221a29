// The game save of 200,000 objects, saved and loaded by binding (vyrk/bind.hpp) in one
// format, or by nlohmann/json's type macros; one operation per process, so that the
// peak RSS is that operation's:
//   vyrk_bench_bind save compact|funtxt|nlohmann FILE
//   vyrk_bench_bind load compact|funtxt|nlohmann FILE
// Prints "seconds peak_rss_kb" of the operation (objects to file, file to objects);
// the objects are made before the clock starts (save) or checked after it stops (load).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vyrk/vyrk.hpp"

namespace game {

struct Unit {
    std::string name;
    int hp = 0;
    double x = 0;
    double y = 0;
    std::vector<std::string> tags;
};
struct Building {
    std::string kind;
    int level = 0;
    double x = 0;
    double y = 0;
};
struct Squad {
    std::string name;
    std::vector<Unit> units;
};
struct World {
    std::string name;
    std::vector<Squad> squads;
    std::vector<Building> buildings;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Unit, name, hp, x, y, tags)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Building, kind, level, x, y)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Squad, name, units)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(World, name, squads, buildings)

} // namespace game

VYRK_BIND(game::Unit, "game::Unit", name, hp, x, y, tags)
VYRK_BIND(game::Building, "game::Building", kind, level, x, y)
VYRK_BIND(game::Squad, "game::Squad", name, units)
VYRK_BIND(game::World, "game::World", name, squads, buildings)

namespace {

// 180,000 units in 1,000 squads, 19,000 buildings and the world: 200,001 objects,
// the same in every run.
game::World make_world() {
    game::World w;
    w.name = "benchmark world";
    static const char* tag_names[] = {"veteran", "undead, cursed", "fast", "archer", "healer"};
    unsigned n = 0;
    for (int s = 0; s < 1000; ++s) {
        game::Squad q;
        q.name = "squad " + std::to_string(s);
        for (int u = 0; u < 180; ++u, ++n) {
            game::Unit unit;
            unit.name = "unit_" + std::to_string(n);
            unit.hp = static_cast<int>(n % 150);
            unit.x = n * 0.25;
            unit.y = -static_cast<double>(n % 977) / 8;
            for (unsigned t = 0; t < 1 + n % 3; ++t) unit.tags.push_back(tag_names[(n + t) % 5]);
            q.units.push_back(std::move(unit));
        }
        w.squads.push_back(std::move(q));
    }
    for (int b = 0; b < 19000; ++b)
        w.buildings.push_back(game::Building{b % 2 ? "farm" : "tower", b % 7, b * 1.5, b / 4.0});
    return w;
}

long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::size_t count(const game::World& w) {
    std::size_t n = w.buildings.size();
    for (const auto& s : w.squads) n += s.units.size();
    return n;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " save|load compact|funtxt|nlohmann FILE\n";
        return 2;
    }
    const std::string op = argv[1], how = argv[2], file = argv[3];
    typedef std::chrono::steady_clock clock;
    try {
        if (op == "save") {
            const game::World w = make_world();
            const auto start = clock::now();
            if (how == "nlohmann") {
                std::ofstream out(file, std::ios::binary);
                out << nlohmann::json(w).dump() << '\n';
                if (!out) return 1;
            } else if (!vyrk::save(w, file, how)) {
                return 1;
            }
            const double s = std::chrono::duration<double>(clock::now() - start).count();
            std::printf("%.4f %ld\n", s, peak_rss_kb());
        } else if (op == "load") {
            const auto start = clock::now();
            game::World w;
            if (how == "nlohmann") {
                std::ifstream in(file, std::ios::binary);
                w = nlohmann::json::parse(in).get<game::World>();
            } else {
                w = vyrk::load<game::World>(file);
            }
            const double s = std::chrono::duration<double>(clock::now() - start).count();
            if (count(w) != 199000) {
                std::cerr << "loaded " << count(w) << " objects\n";
                return 1;
            }
            std::printf("%.4f %ld\n", s, peak_rss_kb());
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

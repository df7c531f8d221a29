#ifndef GAME_SAVE_GAME_HPP
#define GAME_SAVE_GAME_HPP

// The game's own types. The base types are bound here; the kinds of units are bound
// in units.cpp, which nothing else names: a save holds them only through pointers to
// Unit, and loading makes them by their class names.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vyrk/vyrk.hpp>

namespace game {

enum class Faction { red, blue };

struct Unit {
    virtual ~Unit() = default;
    virtual std::string describe() const { return "unit " + name; }
    std::string name;
    int hp = 100;
    double x = 0;
    double y = 0;
    std::vector<std::string> tags;
    Faction faction = Faction::red;
};

struct Building {
    std::string kind = "farm";
    int level = 1;
};

struct Squad {
    std::string banner;
    std::vector<std::unique_ptr<Unit>> units;
};

struct World {
    std::string title;
    unsigned turn = 1;
    std::vector<Squad> squads;
    std::map<std::string, Building> buildings;
};

/// Units of every kind, made where their types are known.
std::unique_ptr<Unit> make_unit(int kind, int n);

} // namespace game

VYRK_BIND_ENUM(game::Faction, red, blue)
VYRK_BIND(game::Unit, "game::Unit", name, hp, x, y, tags, faction)
VYRK_BIND(game::Building, "game::Building", kind, level)
VYRK_BIND(game::Squad, "game::Squad", banner, units)
VYRK_BIND(game::World, "game::World", title, turn, squads, buildings)
VYRK_BIND_REQUIRED(game::Unit, name)

#endif

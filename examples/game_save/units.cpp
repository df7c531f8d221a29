// The kinds of units, bound for pointers to game::Unit.
#include "game.hpp"

namespace game {
namespace {

// Defines two kinds of unit that other files cannot name, and a factory that hands them out as
// pointers to Unit. The bindings at the end add each kind's own field to its base.
struct Archer : Unit {
    std::string describe() const override {
        return "archer " + name + " (range " + std::to_string(range) + ")";
    }
    int range = 5;
};

struct Knight : Unit {
    std::string describe() const override {
        return "knight " + name + (horse.empty() ? "" : " on " + horse);
    }
    std::string horse;
};

} // namespace

// Any kind but 1 or 2 gives a plain Unit. For kind 1 and n = 4: range 7, hp 54, x 2, y -4, blue.
std::unique_ptr<Unit> make_unit(int kind, int n) {
    std::unique_ptr<Unit> u;
    if (kind == 1) {
        auto a = std::make_unique<Archer>();
        a->range = 3 + n % 5;
        u = std::move(a);
    } else if (kind == 2) {
        auto k = std::make_unique<Knight>();
        k->horse = n % 2 ? "Storm" : "";
        u = std::move(k);
    } else {
        u = std::make_unique<Unit>();
    }
    u->name = "U" + std::to_string(n);
    u->hp = 50 + n;
    u->x = n * 0.5;
    u->y = -n;
    u->tags = {"undead, cursed", "veteran"};
    u->faction = n % 2 ? Faction::blue : Faction::red;
    return u;
}

} // namespace game

// These must stay in this file, where the unnamed namespace's types are visible.
VYRK_BIND_DERIVED(game::Archer, game::Unit, "game::Archer", range)
VYRK_BIND_DERIVED(game::Knight, game::Unit, "game::Knight", horse)

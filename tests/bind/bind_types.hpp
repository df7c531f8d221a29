#ifndef VYRK_TESTS_BIND_TYPES_HPP
#define VYRK_TESTS_BIND_TYPES_HPP

// The bound types of the binding tests and of the from_node fuzz target: a small game
// save with polymorphic units, and one type holding every member kind of the mapping.

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "vyrk/bind.hpp"

namespace game {

enum class Faction { red, blue, neutral_grey };

struct Unit {
    virtual ~Unit() = default;
    std::string name;
    int hp = 100;
    double x = 0;
    double y = 0;
    std::vector<std::string> tags;
    Faction faction = Faction::red;
};

struct Archer : Unit {
    int range = 5;
};

struct Knight : Unit {
    bool mounted = true;
    std::optional<std::string> horse;
};

// Two levels below Unit: held by pointers to Unit and to Archer.
struct Marksman : Archer {
    unsigned char scope = 2;
};

struct Building {
    std::string kind = "farm";
    std::int64_t gold = 0;
    std::array<int, 2> at{{0, 0}};
};

struct Squad {
    std::string banner;
    std::vector<std::unique_ptr<Unit>> units;
    std::shared_ptr<Unit> leader;
};

struct World {
    std::string title = "untitled";
    unsigned turn = 1;
    std::vector<Squad> squads;
    std::map<std::string, Building> buildings;
};

// Not a Unit: a class name that is bound, but for another base.
struct Banner {
    virtual ~Banner() = default;
    std::string colour = "white";
};

} // namespace game

VYRK_BIND_ENUM(game::Faction, red, blue, neutral_grey)
VYRK_BIND(game::Unit, "game::Unit", name, hp, x, y, tags, faction)
VYRK_BIND_DERIVED(game::Archer, game::Unit, "game::Archer", range)
VYRK_BIND_DERIVED(game::Knight, game::Unit, "game::Knight", mounted, horse)
VYRK_BIND_DERIVED(game::Marksman, game::Archer, "game::Marksman", scope)
VYRK_BIND(game::Building, "game::Building", kind, gold, at)
VYRK_BIND(game::Squad, "game::Squad", banner, units, leader)
VYRK_BIND(game::World, "game::World", title, turn, squads, buildings)
VYRK_BIND(game::Banner, "game::Banner", colour)
VYRK_BIND_REQUIRED(game::Building, kind)

namespace kit {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    bool operator<(const Point& o) const { return x < o.x || (x == o.x && y < o.y); }
};

// One member of every kind of the mapping.
struct Everything {
    bool flag = false;
    signed char tiny = 0;
    unsigned char utiny = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned u = 0;
    long l = 0;
    unsigned long ul = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    float f = 0;
    double d = 0;
    std::string text;
    game::Faction side = game::Faction::red;
    std::optional<int> maybe;
    std::optional<Point> maybe_point;
    Point where;
    std::vector<int> numbers;
    std::list<std::string> words;
    std::deque<double> measures;
    std::array<bool, 3> switches{{false, false, false}};
    std::set<std::string> labels;
    std::vector<Point> path;
    std::set<Point> spots;
    std::vector<std::vector<int>> grid;
    std::map<std::string, int> counts;
    std::unordered_map<std::string, std::string> notes;
    std::map<std::string, Point> places;
    std::unique_ptr<game::Unit> hero;
    std::vector<std::shared_ptr<game::Unit>> crowd;
    std::map<std::string, std::unique_ptr<game::Unit>> roster;
};

// Private members, bound from inside.
class Secret {
public:
    Secret() = default;
    Secret(std::string code, int tries) : m_code(std::move(code)), m_tries(tries) {}
    const std::string& code() const { return m_code; }
    int tries() const { return m_tries; }

private:
    VYRK_BIND_FRIEND(Secret, "kit::Secret", m_code, m_tries)
    std::string m_code;
    int m_tries = 3;
};

// Version 2 keeps the distance in metres; version 1 (and unversioned) files had feet.
struct Route {
    std::string from;
    std::string to;
    double metres = 0;
};

inline void upgrade_route(vyrk::vyrk_node& node, unsigned found) {
    if (found < 2 && node.is_set("feet")) {
        double feet = vyrk::get_as(node, "feet", 0.0);
        vyrk::set_as(node, "metres", feet * 0.3048);
        node.unset("feet");
    }
}

// A type that holds itself.
struct Outline {
    std::string label;
    std::vector<Outline> kids;
};

} // namespace kit

VYRK_BIND(kit::Outline, "kit::Outline", label, kids)
VYRK_BIND(kit::Point, "kit::Point", x, y)
VYRK_BIND(kit::Everything, "kit::Everything", flag, tiny, utiny, s, us, i, u, l, ul, ll, ull, f, d,
          text, side, maybe, maybe_point, where, numbers, words, measures, switches, labels, path,
          spots, grid, counts, notes, places, hero, crowd, roster)
VYRK_BIND(kit::Route, "kit::Route", from, to, metres)
VYRK_BIND_VERSION(kit::Route, 2, &kit::upgrade_route)

#endif

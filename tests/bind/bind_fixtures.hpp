/*
 * Builds sample objects of the bound types and checks two of them for equality, member by member.
 * make_world and make_everything fill a whole object from fixed values, taking their polymorphic
 * units from make_unit and their difficult text from awkward_strings. A same overload runs a fresh
 * differ over two objects; the differ appends a line to one stream for each difference it meets,
 * and an empty stream at the end means success. A member added to a bound type has to be set in a
 * builder and compared in differ, or a round trip that loses it goes unnoticed.
 */
#ifndef VYRK_TESTS_BIND_FIXTURES_HPP
#define VYRK_TESTS_BIND_FIXTURES_HPP

// Objects of the bound test types, filled with values that are hard to carry, and
// field-by-field comparisons for the round trips.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <typeinfo>

#include "bind/bind_types.hpp"

namespace bind_test {

/// Strings that break naive representations: separators, quotes, braces, blanks at
/// the end, bytes beyond ASCII, the empty string. None holds a newline or begins with a
/// blank (parens drops leading blanks: the refusal tests have those).
inline std::vector<std::string> awkward_strings() {
    return {"undead, cursed",
            "a=b;c",
            "{braces} (parens) [brackets] <angles>",
            "quote \" and \\ backslash \\",
            "padded ",
            "",
            "caf\xc3\xa9 \xe2\x82\xac",
            "&amp; &lt; ]]> --> \\\\\\",
            "class=Foo",
            "100",
            "true"};
}

// Kind selects the dynamic type: 0 a plain Unit, 1 an Archer, 2 a Knight, and any other value a
// Marksman. The number n must not be negative, since n % 3 is cast straight to a Faction.
inline std::unique_ptr<game::Unit> make_unit(int kind, int n) {
    std::unique_ptr<game::Unit> u;
    if (kind == 0) {
        u = std::make_unique<game::Unit>();
    } else if (kind == 1) {
        auto a = std::make_unique<game::Archer>();
        a->range = 7 + n;
        u = std::move(a);
    } else if (kind == 2) {
        auto k = std::make_unique<game::Knight>();
        k->mounted = n % 2 == 0;
        // The horse stays unset when n is a multiple of 3, so both states of the optional occur.
        // With n = 3 the knight is unmounted and has no horse; with n = 4 it is mounted and has
        // "Horse 4".
        if (n % 3) k->horse = "Horse " + std::to_string(n);
        u = std::move(k);
    } else {
        auto m = std::make_unique<game::Marksman>();
        m->range = n;
        // For n from zero up this stays within 200 to 249, which fits an unsigned char but would
        // turn negative in a signed one.
        m->scope = static_cast<unsigned char>(200 + n % 50);
        u = std::move(m);
    }
    u->name = "unit " + std::to_string(n);
    u->hp = 100 - n;
    u->x = n * 1.5;
    u->y = -n / 3.0;
    const auto s = awkward_strings();
    // n = 5 selects the empty string and n = 17 the one with bytes beyond ASCII, as 17 % 11 is 6.
    u->tags = {s[static_cast<std::size_t>(n) % s.size()], "plain"};
    u->faction = static_cast<game::Faction>(n % 3);
    return u;
}

inline game::World make_world(int squads, int units_per_squad) {
    game::World w;
    w.title = "The {long} war, part \"2\"";
    w.turn = 42;
    int n = 0;
    for (int s = 0; s < squads; ++s) {
        game::Squad q;
        q.banner = "banner " + std::to_string(s);
        // n runs on across squads instead of starting again, and the four kinds take turns. With
        // 18 units per squad, squad 3 begins at n = 54.
        for (int u = 0; u < units_per_squad; ++u, ++n) q.units.push_back(make_unit(n % 4, n));
        // Squads with an odd index keep a null leader, so worlds contain absent pointer members.
        // Leaders count from 1000, so squad 0 gets a Marksman with 100 - 1000 = -900 hp.
        if (s % 2 == 0) q.leader = make_unit(3, 1000 + s);
        w.squads.push_back(std::move(q));
    }
    w.buildings["farm_1"] = game::Building{"farm", 12, {{3, -4}}};
    // This amount of gold needs more than 32 bits.
    w.buildings["Tower"] = game::Building{"tower", -9000000000LL, {{0, 7}}};
    return w;
}

inline kit::Everything make_everything() {
    kit::Everything e;
    e.flag = true;
    e.tiny = std::numeric_limits<signed char>::min();
    e.utiny = 255;
    e.s = -32768;
    e.us = 65535;
    e.i = std::numeric_limits<int>::min();
    e.u = std::numeric_limits<unsigned>::max();
    e.l = std::numeric_limits<long>::min();
    e.ul = std::numeric_limits<unsigned long>::max();
    e.ll = std::numeric_limits<long long>::min();
    e.ull = std::numeric_limits<unsigned long long>::max();
    e.f = 0.1f;
    e.d = -1e-300;
    e.text = "undead, cursed; {x} \"y\" \\z";
    e.side = game::Faction::blue;
    // Set, but to zero: a reader that takes zero for absent would lose it.
    e.maybe = 0;
    e.maybe_point = kit::Point{-1, 2};
    e.where = kit::Point{5, 6};
    for (int i = 0; i < 12; ++i) e.numbers.push_back(i * i - 20); // indices past 9
    for (const auto& s : awkward_strings()) e.words.push_back(s);
    // Infinity needs a spelling of its own, and == cannot see the minus sign of -0.0, which is why
    // differ compares these elements one by one through its double overload.
    e.measures = {std::numeric_limits<double>::infinity(), -0.0, 1e300, 2.5};
    e.switches = {{true, false, true}};
    e.labels = {"b, c", "a", ""};
    e.path = {kit::Point{1, 1}, kit::Point{2, 3}};
    e.spots = {kit::Point{9, 9}, kit::Point{0, 1}};
    e.grid = {{1, 2}, {}, {3}};
    e.counts = {{"apples", 3}, {"Pears_2", -1}};
    e.notes = {{"first", "one, two"}, {"second", ""}};
    e.places = {{"home", kit::Point{0, 0}}, {"away", kit::Point{10, -10}}};
    // This is the unmounted knight without a horse; in make_world knights have an even n and are
    // all mounted.
    e.hero = make_unit(2, 3);
    e.crowd.push_back(make_unit(1, 4));
    e.crowd.push_back(make_unit(0, 5));
    e.crowd.push_back(make_unit(3, 6));
    e.roster["alpha"] = make_unit(3, 7);
    e.roster["beta"] = make_unit(0, 8);
    return e;
}

/// Collects the differences between two objects, one line each.
struct differ {
    std::ostringstream out;
    template <class T>
    void eq(const std::string& what, const T& a, const T& b) {
        // Needs only operator==, and prints no values, because T may be a container or a struct
        // that has no stream output.
        if (!(a == b)) out << what << " differs\n";
    }
    // Chosen over the template for doubles, since a non-template wins an equally good match.
    // Comparing bytes tells 0.0 from -0.0 and lets a NaN equal itself. The stream prints six
    // significant digits, so values that differ only further down look alike in the message.
    void eq(const std::string& what, double a, double b) {
        if (std::memcmp(&a, &b, sizeof a) != 0) out << what << ": " << a << " vs " << b << "\n";
    }
    void eq(const std::string& what, float a, float b) {
        if (std::memcmp(&a, &b, sizeof a) != 0) out << what << ": " << a << " vs " << b << "\n";
    }
    void eq(const std::string& what, const std::string& a, const std::string& b) {
        if (a != b) out << what << ": \"" << a << "\" vs \"" << b << "\"\n";
    }
    void unit(const std::string& what, const game::Unit* a, const game::Unit* b) {
        if (!a || !b) {
            if (a != b) out << what << ": one is null\n";
            return;
        }
        // The dynamic types must match before any cast: the casts of b further down are not
        // checked for null and rely on this.
        if (typeid(*a) != typeid(*b)) {
            out << what << ": " << typeid(*a).name() << " vs " << typeid(*b).name() << "\n";
            return;
        }
        eq(what + ".name", a->name, b->name);
        eq(what + ".hp", a->hp, b->hp);
        eq(what + ".x", a->x, b->x);
        eq(what + ".y", a->y, b->y);
        eq(what + ".tags", a->tags, b->tags);
        eq(what + ".faction", a->faction, b->faction);
        // A Marksman passes this cast as well as its own, so its inherited range is compared too.
        if (auto* aa = dynamic_cast<const game::Archer*>(a)) {
            auto* ba = dynamic_cast<const game::Archer*>(b);
            eq(what + ".range", aa->range, ba->range);
        }
        if (auto* am = dynamic_cast<const game::Marksman*>(a))
            eq(what + ".scope", am->scope, dynamic_cast<const game::Marksman*>(b)->scope);
        if (auto* ak = dynamic_cast<const game::Knight*>(a)) {
            auto* bk = dynamic_cast<const game::Knight*>(b);
            eq(what + ".mounted", ak->mounted, bk->mounted);
            eq(what + ".horse", ak->horse, bk->horse);
        }
    }
    void world(const game::World& a, const game::World& b) {
        eq("title", a.title, b.title);
        eq("turn", a.turn, b.turn);
        // The loop indexes b by the positions of a, so unequal counts end the comparison,
        // buildings included.
        if (a.squads.size() != b.squads.size()) {
            out << "squads: " << a.squads.size() << " vs " << b.squads.size() << "\n";
            return;
        }
        for (std::size_t s = 0; s < a.squads.size(); ++s) {
            const std::string at = "squads/" + std::to_string(s);
            eq(at + ".banner", a.squads[s].banner, b.squads[s].banner);
            unit(at + ".leader", a.squads[s].leader.get(), b.squads[s].leader.get());
            if (a.squads[s].units.size() != b.squads[s].units.size()) {
                out << at << ".units: sizes differ\n";
                continue;
            }
            for (std::size_t u = 0; u < a.squads[s].units.size(); ++u)
                unit(at + "/units/" + std::to_string(u), a.squads[s].units[u].get(),
                     b.squads[s].units[u].get());
        }
        // With equal sizes and every key of a found in b, there is no room for an extra key in b,
        // so looking up in one direction is enough.
        if (a.buildings.size() != b.buildings.size()) out << "buildings: sizes differ\n";
        for (const auto& kv : a.buildings) {
            auto it = b.buildings.find(kv.first);
            if (it == b.buildings.end()) {
                out << "buildings/" << kv.first << " missing\n";
                continue;
            }
            eq("buildings/" + kv.first + ".kind", kv.second.kind, it->second.kind);
            eq("buildings/" + kv.first + ".gold", kv.second.gold, it->second.gold);
            eq("buildings/" + kv.first + ".at", kv.second.at, it->second.at);
        }
    }
    void everything(const kit::Everything& a, const kit::Everything& b) {
        eq("flag", a.flag, b.flag);
        eq("tiny", a.tiny, b.tiny);
        eq("utiny", a.utiny, b.utiny);
        eq("s", a.s, b.s);
        eq("us", a.us, b.us);
        eq("i", a.i, b.i);
        eq("u", a.u, b.u);
        eq("l", a.l, b.l);
        eq("ul", a.ul, b.ul);
        eq("ll", a.ll, b.ll);
        eq("ull", a.ull, b.ull);
        eq("f", a.f, b.f);
        eq("d", a.d, b.d);
        eq("text", a.text, b.text);
        eq("side", a.side, b.side);
        eq("maybe", a.maybe, b.maybe);
        eq("maybe_point", a.maybe_point, b.maybe_point);
        eq("where", a.where, b.where);
        eq("numbers", a.numbers, b.numbers);
        eq("words", a.words, b.words);
        if (a.measures.size() != b.measures.size())
            out << "measures: sizes differ\n";
        else
            for (std::size_t i = 0; i < a.measures.size(); ++i)
                eq("measures/" + std::to_string(i), a.measures[i], b.measures[i]);
        eq("switches", a.switches, b.switches);
        eq("labels", a.labels, b.labels);
        eq("path", a.path, b.path);
        eq("spots", a.spots, b.spots);
        eq("grid", a.grid, b.grid);
        eq("counts", a.counts, b.counts);
        eq("notes", a.notes, b.notes);
        eq("places", a.places, b.places);
        unit("hero", a.hero.get(), b.hero.get());
        if (a.crowd.size() != b.crowd.size())
            out << "crowd: sizes differ\n";
        else
            for (std::size_t i = 0; i < a.crowd.size(); ++i)
                unit("crowd/" + std::to_string(i), a.crowd[i].get(), b.crowd[i].get());
        if (a.roster.size() != b.roster.size()) out << "roster: sizes differ\n";
        for (const auto& kv : a.roster) {
            auto it = b.roster.find(kv.first);
            // A key missing from b is passed on as null, and unit() then reports that one side is
            // null.
            unit("roster/" + kv.first, kv.second.get(),
                 it == b.roster.end() ? nullptr : it->second.get());
        }
    }
    ::testing::AssertionResult result() const {
        const std::string s = out.str();
        if (s.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << s;
    }
};

inline ::testing::AssertionResult same(const game::World& a, const game::World& b) {
    differ d;
    d.world(a, b);
    return d.result();
}
inline ::testing::AssertionResult same(const kit::Everything& a, const kit::Everything& b) {
    differ d;
    d.everything(a, b);
    return d.result();
}

} // namespace bind_test

#endif

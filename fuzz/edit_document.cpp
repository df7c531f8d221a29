// Fuzzes documents of one format (VYRK_FUZZ_FORMAT): the input is a document (the
// format's first line is put before it when it does not begin with it); its last eight bytes (when there are more) seed a random
// edit script. A document that opens gives its own text back unchanged, and after the
// edits a text that reads back, without a diagnostic, as exactly the edited tree (or
// the writer refuses what the edits made).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_checks.hpp"
#include "vyrk/io/document.hpp"
#include "vyrk/io/load.hpp"

namespace {

void walk(vyrk::vyrk_node& n, std::vector<vyrk::vyrk_node*>& out) {
    out.push_back(&n);
    for (vyrk::vyrk_node* c : n.children())
        if (c) walk(*c, out);
}

std::string word(std::mt19937& rng) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz_0123456789";
    std::string w(1, letters[rng() % 26]);
    for (unsigned k = rng() % 6; k > 0; --k) w += letters[rng() % (sizeof letters - 1)];
    return w;
}
std::string value(std::mt19937& rng) {
    static const char chars[] = "abcXYZ019 .,:;!?+-*/=%\"'<>&{}[]()#\\";
    std::string v;
    for (unsigned k = rng() % 12; k > 0; --k) v += chars[rng() % (sizeof chars - 1)];
    return v;
}

// One random step on the document's tree and the same on its copy.
void step(vyrk::vyrk_node& doc, vyrk::vyrk_node& copy, std::mt19937& rng) {
    std::vector<vyrk::vyrk_node*> a, b;
    walk(doc, a);
    walk(copy, b);
    const std::size_t i = rng() % a.size();
    vyrk::vyrk_node& n = *a[i];
    vyrk::vyrk_node& m = *b[i];
    switch (rng() % 6) {
    case 0: {
        std::string key = word(rng);
        if (!n.properties().empty() && rng() % 2) {
            auto it = n.properties().begin();
            std::advance(it, static_cast<long>(rng() % n.properties().size()));
            key = it->first;
        }
        const std::string v = value(rng);
        n.properties()[key] = v;
        m.properties()[key] = v;
        break;
    }
    case 1:
        if (!n.properties().empty()) {
            auto it = n.properties().begin();
            std::advance(it, static_cast<long>(rng() % n.properties().size()));
            const std::string key = it->first;
            n.properties().erase(key);
            m.properties().erase(key);
        }
        break;
    case 2: {
        vyrk::vyrk_node kid(word(rng), word(rng) + "::" + word(rng));
        if (rng() % 2) kid.properties()[word(rng)] = value(rng);
        const std::size_t at = rng() % (n.children().size() + 1);
        n.children().insert(n.children().begin() + static_cast<long>(at), new vyrk::vyrk_node(kid));
        m.children().insert(m.children().begin() + static_cast<long>(at), new vyrk::vyrk_node(kid));
        break;
    }
    case 3:
        if (!n.children().empty()) {
            const std::size_t at = rng() % n.children().size();
            delete n.children()[at];
            n.children().erase(n.children().begin() + static_cast<long>(at));
            delete m.children()[at];
            m.children().erase(m.children().begin() + static_cast<long>(at));
        }
        break;
    case 4: {
        const std::string name = word(rng);
        n.name(name);
        m.name(name);
        break;
    }
    default: {
        const std::string cls = word(rng) + "::" + word(rng);
        n.class_name(cls);
        m.class_name(cls);
        break;
    }
    }
}

void fail(const std::string& what, const std::string& text) {
    std::fprintf(stderr, "edit document: %s\n--- text:\n%s\n", what.c_str(), text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrk_fuzz::silence_stderr quiet;
    static const std::string cookie = [] {
        std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
            vyrk::io::create_serializer<vyrk::vyrk_node>(VYRK_FUZZ_FORMAT));
        return s ? s->magic_cookie() : std::string();
    }();
    std::uint64_t seed = 0;
    std::size_t body = size;
    if (size > 8) {
        std::memcpy(&seed, data + size - 8, 8);
        body = size - 8;
    }
    // The format's first line goes before a document that lacks it.
    std::string text(reinterpret_cast<const char*>(data), body);
    if (text.compare(0, cookie.size(), cookie) != 0) text = cookie + "\n" + text;
    std::unique_ptr<vyrk::io::document> doc;
    try {
        doc.reset(new vyrk::io::document(vyrk::io::document::from_text(text)));
    } catch (const std::exception&) {
        return 0; // damaged, no node, nested too deep
    }
    if (doc->text() != text) fail("an unchanged document's text differs", text);
    vyrk::vyrk_node copy(doc->root());
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed ^ (seed >> 32)));
    for (unsigned k = 1 + rng() % 4; k > 0; --k) step(doc->root(), copy, rng);
    std::string out;
    try {
        out = doc->text();
    } catch (const vyrk::io::document_error&) {
        return 0; // the writer refuses what the edits made
    }
    std::istringstream in(out);
    vyrk::io::read_report report;
    std::unique_ptr<vyrk::vyrk_node> back;
    try {
        back.reset(vyrk::io::load_node(in, report));
    } catch (const std::exception& e) {
        fail(std::string("the edited text does not read: ") + e.what(), out);
    }
    if (!back) fail("the edited text holds no tree", out);
    if (!report.empty()) fail("the edited text reads with: " + report.diagnostics()[0].text, out);
    const std::string diff = vyrk_fuzz::tree_difference(*back, copy);
    if (!diff.empty()) fail("the edited text reads as another tree: " + diff, out);
    return 0;
}

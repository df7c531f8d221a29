/*
 * Carries out --get, --set, --unset and -i on one document. The raw arguments become a list of
 * commands first, each path parsed on the way, so a malformed command is refused before the input
 * is opened. The sets and unsets then change the loaded tree in memory in the order given, and a
 * --get is answered from the tree they leave behind. Saving comes last, so a --set that cannot be
 * carried out returns before any output is written.
 */
#include "edit_commands.hpp"

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exit_codes.hpp"
#include "vyrk/io/document.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrkconvert {

namespace {

const char* const error_prefix = "vyrkconvert error: ";

// One parsed command. `path_text` keeps the path as it was typed, for messages; `path` holds its
// parsed form. `value` is filled only for `set`.
struct edit_command {
    enum kind_type { get, set, unset } kind;
    std::string path_text;
    std::string value;
    edit_path path;
};

// The commands in the order given; false (with a message) when one lacks its argument.
bool read_commands(int argc, const char* const* argv, std::vector<edit_command>& out,
                   bool& in_place, std::string& error) {
    in_place = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-i") {
            in_place = true;
            continue;
        }
        edit_command c;
        if (a == "--get")
            c.kind = edit_command::get;
        else if (a == "--set")
            c.kind = edit_command::set;
        else if (a == "--unset")
            c.kind = edit_command::unset;
        else
            continue;
        if (i + 1 >= argc) {
            error = a + " requires a following argument (a path" +
                    (c.kind == edit_command::set ? std::string("=value") : std::string()) + ")";
            return false;
        }
        // Advancing `i` here consumes the argument, so the loop does not examine it again as an
        // option of its own.
        std::string arg = argv[++i];
        if (c.kind == edit_command::set) {
            // The path ends at the first "=" that no backslash escapes.
            std::size_t eq = std::string::npos;
            // Skipping the character after a backslash keeps an escaped "=" inside the path:
            // `a\=b@k=v=w` gives the path `a\=b@k` and the value `v=w`. The backslash stays in the
            // path, for parse_edit_path to resolve.
            for (std::size_t k = 0; k < arg.size(); ++k) {
                if (arg[k] == '\\') {
                    ++k;
                    continue;
                }
                if (arg[k] == '=') {
                    eq = k;
                    break;
                }
            }
            if (eq == std::string::npos) {
                error = "--set " + arg + ": no '=' between the path and the value";
                return false;
            }
            // The value must be copied before the erase cuts it off. It is taken verbatim:
            // backslashes stay, and it may be empty.
            c.value = arg.substr(eq + 1);
            arg.erase(eq);
        }
        c.path_text = arg;
        std::string why;
        if (!parse_edit_path(arg, c.path, why)) {
            error = a + " " + arg + ": " + why;
            return false;
        }
        // Only --unset may go without a key: it then removes the whole node instead of one
        // property.
        if (c.kind != edit_command::unset && !c.path.has_key) {
            error = a + " " + arg + ": the path names no property (@KEY at its end)";
            return false;
        }
        out.push_back(c);
    }
    return true;
}

// The node the steps lead to from `root`, or null; with `create`, missing nodes are
// made (of class vyrk::vyrk_node), the N-th of a name only when N of them are there.
vyrk::vyrk_node* walk(vyrk::vyrk_node& root, const std::vector<path_step>& steps, bool create) {
    // With no steps the loop does not run and the root itself is returned, which is how `@theme`
    // reaches a property of the root.
    vyrk::vyrk_node* at = &root;
    for (const path_step& s : steps) {
        vyrk::vyrk_node* next = nullptr;
        std::size_t seen = 0;
        for (vyrk::vyrk_node* c : at->children()) {
            if (!c || c->name() != s.name) continue;
            // `seen` counts only children of the wanted name, so the index ignores siblings of
            // other names.
            if (seen++ == s.index) {
                next = c;
                break;
            }
        }
        if (!next) {
            // At this point `seen` is the number of children with that name. With two nodes `a`
            // present, `a[2]` can be appended, while `a[3]` gives null because it would leave a
            // gap. Nodes made for earlier steps stay in the tree even then.
            if (!create || seen != s.index) return nullptr;
            next = new vyrk::vyrk_node(s.name, "vyrk::vyrk_node");
            // The new node goes to the end of the parent's list and becomes the next `at`, so a
            // chain of missing nodes is built in one walk.
            at->children().push_back(next);
        }
        at = next;
    }
    return at;
}

// Deletes the node at the end of the path, found through its parent because the pointer must also
// leave the parent's list. Empty steps name the root, which has no parent here and is not removed.
// The walk does not create, so a missing parent just gives false.
bool remove_node(vyrk::vyrk_node& root, const std::vector<path_step>& steps) {
    if (steps.empty()) return false;
    const std::vector<path_step> up(steps.begin(), steps.end() - 1);
    vyrk::vyrk_node* parent = walk(root, up, false);
    if (!parent) return false;
    std::size_t seen = 0;
    auto& kids = parent->children();
    for (auto it = kids.begin(); it != kids.end(); ++it) {
        if (!*it || (*it)->name() != steps.back().name) continue;
        if (seen++ == steps.back().index) {
            // The node is deleted through `it` while that is still valid; after the erase the
            // iterator must not be used, hence the immediate return.
            delete *it;
            kids.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace

// Scans the text once, gathering characters in `name` and closing a step at "/", "[", "@" or the
// end. `units/unit[3]@hp` gives the steps (units, 0) and (unit, 3) and the key `hp`. On failure
// `path` may be left partly filled.
bool parse_edit_path(const std::string& text, edit_path& path, std::string& error) {
    path = edit_path();
    std::string name;
    bool in_name = false; // a name has begun (possibly empty so far)
    std::size_t i = 0;
    // Closes the current name as a step. Refusing an empty name here is what rejects a leading "/"
    // and `a//b`.
    const auto finish_step = [&](std::size_t index) -> bool {
        if (name.empty()) {
            error = "a node name is empty";
            return false;
        }
        path.steps.push_back(path_step{name, index});
        name.clear();
        in_name = false;
        return true;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 >= text.size()) {
                error = "a backslash at the end";
                return false;
            }
            // The escaped character joins the name without passing the tests below, so `a\/b` is
            // one step named `a/b`.
            name += text[i + 1];
            in_name = true;
            i += 2;
            continue;
        }
        if (c == '@') {
            if (in_name && !finish_step(0)) return false;
            if (!path.steps.empty() && !in_name && i > 0 && text[i - 1] == '/') {
                error = "a node name is empty";
                return false;
            }
            path.has_key = true;
            // The key takes all the remaining text, so "/", "[" and a further "@" are ordinary
            // characters in it. A lone backslash at the very end is kept, unlike in a node name.
            for (std::size_t k = i + 1; k < text.size(); ++k) {
                if (text[k] == '\\' && k + 1 < text.size()) ++k;
                path.key += text[k];
            }
            if (path.key.empty()) {
                error = "the property key after '@' is empty";
                return false;
            }
            return true;
        }
        if (c == '[') {
            const std::size_t close = text.find(']', i);
            if (close == std::string::npos || close == i + 1) {
                error = "'[' without a number and ']'";
                return false;
            }
            std::size_t index = 0;
            for (std::size_t k = i + 1; k < close; ++k) {
                // The limit is tested before each multiplication, so `index` cannot pass
                // 1000000009 and fits even a 32-bit size_t.
                if (text[k] < '0' || text[k] > '9' || index > 100000000) {
                    error = "'[' without a number and ']'";
                    return false;
                }
                index = index * 10 + static_cast<std::size_t>(text[k] - '0');
            }
            if (!finish_step(index)) return false;
            i = close + 1;
            if (i < text.size() && text[i] != '/' && text[i] != '@') {
                error = "text after ']' that is not '/' or '@'";
                return false;
            }
            // The "/" after "]" is consumed here because the step is already closed; the "/"
            // branch below would find an empty name and fail.
            if (i < text.size() && text[i] == '/') ++i;
            if (i == text.size() && text[i - 1] == '/') {
                error = "a node name is empty";
                return false;
            }
            continue;
        }
        if (c == '/') {
            if (!finish_step(0)) return false;
            ++i;
            if (i == text.size()) {
                error = "a node name is empty";
                return false;
            }
            continue;
        }
        name += c;
        in_name = true;
        ++i;
    }
    // Closes a last name that had no index. After a closing "]" `in_name` is false, so that step
    // is not added twice.
    if (in_name && !finish_step(0)) return false;
    if (path.steps.empty() && !path.has_key) {
        error = "the path is empty";
        return false;
    }
    return true;
}

// Only looks for the words and checks nothing else; read_commands does the validation. A lone -i
// is enough, and run_edit then saves with an empty command list.
bool edit_requested(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--get" || a == "--set" || a == "--unset" || a == "-i") return true;
    }
    return false;
}

int run_edit(int argc, const char* const* argv, const std::string& input, const std::string& output,
             const std::string& format) {
    std::vector<edit_command> commands;
    bool in_place = false;
    std::string error;
    if (!read_commands(argc, argv, commands, in_place, error)) {
        std::cerr << error_prefix << error << "\n";
        return exit_bad_edit;
    }
    if (input.empty()) {
        std::cerr << error_prefix << "No input file specified.\n";
        return exit_no_input_file;
    }
    if (in_place && input == "-") {
        std::cerr << error_prefix
                  << "-i saves over the input file: standard input cannot be one.\n";
        return exit_bad_edit;
    }
    std::unique_ptr<vyrk::io::document> doc;
    try {
        if (input == "-")
            doc.reset(new vyrk::io::document(vyrk::io::document::read(std::cin)));
        else
            doc.reset(new vyrk::io::document(vyrk::io::document::open(input)));
    } catch (const vyrk::io::document_error& e) {
        std::cerr << error_prefix << "Error loading node tree from input stream!\n"
                  << (input == "-" ? std::string("<stdin>") : input) << ": error: " << e.what()
                  << "\n";
        return exit_not_loaded;
    }
    // A later --get replaces an earlier one. It is answered after the loop, so `--get @a --set
    // @a=1` prints 1. The pointer stays valid because `commands` no longer changes.
    const edit_command* get = nullptr;
    for (const edit_command& c : commands) {
        vyrk::vyrk_node& root = doc->root();
        switch (c.kind) {
        case edit_command::get: get = &c; break;
        case edit_command::set: {
            vyrk::vyrk_node* n = walk(root, c.path.steps, true);
            if (!n) {
                std::cerr << error_prefix << "--set " << c.path_text
                          << ": no such node, and it cannot be made (an index beyond the "
                             "next one)\n";
                return exit_missing;
            }
            // Adds the property or replaces its present value.
            n->properties()[c.path.key] = c.value;
            break;
        }
        case edit_command::unset: {
            // A node or property that is already absent is no error for --unset, so repeating the
            // command still succeeds.
            if (c.path.has_key) {
                vyrk::vyrk_node* n = walk(root, c.path.steps, false);
                if (n) n->properties().erase(c.path.key);
            } else {
                remove_node(root, c.path.steps);
            }
            break;
        }
        }
    }
    if (get) {
        const vyrk::vyrk_node* n = walk(doc->root(), get->path.steps, false);
        const bool found = n && n->properties().count(get->path.key) != 0;
        if (!found) {
            std::cerr << error_prefix << "--get " << get->path_text << ": no such "
                      << (n ? "property" : "node") << "\n";
            return exit_missing;
        }
        std::cout << n->properties().at(get->path.key) << "\n";
        // The flush makes a failed write show up now, before success can be reported.
        if (!std::cout.flush()) return exit_not_saved;
        // With --get the value is the output; the edits are saved only with -i or -o.
        if (!in_place && (output.empty() || output == "-")) return exit_success;
    }
    bool saved = false;
    try {
        // With -i neither `output` nor `format` is consulted: the document saves itself.
        if (in_place) {
            saved = doc->save();
        } else {
            std::string text;
            std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> other;
            if (!format.empty()) other.reset(vyrk::io::create_serializer(format));
            if (!format.empty() && !other) {
                std::cerr << error_prefix << "No Serializer found for name '" << format << "'.\n";
                return exit_no_output_format;
            }
            // The serializer's text is parsed back to learn its format. When that equals the
            // document's own format, the document's text is written instead of the serializer's.
            std::ostringstream os;
            if (other && other->serialize(doc->root(), os) &&
                vyrk::io::document::from_text(os.str()).format() != doc->format()) {
                text = os.str(); // another format: the writer's text
            } else {
                text = doc->text();
            }
            // A --get without -i has already returned for these two outputs, so the value and the
            // document are not mixed on standard output.
            if (output.empty() || output == "-") {
                std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
                saved = std::cout.flush().good();
            } else {
                // The callback returns the stream's state after the write, which tells write_file
                // whether the text went out.
                saved = vyrk::io::write_file(output, [&text](std::ostream& o) {
                    o.write(text.data(), static_cast<std::streamsize>(text.size()));
                    return static_cast<bool>(o);
                });
            }
        }
    } catch (const vyrk::io::document_error& e) {
        std::cerr << error_prefix << e.what() << "\n";
        return exit_not_saved;
    }
    if (!saved) {
        std::cerr << error_prefix << "Error saving output!\n";
        return exit_not_saved;
    }
    return exit_success;
}

} // namespace vyrkconvert

#include "vyrk/io/strtool.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vyrk {
namespace io {

namespace {

// Forward translation replaces single characters by their escaped forms; since the
// walk never looks at inserted text, a left-to-right pass over the original with a
// byte lookup table gives the same result in one pass.
std::size_t translate_forward(std::string& buffer,
                              const std::map<std::string, std::string>& table) {
    const std::string* by_byte[256] = {};
    bool any = false;
    for (const auto& entry : table) {
        if (entry.first.size() == 1) {
            by_byte[static_cast<unsigned char>(entry.first[0])] = &entry.second;
            any = true;
        }
    }
    if (!any) return 0;
    std::size_t first = 0;
    while (first < buffer.size() && !by_byte[static_cast<unsigned char>(buffer[first])]) ++first;
    if (first == buffer.size()) return 0;
    std::string out;
    out.reserve(buffer.size() + buffer.size() / 8 + 16);
    out.append(buffer, 0, first);
    std::size_t count = 0;
    for (std::size_t i = first; i < buffer.size(); ++i) {
        const std::string* rep = by_byte[static_cast<unsigned char>(buffer[i])];
        if (rep) {
            out += *rep;
            ++count;
        } else {
            out += buffer[i];
        }
    }
    buffer.swap(out);
    return count;
}

// Reverse translation: at each position the first entry (in key order) whose value
// occurs there wins; scanning resumes behind the replaced text.
std::size_t translate_reverse(std::string& buffer,
                              const std::map<std::string, std::string>& table) {
    typedef const std::pair<const std::string, std::string>* entry_ptr;
    entry_ptr small[16];
    std::vector<entry_ptr> big;
    std::size_t n_entries = 0;
    bool starts[256] = {};
    int n_starts = 0;
    unsigned char only_start = 0;
    for (const auto& entry : table) {
        if (entry.second.empty()) continue;
        if (n_entries < 16)
            small[n_entries] = &entry;
        else {
            if (big.empty()) big.assign(small, small + 16);
            big.push_back(&entry);
        }
        ++n_entries;
        const unsigned char c = static_cast<unsigned char>(entry.second[0]);
        if (!starts[c]) {
            starts[c] = true;
            ++n_starts;
            only_start = c;
        }
    }
    if (n_entries == 0) return 0;
    const entry_ptr* entries = n_entries <= 16 ? small : big.data();
    const char* const data = buffer.data();
    const std::size_t n = buffer.size();
    // The next position at or after i where an escaped form may begin, or n.
    auto next_start = [&](std::size_t i) -> std::size_t {
        if (n_starts == 1) {
            const void* p = std::memchr(data + i, only_start, n - i);
            return p ? static_cast<std::size_t>(static_cast<const char*>(p) - data) : n;
        }
        while (i < n && !starts[static_cast<unsigned char>(data[i])]) ++i;
        return i;
    };
    std::size_t i = next_start(0);
    if (i == n) return 0;
    std::string out;
    std::size_t count = 0;
    std::size_t copied = 0;
    while (i < n) {
        entry_ptr hit = nullptr;
        for (std::size_t k = 0; k < n_entries; ++k) {
            const std::string& v = entries[k]->second;
            if (v.size() <= n - i && std::memcmp(data + i, v.data(), v.size()) == 0) {
                hit = entries[k];
                break;
            }
        }
        if (!hit) {
            i = next_start(i + 1);
            continue;
        }
        if (count == 0) out.reserve(n);
        out.append(data + copied, i - copied);
        out += hit->first;
        i += hit->second.size();
        copied = i;
        ++count;
        if (i < n) i = next_start(i);
    }
    if (count == 0) return 0;
    out.append(data + copied, n - copied);
    buffer.swap(out);
    return count;
}

bool is_trim_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_var_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '?';
}

} // namespace

std::size_t translate_entities(std::string& buffer, const std::map<std::string, std::string>& table,
                               bool reverse) {
    if (buffer.empty() || table.empty()) return 0;
    return reverse ? translate_reverse(buffer, table) : translate_forward(buffer, table);
}

std::size_t trim_string(std::string& buffer, int flags) {
    if (buffer.empty()) return 0;
    std::size_t removed = 0;
    if (flags & 2) {
        std::size_t end = buffer.size();
        while (end > 0 && is_trim_space(buffer[end - 1])) --end;
        removed += buffer.size() - end;
        buffer.erase(end);
    }
    if (flags & 1) {
        std::size_t start = 0;
        while (start < buffer.size() && is_trim_space(buffer[start])) ++start;
        removed += start;
        buffer.erase(0, start);
    }
    return removed;
}

std::string trimmed(std::string text, int flags) {
    trim_string(text, flags);
    return text;
}

// The walk runs from the last position to the first and replacements change only
// the text to the right of the current "$". The text to the right is therefore kept,
// reversed, in `out`, where prepending is a push_back; the positions of its "}" are
// kept on a stack, and no name longer than the longest variable name is ever
// extracted. Each position costs a bounded amount of work.
std::size_t expand_vars(std::string& buffer, const std::map<std::string, std::string>& vars) {
    if (buffer.size() < 2 || buffer.find('$') == std::string::npos) return 0;
    std::size_t max_name = 0;
    for (const auto& v : vars) max_name = std::max(max_name, v.first.size());

    std::string out; // the processed suffix, reversed
    out.reserve(buffer.size());
    std::vector<std::size_t> closers; // indices in `out` of '}' characters, ascending
    auto push_char = [&](char c) {
        if (c == '}') closers.push_back(out.size());
        out.push_back(c);
    };
    auto pop_to = [&](std::size_t new_size) {
        out.resize(new_size);
        while (!closers.empty() && closers.back() >= new_size) closers.pop_back();
    };
    auto push_text = [&](const std::string& text) {
        for (auto it = text.rbegin(); it != text.rend(); ++it) push_char(*it);
    };

    std::size_t count = 0;
    std::size_t i = buffer.size();
    while (i > 0) {
        --i;
        const char c = buffer[i];
        if (c != '$') {
            push_char(c);
            continue;
        }
        if (i > 0 && buffer[i - 1] == '\\') {
            push_char('$');
            --i; // the backslash goes; the walk goes on before it
            continue;
        }
        const std::size_t n = out.size(); // out[n-1] is the character right after '$'
        std::string name;
        std::size_t replaced_len = 0; // characters of the suffix that belong to the reference
        bool candidate = false;
        if (n > 0 && out[n - 1] == '{') {
            if (!closers.empty()) {
                const std::size_t close = closers.back(); // nearest '}' to the right
                const std::size_t name_len = n - 1 - close - 1;
                if (name_len > 0 && name_len <= max_name) {
                    const auto len = static_cast<std::ptrdiff_t>(name_len);
                    name.assign(out.rbegin() + 1, out.rbegin() + 1 + len);
                    replaced_len = name_len + 2;
                    candidate = true;
                }
            }
        } else {
            std::size_t run = 0;
            while (run < n && run <= max_name && is_var_char(out[n - 1 - run])) ++run;
            if (run > 0 && run <= max_name) {
                name.assign(out.rbegin(), out.rbegin() + static_cast<std::ptrdiff_t>(run));
                replaced_len = run;
                candidate = true;
            }
        }
        if (candidate) {
            std::map<std::string, std::string>::const_iterator it = vars.find(name);
            if (it != vars.end()) {
                pop_to(n - replaced_len);
                push_text(it->second);
                ++count;
                continue;
            }
        }
        push_char('$');
    }
    if (count == 0 && out.size() == buffer.size()) {
        // Nothing replaced and no backslash removed: the buffer stays as it was.
        return 0;
    }
    std::reverse(out.begin(), out.end());
    buffer.swap(out);
    return count;
}

std::string expanded(std::string text, const std::map<std::string, std::string>& vars) {
    expand_vars(text, vars);
    return text;
}

std::uint32_t hex_to_int(const std::string& digits) {
    std::uint32_t result = 0;
    std::uint32_t place = 1;
    for (std::string::const_reverse_iterator it = digits.rbegin(); it != digits.rend(); ++it) {
        const char c = *it;
        if (c == '#') continue;
        std::uint32_t v = 0;
        if (c >= '0' && c <= '9')
            v = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = static_cast<std::uint32_t>(c - 'A' + 10);
        result += v * place;
        place *= 16;
    }
    return result;
}

} // namespace io
} // namespace vyrk

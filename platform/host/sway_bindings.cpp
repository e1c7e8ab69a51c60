#include "platform/host/sway_bindings.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <xkbcommon/xkbcommon.h>

namespace {

// The modifier names sway's bindsym takes.
struct ModifierName {
    const char* name;
    uint32_t bit;
};

// clang-format off
constexpr ModifierName modifier_names[] = {
    {"Shift", combo_shift}, {"Caps", combo_lock},  {"Lock", combo_lock},
    {"Ctrl", combo_ctrl},   {"Control", combo_ctrl},
    {"Mod1", combo_mod1},   {"Alt", combo_mod1},
    {"Mod2", combo_mod2},   {"Mod3", combo_mod3},
    {"Mod4", combo_mod4},   {"Super", combo_mod4}, {"Logo", combo_mod4},
    {"Mod5", combo_mod5},
};
// clang-format on

// The names bindsym writes, one per bit.
constexpr ModifierName written_names[] = {
    {"Shift", combo_shift}, {"Ctrl", combo_ctrl}, {"Mod1", combo_mod1}, {"Mod4", combo_mod4}};

[[nodiscard]] bool same_name(const std::string& a, const char* b) {
    const std::string other = b;
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

[[nodiscard]] std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// The words of a configuration line; a quoted word keeps its spaces.
[[nodiscard]] std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (any) {
                out.push_back(word);
            }
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) {
        out.push_back(word);
    }
    return out;
}

[[nodiscard]] std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The lines of `config`, each continued line joined, comments dropped.
[[nodiscard]] std::vector<std::string> logical_lines(const std::string& config) {
    std::vector<std::string> lines;
    std::string pending;
    for (std::string line : split(config, '\n')) {
        line = trimmed(line);
        if (!line.empty() && line.front() == '#') {
            continue;
        }
        if (!line.empty() && line.back() == '\\') {
            pending += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        lines.push_back(trimmed(pending + line));
        pending.clear();
    }
    if (!pending.empty()) {
        lines.push_back(trimmed(pending));
    }
    return lines;
}

// No line of a configuration comes near this; variables that double a
// line at each "set" stop growing it here.
constexpr std::size_t longest_line = 1U << 16;

// `line` with the variables put in, the longest names first, as sway does.
[[nodiscard]] std::string
with_variables(std::string line,
               const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) {
        for (std::size_t at = line.find(name);
             at != std::string::npos && line.size() <= longest_line;
             at = line.find(name, at + value.size())) {
            line.replace(at, name.size(), value);
        }
    }
    return line;
}

// Reads "bindsym [--flags] combo command" (without the word bindsym).
void add_binding(const std::vector<std::string>& rest, const std::string& line,
                 std::vector<ConfigBinding>& out) {
    for (const std::string& word : rest) {
        if (word.rfind("--", 0) == 0) {
            continue;
        }
        SwayCombo combo;
        if (parse_combo(word, combo)) {
            out.push_back({combo, line});
        }
        return;
    }
}

} // namespace

SwayCombo stroke_combo(const KeyStroke& stroke) {
    SwayCombo combo;
    if (stroke.keysym == 0) {
        return combo;
    }
    combo.keysym = stroke.keysym;
    combo.modifiers = ((stroke.modifiers & stroke_shift) != 0 ? combo_shift : 0) |
                      ((stroke.modifiers & stroke_ctrl) != 0 ? combo_ctrl : 0) |
                      ((stroke.modifiers & stroke_alt) != 0 ? combo_mod1 : 0);
    const uint32_t lower = xkb_keysym_to_lower(stroke.keysym);
    if (lower != stroke.keysym) {
        combo.keysym = lower;
        combo.modifiers |= combo_shift;
    }
    return combo;
}

std::string combo_text(const SwayCombo& combo) {
    char name[64];
    if (combo.keysym == 0 || xkb_keysym_get_name(combo.keysym, name, sizeof name) <= 0) {
        return "";
    }
    std::string text;
    for (const ModifierName& modifier : written_names) {
        if ((combo.modifiers & modifier.bit) != 0) {
            text += std::string(modifier.name) + "+";
        }
    }
    return text + name;
}

bool parse_combo(const std::string& text, SwayCombo& combo) {
    combo = SwayCombo{};
    const std::vector<std::string> parts = split(text, '+');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const auto modifier =
            std::find_if(std::begin(modifier_names), std::end(modifier_names),
                         [&part](const ModifierName& m) { return same_name(part, m.name); });
        if (modifier != std::end(modifier_names) && i + 1 < parts.size()) {
            combo.modifiers |= modifier->bit;
            continue;
        }
        if (combo.keysym != 0 || part.empty()) {
            return false; // two keys, or an empty name
        }
        combo.keysym = xkb_keysym_from_name(part.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
        if (combo.keysym == XKB_KEY_NoSymbol) {
            return false;
        }
    }
    return combo.keysym != 0;
}

namespace {

// Reads a configuration and the files it includes, in sway's order: an
// included file is read where its include line stands, with the variables
// set so far, and sets them for what follows.
class ConfigReader {
public:
    explicit ConfigReader(const IncludeReader& include) : include_(include) {}

    void read(const std::string& config, int depth) {
        for (const std::string& raw : logical_lines(config)) {
            line(raw, depth);
        }
    }

    std::vector<ConfigBinding> out;

private:
    // Includes nest no deeper than this (a file that includes itself stops).
    static constexpr int deepest_include = 8;

    // The blocks open around a line: a mode other than the default one
    // hides its bindings; a bindsym block makes each line a binding.
    enum class Block { other, mode, bindsym };

    [[nodiscard]] bool in_other_mode() const {
        return std::find(blocks_.begin(), blocks_.end(), Block::mode) != blocks_.end();
    }

    void set_variable(const std::vector<std::string>& w) {
        std::string value = w[2];
        for (std::size_t i = 3; i < w.size(); ++i) {
            value += " " + w[i];
        }
        variables_.erase(std::remove_if(variables_.begin(), variables_.end(),
                                        [&w](const auto& v) { return v.first == w[1]; }),
                         variables_.end());
        variables_.emplace_back(w[1], with_variables(value, variables_));
        std::sort(variables_.begin(), variables_.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    }

    void line(const std::string& raw, int depth) {
        // "set" names a variable as written: its name is never replaced.
        const std::vector<std::string> written = words(raw);
        if (written.size() >= 3 && written[0] == "set" && written[1].rfind('$', 0) == 0) {
            set_variable(written);
            return;
        }
        const std::string text = with_variables(raw, variables_);
        std::vector<std::string> w = words(text);
        if (w.empty()) {
            return;
        }
        if (w.front() == "}") {
            if (!blocks_.empty()) {
                blocks_.pop_back();
            }
            return;
        }
        if (w.back() == "{") {
            w.pop_back();
            const bool default_mode = w.size() >= 2 && w[0] == "mode" && w.back() == "default";
            blocks_.push_back(!w.empty() && w.front() == "bindsym"                 ? Block::bindsym
                              : !w.empty() && w.front() == "mode" && !default_mode ? Block::mode
                                                                                   : Block::other);
            return;
        }
        if (in_other_mode()) {
            return;
        }
        if (!blocks_.empty() && blocks_.back() == Block::bindsym) {
            add_binding(w, "bindsym " + text, out);
        } else if (w.front() == "bindsym") {
            add_binding({w.begin() + 1, w.end()}, text, out);
        } else if (w.front() == "include" && w.size() >= 2 && include_ && depth < deepest_include) {
            std::string pattern = w[1];
            for (std::size_t i = 2; i < w.size(); ++i) {
                pattern += " " + w[i];
            }
            for (const std::string& included : include_(pattern)) {
                read(included, depth + 1);
            }
        }
    }

    const IncludeReader& include_;
    std::vector<std::pair<std::string, std::string>> variables_;
    std::vector<Block> blocks_;
};

} // namespace

std::vector<ConfigBinding> config_bindings(const std::string& config,
                                           const IncludeReader& include) {
    ConfigReader reader(include);
    reader.read(config, 0);
    return std::move(reader.out);
}

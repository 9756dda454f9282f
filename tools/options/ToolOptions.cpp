/*
 * Turns one option table into a getopt_long parse and aligned help text, and checks the values
 * that tools share. ParseToolOptions translates the table into getopt's long and short forms,
 * hands each option it finds to the caller's callback with its table entry, and collects the
 * operands after the loop. The value checkers fit such a callback: each returns false on bad text,
 * which ends the parse.
 */
#include "tools/options/ToolOptions.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// getopt_long keeps its state in globals (optind, optarg, optopt, opterr).
std::mutex getoptLock;
}  // namespace

// getoptLock is held until return, so onOption must not call ParseToolOptions itself: the mutex is
// not recursive. Options ahead of a failure have already reached onOption, while operands is
// filled only on success.
bool ParseToolOptions(const std::vector<std::string>& args, std::span<const TToolOption> table,
                      const std::function<bool(const TToolOption&, const std::string&)>& onOption,
                      std::vector<std::string>& operands, std::string& error) {
    std::vector<option> longOptions;
    std::string shortOptions = ":";  // a missing value returns ':', not '?'
    for (std::size_t k = 0; k < table.size(); ++k) {
        const TToolOption& t = table[k];
        // val carries the table index past the range of one-letter options.
        const int argument = t.Value == nullptr ? no_argument
                             : t.OptionalValue  ? optional_argument
                                                : required_argument;
        longOptions.push_back({t.Name, argument, nullptr, static_cast<int>(256 + k)});
        if (t.Short != 0) {
            shortOptions += t.Short;
            // Two colons are GNU getopt's optional value, taken only when attached to the letter
            // (-xVALUE); one colon also accepts the next word.
            if (t.Value != nullptr) shortOptions += t.OptionalValue ? "::" : ":";
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back("tool");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete, since a growing vector would move its
    // strings. getopt may reorder argv, which leaves storage and args as they were.
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    std::lock_guard<std::mutex> lock(getoptLock);
    optind = 0;  // a full new start, GNU getopt's state included
    opterr = 0;
    const auto byShort = [&](int c) -> const TToolOption* {
        for (const TToolOption& t : table) {
            if (t.Short == c) return &t;
        }
        return nullptr;
    };
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        const int c =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        // The word getopt looked at: the one before optind, or the one it is inside of.
        const std::string word =
            optind - 1 >= 1 && optind - 1 < argc ? argv[optind - 1] : std::string(argv[before]);
        if (c == '?') {
            // An unknown letter is named from optopt; a long word is cut at its equals sign, so
            // --help=1 on an option without a value reports --help.
            error = "unknown argument " + (optopt != 0 && word.rfind("--", 0) != 0
                                               ? std::string("-") + static_cast<char>(optopt)
                                               : word.substr(0, word.find('=')));
            return false;
        }
        if (c == ':') {
            // optopt holds 256 plus the table index for a long option and the letter for a short
            // one; both are reported by the long name.
            const TToolOption* t =
                optopt >= 256 ? &table[static_cast<std::size_t>(optopt - 256)] : byShort(optopt);
            error = (t != nullptr ? std::string("--") + t->Name : word) + " needs a value";
            return false;
        }
        const TToolOption* t = c >= 256 ? &table[static_cast<std::size_t>(c - 256)] : byShort(c);
        if (t == nullptr) {
            error = "unknown argument " + word;
            return false;
        }
        if (!onOption(*t, optarg != nullptr ? std::string(optarg) : std::string())) return false;
    }
    for (int k = optind; k < argc; ++k) operands.emplace_back(argv[k]);
    return true;
}

std::string ToolOptionsHelp(std::span<const TToolOption> table) {
    std::vector<std::string> heads;
    std::size_t width = 0;
    for (const TToolOption& t : table) {
        // Four spaces replace a missing letter so the long names line up. "-h, --help" is 10 wide
        // and "    --mode M" 12, so with these two both help texts start after 16 characters.
        std::string head = t.Short != 0 ? std::string("-") + t.Short + ", --" : "    --";
        head += t.Name;
        if (t.Value != nullptr) {
            head +=
                t.OptionalValue ? std::string("[=") + t.Value + "]" : std::string(" ") + t.Value;
        }
        width = std::max(width, head.size());
        heads.push_back(std::move(head));
    }
    std::string text;
    for (std::size_t k = 0; k < table.size(); ++k) {
        text +=
            "  " + heads[k] + std::string(width + 2 - heads[k].size(), ' ') + table[k].Help + "\n";
    }
    return text;
}

bool ToolNumber(const std::string& text, double& value) {
    // strtod leaves end on the terminator for empty text too, which would pass the test below as
    // 0.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // Trailing text as in 12x leaves end short of the terminator, and isfinite refuses inf and
    // nan. value is overwritten even when this returns false.
    return *end == '\0' && std::isfinite(value);
}

bool ToolModeValue(const std::string& text, int32_t& mode, std::string& error) {
    static constexpr const char* names[] = {"AM", "ECSS", "FM", "LSB", "USB", "CW"};  // 1 .. 6
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int32_t m = 1; m <= 6; ++m) {
        if (upper == names[m - 1] || upper == std::to_string(m)) {
            mode = m;
            return true;
        }
    }
    error = "unknown mode " + text;
    return false;
}

bool ToolTuneValue(const std::string& text, double& hz, std::string& error) {
    double v = 0.0;
    // Both limits are accepted, and the local v keeps hz unchanged on failure.
    if (!ToolNumber(text, v) || v < 150000.0 || v > 2100000000.0) {
        error = "--tune takes a frequency from 150000 to 2100000000 Hz";
        return false;
    }
    hz = v;
    return true;
}

bool ToolSecondsValue(const std::string& text, double& seconds, std::string& error) {
    double v = 0.0;
    if (!ToolNumber(text, v) || v <= 0.0) {
        error = "--seconds takes a positive number";
        return false;
    }
    seconds = v;
    return true;
}

// The tools' command lines: each tool describes its options once, in a table, and both the
// parser (getopt_long: long names, "--name value" and "--name=value", unambiguous
// abbreviations, options and operands in any order, "--" ends the options) and the options part
// of its --help text are made from that table, so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct TToolOption {
    const char* Name;   // long name, without the dashes
    const char* Value;  // the value's placeholder ("HZ"); nullptr: the option takes none
    const char* Help;   // one line for --help
    char Short = 0;     // a one-letter form ('h' for -h), or 0
    // The value may be left out ("--name" or "--name=value", never "--name value"); --help shows
    // "--name[=VALUE]".
    bool OptionalValue = false;
};

// Parses `args` (without the program name) against `table`. Each option found goes to
// `onOption` with its value ("" for an option without one), in command-line order; a false
// return from it ends the parse (with its own `error`). Operands go to `operands` in order.
// False with the reason in `error` ("unknown argument --x", also for an ambiguous abbreviation
// or a value given to an option without one; "--mode needs a value") or whatever `onOption` set.
bool ParseToolOptions(const std::vector<std::string>& args, std::span<const TToolOption> table,
                      const std::function<bool(const TToolOption&, const std::string&)>& onOption,
                      std::vector<std::string>& operands, std::string& error);

// The table as help lines: "  -h, --help          text" with the placeholders, aligned.
std::string ToolOptionsHelp(std::span<const TToolOption> table);

// The values the receiver tools share; each false with the tool's message in `error`.
// A finite number, the whole text.
bool ToolNumber(const std::string& text, double& value);
// AM, ECSS, FM, LSB, USB or CW in any case, or the mode number 1 .. 6: "unknown mode X".
bool ToolModeValue(const std::string& text, int32_t& mode, std::string& error);
// 150000 to 2100000000 Hz, the dongle's range.
bool ToolTuneValue(const std::string& text, double& hz, std::string& error);
// More than 0 seconds.
bool ToolSecondsValue(const std::string& text, double& seconds, std::string& error);

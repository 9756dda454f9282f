// Every tool's --help names every option its parser takes: the help is made from the parser's
// own table, and this runs the tools themselves to see that what they print is that.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/ProgramOptions.h"
#include "tools/options/ToolOptions.h"
#include "tools/trevix-demo-check/DemoCheck.h"
#include "tools/trevix-demod/DemodOptions.h"
#include "tools/trevix-fcd/FcdTool.h"
#include "tools/trevix-iqgen/IqgenOptions.h"
#include "tools/trevix-listen/ListenTool.h"
#include "tools/trevix-spectrum/SpectrumRig.h"

namespace {

struct TRun {
    int status = -1;
    std::string out;
};

// The tool's standard output and exit status (standard error is dropped).
TRun RunTool(const std::string& command) {
    TRun r;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
    const int raw = ::pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(ToolHelp, NamesEveryOptionOfTheParsersTable) {
    struct Tool {
        const char* path;
        std::span<const TToolOption> table;
    };
    const Tool tools[] = {
        {TREVIX_DEMOD, DemodOptions},
        {TREVIX_FCD, FcdToolOptions()},
        {TREVIX_IQGEN, IqgenOptions},
        {TREVIX_LISTEN, ListenToolOptions()},
        {TREVIX_SPECTRUM, SpectrumToolOptions()},
        {TREVIX_DEMO_CHECK, DemoCheckToolOptions()},
#ifdef TREVIX_PROGRAM
        {TREVIX_PROGRAM, ProgramOptionTable},
#endif
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.path);
        ASSERT_FALSE(tool.table.empty());
        for (const char* help : {" --help", " -h"}) {
            const TRun r = RunTool(std::string(tool.path) + help);
            EXPECT_EQ(r.status, 0) << help;
            EXPECT_NE(r.out.find("usage: "), std::string::npos) << r.out;
            for (const TToolOption& option : tool.table) {
                // The option with its value's placeholder, as the parser wants it.
                std::string shown = std::string("--") + option.Name;
                if (option.Value != nullptr) {
                    shown += option.OptionalValue ? std::string("[=") + option.Value + "]"
                                                  : std::string(" ") + option.Value;
                }
                EXPECT_NE(r.out.find(shown + " "), std::string::npos)
                    << shown << " is missing from " << help << ":\n"
                    << r.out;
            }
        }
        // An option outside the table is a bad command line.
        EXPECT_EQ(RunTool(std::string(tool.path) + " --no-such-option").status, 2);
    }
}

// The spectrum tool's values: a length or zoom that is not a finite number in range is a bad
// command line (an infinite or NaN length once reached the window's timer as an int).
TEST(ToolHelp, SpectrumValuesAreChecked) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
    };
    const Case cases[] = {
        {{"f.wav", "--zoom", "4", "--mode", "lsb", "--seconds=2"}, true},
        {{"--help"}, true},
        {{"f.wav", "--seconds", "nan"}, false},
        {{"f.wav", "--seconds", "inf"}, false},
        {{"f.wav", "--zoom", "1e300"}, false},
        {{"f.wav", "--zoom", "3"}, false},
        {{"f.wav", "--wf-speed", "100", "--plot-width", "2048", "--cpu", "--hidden"}, true},
        {{"f.wav", "--wf-speed", "101"}, false},
        {{"f.wav", "--wf-speed", "-1"}, false},
        {{"f.wav", "--plot-width", "0"}, false},
        {{"f.wav", "--plot-width", "40000"}, false},
        {{"f.wav", "--plot-width", "2.5"}, false},
        {{"f.wav", "--screenshot", "s.png"}, false},  // needs --seconds
        {{"f.wav", "--screenshot", "s.png", "--seconds", "1"}, true},
        {{"f.wav", "g.wav"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        TSpectrumOptions o;
        std::string error;
        EXPECT_EQ(ParseSpectrumOptions(c.args, o, error), c.ok)
            << testing::PrintToString(c.args) << ": " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace

// An option whose value may be left out: "--name" and "--name=value", never "--name value"
// (the word after it stays an operand); --help shows it as "--name[=VALUE]".
TEST(ToolHelp, AnOptionalValue) {
    static constexpr TToolOption table[] = {
        {"rigctl", "ADDRESS:PORT", "serve rigctl", 0, true},
        {"demo", nullptr, "demo"},
    };
    struct Case {
        std::vector<std::string> Args;
        bool Ok;
        std::string Seen;  // "name=value;" per option
        std::size_t Operands;
    };
    const Case cases[] = {
        {{"--rigctl"}, true, "rigctl=;", 0},
        {{"--rigctl=127.0.0.1:4533"}, true, "rigctl=127.0.0.1:4533;", 0},
        {{"--rigctl", "127.0.0.1:4533"}, true, "rigctl=;", 1},
        {{"--rig", "--demo"}, true, "rigctl=;demo=;", 0},
        {{"--demo=1"}, false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.front());
        std::string seen, error;
        std::vector<std::string> operands;
        const bool ok = ParseToolOptions(
            c.Args, table,
            [&](const TToolOption& o, const std::string& v) {
                seen += std::string(o.Name) + "=" + v + ";";
                return true;
            },
            operands, error);
        EXPECT_EQ(ok, c.Ok) << error;
        if (!c.Ok) continue;
        EXPECT_EQ(seen, c.Seen);
        EXPECT_EQ(operands.size(), c.Operands);
    }
    EXPECT_NE(ToolOptionsHelp(table).find("--rigctl[=ADDRESS:PORT]  serve rigctl"),
              std::string::npos)
        << ToolOptionsHelp(table);
}

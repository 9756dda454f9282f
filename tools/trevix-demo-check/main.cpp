/*
 * Parses the command line, runs the check and turns its outcome into the exit status; --help is
 * answered before the wisdom file is set and the receiver started.
 */
#include <iostream>

#include "platform/ProgramFolder.h"
#include "tools/trevix-demo-check/DemoCheck.h"
#include "trevix_ipp/Ipp.h"

int main(int argc, char** argv) {
    TDemoCheckOptions options;
    std::string error;
    if (!ParseDemoCheckOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "trevix-demo-check: " << error << '\n' << DemoCheckUsage;
        return 2;
    }
    if (options.Help) {
        std::cout << DemoCheckUsage;
        return 0;
    }
    tvipp::UseWisdomFile(ProgramWisdomFile());
    return RunDemoCheck(options, std::cout, std::cerr).Ok ? 0 : 1;
}

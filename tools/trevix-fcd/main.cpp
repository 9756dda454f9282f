/*
 * Builds both the hidapi and the emulated backend, and returns RunFcdTool's result as the exit
 * status.
 */
#include <iostream>

#include "tools/trevix-fcd/FcdTool.h"

int main(int argc, char** argv) {
    HidapiLayer hid;
    SystemHidClock clock;
    HidEmulator emulator;
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunFcdTool(args, {hid, clock, emulator, emulator.clock()}, std::cout, std::cerr);
}

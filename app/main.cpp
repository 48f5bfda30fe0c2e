// Olvarin's entry point.
#include <windows.h>

#include "app/command_line.h"
#include "app/console_mode.h"
#include "app/system.h"

using namespace olvarin;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    std::vector<std::wstring> arguments = splitCommandLine(GetCommandLineW());
    Switches switches = parseSwitches(arguments);

    if (needsElevatedRestart(switches, isElevated())) {
        // In console mode the caller waits for the elevated copy's outcome; a refused prompt
        // leaves this copy to carry on without administrator rights.
        ElevatedStart elevated =
            startElevated(modulePath(), arguments, showCommand, isConsoleMode(switches));
        if (elevated.started) return elevated.exitCode;
    }

    if (isConsoleMode(switches)) return headless(switches.enable, switches.disable);

    // The main window opens on the page these ask for.
    StartPages startPages = switches.pages;
    (void)startPages;
    return 0;
}

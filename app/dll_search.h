// Where the program's DLLs come from: System32 only. Windows looks for a DLL named without a path
// in the program's own folder first, and that folder may be a Downloads folder holding a planted
// version.dll; the system DLLs that are not Known DLLs are therefore delay-loaded (see the build)
// and loaded through here.
#pragma once

#include <windows.h>
#include <delayimp.h>

namespace olvarin {

// Makes System32 the only folder searched for a DLL named without a path, for the rest of the
// process: the delay-loaded DLLs and whatever system code loads later. First thing in wWinMain.
bool searchSystemFolderOnly();

// The delay-load helper's notification hook: it loads each delay-loaded DLL from System32 itself,
// so that a call made before searchSystemFolderOnly (from a static constructor) takes the System32
// copy too. Other notifications, and a DLL System32 lacks, return null: the helper's own handling.
FARPROC WINAPI loadDelayedDllFromSystemFolder(unsigned notification, PDelayLoadInfo info);

}  // namespace olvarin

#include "app/dll_search.h"

namespace olvarin {

bool searchSystemFolderOnly() { return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE; }

FARPROC WINAPI loadDelayedDllFromSystemFolder(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    return reinterpret_cast<FARPROC>(LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace olvarin

// Read by the MinGW delay-load helper. Defined beside searchSystemFolderOnly, which wWinMain calls,
// so that this object, not the runtime's empty default, is what the program links.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = olvarin::loadDelayedDllFromSystemFolder;
}

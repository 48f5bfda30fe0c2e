// What the entry point decides for the main window: where it first opens and on which page.
#pragma once

#include <windows.h>

#include "app/command_line.h"
#include "view/view.h"

namespace olvarin {

inline constexpr wchar_t mainWindowClassName[] = L"Olvarin.Main";
inline constexpr wchar_t mainWindowTitle[] = L"Olvarin";
inline constexpr DWORD mainWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
inline constexpr DWORD mainWindowExStyle = WS_EX_CONTROLPARENT;

// The outer size of a window whose client area is 1120 x 720 at 96 dpi, at that DPI.
SIZE mainWindowSize(int dpi);
// The window's first rectangle: its size held within the work area and centred in it.
RECT centredInWorkArea(SIZE size, const RECT& workArea);

// At WM_CREATE: the first rectangle again at the DPI the window got from its monitor, when that
// is not the one the rectangle was computed for.
void fitToOwnDpi(HWND window);

// The procedure of the class Olvarin.Main: the App's own messages go to the App, everything else
// to the view, then to the default procedure.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Selects the page and tab the start-page switches ask for, a later switch overriding an earlier
// one's page.
void applyStartPages(View& view, const StartPages& pages);

}  // namespace olvarin

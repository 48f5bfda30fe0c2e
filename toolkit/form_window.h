// The window side of the form dialog: geometry, painting, keyboard and mouse, the drop-down menu.
// FormDialog's window methods are declared with the state in form_dialog.h.
#pragma once

#include <windows.h>

#include "toolkit/form_dialog.h"

namespace olvarin {

// Subclass (id 1, reference data the FormDialog) of a drop-down field's EDIT: no typing, a hand
// cursor, and the option menu on a click or on Space, Up, Down or F4.
LRESULT CALLBACK dropDownSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR data);

}  // namespace olvarin

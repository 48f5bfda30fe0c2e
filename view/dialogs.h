// What the view's dialogs share: the modal run over the main window, and the checks of the address
// fields, bound to the view they read.
#pragma once

#include <windows.h>

#include <string>

#include "toolkit/form_dialog.h"
#include "view/view_impl.h"

namespace olvarin {

// Runs the dialog over the view's window. False when that window was destroyed while the dialog
// was open: the view went with it, so the caller returns at once and touches none of its fields.
bool runViewDialog(View::Impl& view, const FormSpec& spec, FormResult& result);

// The Address field of the Add address dialog: the address sentence, or the listed entry it repeats.
std::wstring addAddressValidator(const View::Impl& view, const std::wstring& text);
// The IP address field of the Block address dialog: why it cannot be blocked, or that it already is.
std::wstring blockAddressValidator(const View::Impl& view, const std::wstring& text);

}  // namespace olvarin

// The main window's view, shown, with its dialogs opened by commands and driven by scripts; and
// one-line descriptions of a dialog's parts for table comparisons.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/dialog_script.h"
#include "support/view_host.h"

namespace olvarin::test {

struct DialogHost : ViewHost {
    DialogHost();
    // Sends the command (a BN_CLICKED of that id) while the steps play in the dialogs it opens.
    ScriptRun run(int commandId, std::vector<Step> steps);
    // Calls a view operation the same way.
    ScriptRun run(const std::function<void()>& open, std::vector<Step> steps);
};

// Keeps a copy of the open dialog's description / its current error text / a field's text.
Step keepSpec(FormSpec& out);
Step keepError(std::wstring& out);
Step keepText(size_t field, std::wstring& out);
// Puts the keyboard focus into a field's EDIT.
Step focusField(size_t field);

// "title|width|message lines|badge icon|OK label|OK icon|Cancel label|Cancel icon|danger or plain"
std::wstring describeHeader(const FormSpec& spec);
// Per field: "label|placeholder|flags|max length|leading icon|initial value|options|option icons|button"
std::vector<std::wstring> describeFields(const FormSpec& spec);

// An account and a key as the lists hold them.
Account listedAccount(const std::wstring& name, bool administrator = false, bool disabled = false);
KeyEntry listedKey(const std::wstring& user, const std::wstring& blob, const std::wstring& comment = L"");

}  // namespace olvarin::test

// A form dialog of another process (the real Olvarin.exe), driven as the keyboard would: characters
// typed into its fields and the dialog keys posted to it.
//
//   HWND dialog = waitForFormDialog(olvarin, L"Add user");
//   typeInto(dialogFields(dialog)[0], L"deploy");
//   pressDialogKey(dialog, VK_RETURN);   // OK, as Enter does
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/olvarin_process.h"

namespace olvarin::test {

// The visible form dialog of that title the process shows, waiting up to the time-out; null when none.
HWND waitForFormDialog(const OlvarinProcess& process, const std::wstring& title, int timeoutMs = 15000);
// Whether that dialog is gone (closed) within the time-out.
bool waitForDialogGone(HWND dialog, int timeoutMs = 10000);
// The dialog's field edits, in the order of its fields.
std::vector<HWND> dialogFields(HWND dialog);
// The characters as WM_CHAR messages to the edit, as typing sends them.
void typeInto(HWND edit, const std::wstring& text);
// A dialog key (Enter, Escape, Tab) pressed in the dialog.
void pressDialogKey(HWND dialog, WORD virtualKey);
// The text of one field.
std::wstring fieldText(HWND edit);

// A Linux program started from the test (Wine runs it natively), with its arguments as they are;
// false when it could not be started. Its output goes nowhere: programs report through files.
bool startLinuxProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace olvarin::test

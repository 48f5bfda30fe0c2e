// The private key file of a new key pair: where it is suggested, whether a chosen path will do, the
// save dialog that picks one, and Explorer showing where it was saved.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <functional>
#include <string>

namespace olvarin {

// The two system programs the key dialogs start, as function objects so that tests can record them.
struct KeyFileShell {
    // GetSaveFileNameW: true when the user chose a file.
    std::function<bool(OPENFILENAMEW& request)> saveFileName;
    // ShellExecuteW with the verb "open" and no owner window.
    std::function<void(const std::wstring& program, const std::wstring& parameters)> open;
};
KeyFileShell systemKeyFileShell();

// Documents\<key name>-<computer name>.key, with -2 … -99 before ".key" while the name is taken;
// the bare file name when there is no Documents folder.
std::wstring defaultPrivateKeyPath(const std::wstring& keyName);
// The same in the given folder (empty: none) with the given computer name.
std::wstring defaultPrivateKeyPath(const std::wstring& keyName, const std::wstring& documents,
                                   const std::wstring& computerName);

// Empty when a new file may be saved at the path: a full path (drive or network share) in an
// existing folder, naming no existing file. Otherwise the sentence for the user. It asks the file
// system, which for a share may take the network's time-out: the dialog runs it once, at OK.
std::wstring validatePrivateKeyPath(const std::wstring& path);
// Only the form of that: a full path naming a file, or the same sentence as above. Reads nothing,
// so the dialog runs it as the user types.
std::wstring privateKeyPathFormProblem(const std::wstring& path);

// The save dialog for the private key, starting at the text's folder and file name. The chosen
// path, or "" when cancelled.
std::wstring browseForPrivateKey(HWND owner, const std::wstring& text);
std::wstring browseForPrivateKey(HWND owner, const std::wstring& text,
                                 const std::function<bool(OPENFILENAMEW& request)>& saveFileName);

// Explorer (from the Windows folder, never found through a search path) with the file selected.
void showInFolder(const std::wstring& path);
void showInFolder(const std::wstring& path,
                  const std::function<void(const std::wstring& program, const std::wstring& parameters)>& open);

}  // namespace olvarin

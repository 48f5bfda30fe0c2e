// The program's own folder under %ProgramData% (key history, connection history, sshd_config
// backups). The program runs elevated, so it must never write through a folder that an
// unprivileged user prepared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace olvarin {

// programDataFolder() + "\Olvarin".
std::wstring dataFolder();

// What the checks need to know about an existing folder.
struct FolderFacts {
    uint32_t error = 0;  // 0, or why the folder could not be inspected (2/3: it does not exist)
    bool directory = false;
    bool reparsePoint = false;
    std::wstring ownerSid;  // string form, such as "S-1-5-32-544"
};

using FolderInspector = std::function<FolderFacts(const std::wstring& path)>;

FolderFacts inspectFolder(const std::wstring& path);

// Empty when an existing folder may be written into; otherwise why not, as a phrase that follows
// "Cannot use <folder>: ".
std::wstring folderProblem(const FolderFacts& facts);

// True for dataFolder() itself and every folder below it.
bool insideDataFolder(const std::wstring& folder);

// Makes sure the folder exists. Inside the data folder, each missing level is created with a
// protected DACL (SYSTEM and Administrators full control, Users read) and each existing level is
// checked with folderProblem; elsewhere missing levels are created plainly. Returns an empty text,
// or "Cannot use " / "Cannot create " + folder + ": " + why.
std::wstring ensureDataFolder(const std::wstring& folder, const FolderInspector& inspect = inspectFolder);

}  // namespace olvarin

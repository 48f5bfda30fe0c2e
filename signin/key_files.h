// Where the authorized keys of the local accounts live, the permissions of key files, and how the
// key and sshd_config files are read and replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/handles.h"
#include "signin/accounts.h"

namespace olvarin {

// Returned when a path leads through a link (a reparse point): key files live in folders their
// users control, and an elevated program must not be steered elsewhere by a link.
constexpr uint32_t kErrorReparsePoint = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED
// Returned when a file opened in a held folder turns out to lie elsewhere, or a file read there
// has a second name (a hard link) somewhere else. An application-defined code (bit 29).
constexpr uint32_t kErrorOutsideFolder = 0x20000000u | 4395;

struct SshPaths {
    std::wstring sshFolder;       // %ProgramData%\ssh
    std::wstring keyHistoryPath;  // %ProgramData%\Olvarin\keys.tsv
    // An account's profile folder, or "" when it has none; an empty callable means none has one.
    std::function<std::wstring(const std::wstring& name)> profileFolderOf;
    bool setPermissions = true;  // give written key files the key-file DACL
};

SshPaths sshPaths();
std::wstring profileFolder(const std::wstring& name);
// The SID of the local account of that name, looked up as COMPUTER\name so that a domain account
// of the same name never answers; "" when there is no such local user.
std::wstring accountSidString(const std::wstring& name);
std::wstring sidToString(void* sid);
// The first account whose name equals name, compared ordinally ignoring case.
std::optional<Account> findAccount(const std::vector<Account>& accounts, const std::wstring& name);
std::wstring parentFolder(const std::wstring& path);
std::wstring authorizedKeysPath(const SshPaths& paths, const Account& account, bool adminsShareFile,
                                std::wstring& error);

// The key-file permissions: SYSTEM, Administrators and, when given, that account, as a protected DACL.
std::wstring keyFileSddl(const std::wstring& sid);
// Applies keyFileSddl(sid) to an existing file or folder, through a handle that refuses a link;
// with setOwner the SID also becomes the owner. Returns a Win32 code, 0 on success.
uint32_t setFileAcl(const std::wstring& path, const std::wstring& sid, bool setOwner);

// A folder held open for a whole operation. While it is held nobody can rename, delete or replace
// it (the handle reads the folder and leaves deletion out of its share mode), and every file opened
// or created there is checked to lie directly inside it: a user who owns the folder cannot steer
// the elevated program's reads and writes elsewhere between its steps.
class HeldFolder {
public:
    // The final path of an open file or folder; tests replace GetFinalPathNameByHandleW.
    using FinalPathOf = std::function<uint32_t(HANDLE handle, std::wstring& path)>;

    HeldFolder() = default;
    explicit HeldFolder(FinalPathOf finalPathOf) : finalPathOf_(std::move(finalPathOf)) {}

    // Opens and holds the folder. A link is refused (kErrorReparsePoint), a missing folder or a
    // file is ERROR_PATH_NOT_FOUND.
    uint32_t hold(const std::wstring& folder);
    bool held() const { return (bool)handle_; }
    // 0 when the open file lies directly in the held folder, else kErrorOutsideFolder (or why its
    // path could not be read).
    uint32_t checkInside(HANDLE file) const;

    // Opens the entry of that name (one path component) relative to the held folder's handle,
    // never following a link at that name: what is found is in this folder, whatever its path
    // leads to by now. A missing entry is ERROR_FILE_NOT_FOUND.
    uint32_t open(const std::wstring& name, DWORD access, UniqueFile& file) const;
    // Creates a new file of that name in the held folder for writing and deleting, with that
    // security descriptor (null for the folder's default); an existing entry is ERROR_ALREADY_EXISTS.
    // A name that paths cannot reach (endsInDotOrBlank, isDeviceName) is ERROR_INVALID_NAME.
    uint32_t create(const std::wstring& name, void* securityDescriptor, UniqueFile& file) const;
    // 0 when the folder's path still leads to the held folder, else kErrorOutsideFolder.
    uint32_t checkStillAtPath() const;
    // Whether path names an entry of the held folder as it was given to hold (ignoring case).
    bool holds(const std::wstring& path) const;
    // Gives an open file (opened with DELETE access) that name in the held folder; with replace
    // false an entry of that name is never replaced (ERROR_ALREADY_EXISTS). A name that paths
    // cannot reach is ERROR_INVALID_NAME, as for create.
    uint32_t rename(HANDLE file, const std::wstring& name, bool replace) const;
    // Deletes the file of that name in the held folder (a link itself, never its target; never a
    // folder); a missing entry counts as deleted.
    uint32_t remove(const std::wstring& name) const;

private:
    uint32_t finalPath(HANDLE handle, std::wstring& path) const;
    uint32_t openNative(const std::wstring& name, DWORD access, DWORD share, ULONG disposition, ULONG options,
                        void* securityDescriptor, UniqueFile& file) const;

    UniqueFile handle_;
    std::wstring path_;
    std::wstring finalPath_;
    FinalPathOf finalPathOf_;
};

// The last component of a path: the name of its entry in its folder.
std::wstring leafName(const std::wstring& path);

// Names (one path component) that paths cannot reach. A path drops a final dot or blank, so
// "office." leads to "office"; a device name leads to the device: CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9 and COM or LPT with a superscript 1, 2 or 3, in any case, also with an extension
// or trailing dots and blanks ("nul.txt", "Com1 .key"). Native calls create such files all the
// same, and then ssh -i and Explorer cannot open or delete them by name.
bool endsInDotOrBlank(const std::wstring& name);
bool isDeviceName(const std::wstring& name);

// Whether a final path names an entry directly inside the folder of that final path (compared
// ignoring case; a deeper entry or an alternate data stream is not inside).
bool pathDirectlyInside(const std::wstring& folderPath, const std::wstring& filePath);

// Runs step again while it fails the way a file that a scanner or indexer holds for a moment makes
// it fail (sharing violation, access denied, ERROR_UNABLE_TO_REMOVE_REPLACED): up to five more
// times, 100 ms apart. Returns step's last result.
uint32_t retryWhileBusy(const std::function<uint32_t()>& step);

// The whole file. Refuses a file or folder that is a link (kErrorReparsePoint); a read that fails
// part-way returns its error and no bytes, so a cut copy is never written back.
uint32_t readWholeFile(const std::wstring& path, std::string& bytes);
// The same for a file in a folder the caller holds; a file with a second name elsewhere (a hard
// link) is refused as well, since its content would be copied into a file its owner can read.
uint32_t readWholeFile(const HeldFolder& folder, const std::wstring& path, std::string& bytes);

// Stands in for ReplaceFileW(target, replacement, backup) in tests; returns a Win32 code.
using ReplaceCall =
    std::function<uint32_t(const std::wstring& target, const std::wstring& replacement, const std::wstring& backup)>;

// How writeFileAtomic treats the new file.
struct WriteOptions {
    // Give the file keyFileSddl(sid) from its creation on (and sid as owner with setOwner),
    // instead of keeping the permissions of the file it replaces.
    bool setAcl = false;
    std::wstring sid;
    bool setOwner = false;
    ReplaceCall replace;
    // The file's folder, held by the caller for its whole operation; when null the write holds it
    // for itself.
    const HeldFolder* folder = nullptr;
    // Never replace an entry at the name, not even one that appears during the write: the write
    // then fails with ERROR_FILE_EXISTS and leaves nothing behind.
    bool keepExisting = false;
    // Move the new file over an existing one instead of replacing it in place (ReplaceFileW): the
    // file then has the permissions it was created with, those its folder gives, not those of the
    // file it replaces. For a program's own files in its own folder, where a file found at the name
    // may have been planted while the folder was open to users.
    bool takeFolderPermissions = false;
    // When set, receives the new file's handle (with DELETE access) once it stands at its name, so
    // that a later failure can remove exactly the file this write created. Filled whenever the file
    // is renamed into place (always with setAcl, keepExisting or takeFolderPermissions), not after
    // a ReplaceFileW.
    UniqueFile* created = nullptr;
};

// Deletes a file through its open handle (opened with DELETE access) and closes it.
void deleteByHandle(UniqueFile& file);

// Writes a new file beside path and moves it into place; the target keeps its old content on every
// failure, and a result of 0 means the new content is in place. An existing file keeps its DACL
// unless options.setAcl asks for the key-file DACL or options.takeFolderPermissions the folder's.
// The temporary file (and ReplaceFileW's backup) get names of their own, the target's name with a
// random part and ".olvarin-new" (".olvarin-old"), made new: a file found at such a name is never
// opened, written or deleted, and only what this write made is ever removed.
uint32_t writeFileAtomic(const std::wstring& path, const std::string& bytes);
uint32_t writeFileAtomic(const std::wstring& path, const std::string& bytes, const WriteOptions& options);

// A file error for a message: error 5 says that administrator rights are needed.
std::wstring accessErrorText(uint32_t code);
// The same without its final full stop, for a text in parentheses.
std::wstring accessErrorPhrase(uint32_t code);

}  // namespace olvarin

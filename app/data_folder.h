// The program's own folder under %ProgramData% (key history, connection history, sshd_config
// backups, the working folders of the tools it runs). The program runs elevated, so it must never
// write through a folder that an unprivileged user prepared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace olvarin {

// programDataFolder() + "\Olvarin".
std::wstring dataFolder();

// One entry of a folder's DACL.
struct AceFacts {
    uint8_t type = 0;   // ACCESS_ALLOWED_ACE_TYPE 0, ACCESS_DENIED_ACE_TYPE 1, ...
    uint8_t flags = 0;  // inheritance flags, INHERITED_ACE among them
    uint32_t mask = 0;
    std::wstring sid;   // string form; empty for entries of other layouts
};

// What the checks need to know about an existing folder.
struct FolderFacts {
    uint32_t error = 0;  // 0, or why the folder could not be inspected (2/3: it does not exist)
    bool directory = false;
    bool reparsePoint = false;
    std::wstring ownerSid;  // string form, such as "S-1-5-32-544"
    bool daclPresent = false;    // false: no DACL at all, which lets everyone in
    bool daclProtected = false;  // entries of the parent folder are not inherited
    std::vector<AceFacts> aces;
};

using FolderInspector = std::function<FolderFacts(const std::wstring& path)>;
// The facts of the folder open at that handle.
using OpenFolderInspector = std::function<FolderFacts(void* handle)>;
// Applies the protected DACL of the data folder to an existing folder; empty on success, else why
// not, as a phrase that follows "Cannot use <folder>: ".
using FolderProtector = std::function<std::wstring(const std::wstring& path)>;

// The descriptors the program's folders are created with. The owner (Administrators) is given
// explicitly: a run without administrator rights then cannot create the folder at all (error 1307)
// instead of leaving one owned by that user, which every later elevated run would have to refuse.
extern const wchar_t kProtectedFolderSddl[];  // SYSTEM and Administrators full control, Users read
extern const wchar_t kWorkFolderSddl[];       // SYSTEM and Administrators only

FolderFacts inspectFolder(const std::wstring& path);
// The same through an open handle (opened with FILE_READ_ATTRIBUTES and READ_CONTROL).
FolderFacts inspectOpenFolder(void* handle);
// Fills ownerSid, daclPresent, daclProtected and aces from a security descriptor.
void readSecurityFacts(void* descriptor, FolderFacts& facts);
// The folder is checked again (folderProblem) through the handle that applies the DACL: what was
// inspected by name may have been replaced since, and a folder a user owns is never adopted.
std::wstring protectFolder(const std::wstring& path);
std::wstring protectFolder(const std::wstring& path, const OpenFolderInspector& inspect);

// Empty when an existing folder may be written into; otherwise why not, as a phrase that follows
// "Cannot use <folder>: ".
std::wstring folderProblem(const FolderFacts& facts);

// Whether the DACL is the data folder's own or narrower: protected, and only allowing entries for
// SYSTEM and Administrators, and for Users no more than reading. Anything else (an entry that
// lets users create files, an inherited one, none at all) is applied again before use.
bool hasProtectedDacl(const FolderFacts& facts);

// "Cannot create " + folder + ": " + why. Error 1307 (the owner Administrators cannot be given) is
// what a run without administrator rights meets: it says so instead of the system's sentence.
std::wstring folderCreationProblem(const std::wstring& folder, uint32_t error);

// True for dataFolder() itself and every folder below it.
bool insideDataFolder(const std::wstring& folder);

// Makes sure the folder exists. Inside the data folder, each missing level is created with
// Administrators as owner and a protected DACL (SYSTEM and Administrators full control, Users
// read), each existing level is checked with folderProblem and gets its protected DACL again when
// hasProtectedDacl says no; elsewhere missing levels are created plainly. Returns an empty text,
// or "Cannot use " / "Cannot create " + folder + ": " + why.
std::wstring ensureDataFolder(const std::wstring& folder, const FolderInspector& inspect = inspectFolder);
std::wstring ensureDataFolder(const std::wstring& folder, const FolderInspector& inspect,
                              const FolderProtector& protect);

// Creates base + "\" + prefix + a unique suffix, owned by Administrators, with a protected DACL
// that lets only SYSTEM and Administrators in; fails rather than reuse a folder that exists.
// Folders of the same prefix left behind by runs that have ended are removed first. Returns an
// empty text or why not ("Cannot create ...").
std::wstring createWorkFolder(const std::wstring& base, const std::wstring& prefix, std::wstring& folder);
// Deletes the files inside a work folder and inside its folders (a few levels deep), then the
// folder; links are removed, never followed.
void removeWorkFolder(const std::wstring& folder);

// The process id written into a work folder's name after the prefix; 0 when there is none.
uint32_t workFolderOwner(const std::wstring& name, const std::wstring& prefix);

// A work folder for one operation's tool output, logs and files in the data folder (checked with
// ensureDataFolder first), removed with its files when the object goes. Nothing in it can be
// prepared or swapped by a user, unlike the user's temporary folder.
class WorkFolder {
public:
    explicit WorkFolder(const std::wstring& prefix);
    // In base, which the caller has checked; an empty base means the data folder as above.
    WorkFolder(const std::wstring& base, const std::wstring& prefix);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Empty when the folder exists, else the sentence that says why not.
    const std::wstring& error() const { return error_; }
    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
    std::wstring error_;
};

}  // namespace olvarin

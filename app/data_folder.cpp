#include "app/data_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cwctype>
#include <memory>
#include <mutex>
#include <set>

#include "app/handles.h"
#include "app/system.h"

namespace olvarin {

namespace {

constexpr uint32_t kUsersRead = 0x1200a9;  // FILE_GENERIC_READ | FILE_GENERIC_EXECUTE
constexpr wchar_t kSystem[] = L"S-1-5-18";
constexpr wchar_t kAdministrators[] = L"S-1-5-32-544";
constexpr wchar_t kUsers[] = L"S-1-5-32-545";

struct FreeLocal {
    void operator()(void* p) const {
        if (p) LocalFree(p);
    }
};
using LocalDescriptor = std::unique_ptr<void, FreeLocal>;

// The work folders of this process that are in use; any other of its own is left over.
std::mutex liveFoldersLock;
std::set<std::wstring> liveFolders;

std::wstring lowerPath(std::wstring s) {
    for (wchar_t& c : s) c = (wchar_t)towlower(c == L'/' ? L'\\' : c);
    while (s.size() > 3 && s.back() == L'\\') s.pop_back();
    return s;
}

std::wstring parentOf(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut == 0) return {};
    return path.substr(0, cut);
}

bool exists(const FolderFacts& facts) {
    return facts.error != ERROR_FILE_NOT_FOUND && facts.error != ERROR_PATH_NOT_FOUND;
}

LocalDescriptor descriptorOf(const wchar_t* sddl, uint32_t& error) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    error = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        error = GetLastError();
    return LocalDescriptor(sd);
}

uint32_t createWithDescriptor(const std::wstring& folder, const wchar_t* sddl) {
    uint32_t error = 0;
    LocalDescriptor sd = descriptorOf(sddl, error);
    if (!sd) return error;
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd.get(), FALSE};
    return CreateDirectoryW(folder.c_str(), &sa) ? 0 : GetLastError();
}

std::wstring sidText(PSID sid) {
    std::wstring text;
    wchar_t* raw = nullptr;
    if (sid && ConvertSidToStringSidW(sid, &raw)) {
        text = raw;
        LocalFree(raw);
    }
    return text;
}

bool processRunning(uint32_t pid) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Tools unpack into folders of their own inside their work folder (a setup's helpers, DISM's
// scratch): those go too, a few levels deep. Links are removed, never followed.
void deleteFolderAndFiles(const std::wstring& folder, int depth = 0) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) deleteToolOutput(path);
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) RemoveDirectoryW(path.c_str());
            else if (depth < 8) deleteFolderAndFiles(path, depth + 1);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// Work folders of runs that ended (or of this run, no longer in use) that could not be removed
// then. Called with liveFoldersLock held.
void removeLeftOverWorkFolders(const std::wstring& base, const std::wstring& prefix) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((base + L"\\" + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        uint32_t pid = workFolderOwner(name, prefix);
        if (pid == 0) continue;
        std::wstring folder = base + L"\\" + name;
        bool leftOver =
            pid == GetCurrentProcessId() ? liveFolders.count(lowerPath(folder)) == 0 : !processRunning(pid);
        if (!leftOver) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) RemoveDirectoryW(folder.c_str());
        else deleteFolderAndFiles(folder);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

const wchar_t kProtectedFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
const wchar_t kWorkFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::wstring dataFolder() { return programDataFolder() + L"\\Olvarin"; }

FolderFacts inspectFolder(const std::wstring& path) {
    FolderFacts facts;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        facts.error = GetLastError();
        return facts;
    }
    // Read the owner and DACL through a handle that does not follow a link at that name.
    UniqueFile handle(CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        facts.error = GetLastError();
        return facts;
    }
    return inspectOpenFolder(handle.get());
}

FolderFacts inspectOpenFolder(void* handle) {
    FolderFacts facts;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        facts.error = GetLastError();
        return facts;
    }
    facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.reparsePoint = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    PSECURITY_DESCRIPTOR raw = nullptr;
    DWORD status = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, nullptr, nullptr, &raw);
    if (status != ERROR_SUCCESS) {
        facts.error = status;
        return facts;
    }
    LocalDescriptor sd(raw);
    readSecurityFacts(sd.get(), facts);
    return facts;
}

void readSecurityFacts(void* descriptor, FolderFacts& facts) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) facts.ownerSid = sidText(owner);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision))
        facts.daclProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return;
    // Present but null is a null DACL, which lets everyone in: the same as none.
    facts.daclPresent = present && dacl;
    ACL_SIZE_INFORMATION size{};
    if (!facts.daclPresent || !GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation)) return;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
        AceFacts entry;
        entry.type = header->AceType;
        entry.flags = header->AceFlags;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
            entry.mask = allowed->Mask;
            entry.sid = sidText((PSID)&allowed->SidStart);
        }
        facts.aces.push_back(std::move(entry));
    }
}

std::wstring protectFolder(const std::wstring& path) { return protectFolder(path, inspectOpenFolder); }

std::wstring protectFolder(const std::wstring& path, const OpenFolderInspector& inspect) {
    auto notRestricted = [](uint32_t error) {
        return L"its permissions are wider than Olvarin's own and could not be restricted (" + windowsErrorText(error) +
               L")";
    };
    UniqueFile handle(CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return notRestricted(GetLastError());
    // What was checked by name may have been swapped since: a folder of another owner would keep
    // its owner's rights whatever DACL it gets.
    FolderFacts facts = inspect(handle.get());
    if (facts.error != 0) return notRestricted(facts.error);
    std::wstring problem = folderProblem(facts);
    if (!problem.empty()) return problem;
    uint32_t error = 0;
    LocalDescriptor sd = descriptorOf(kProtectedFolderSddl, error);
    if (!sd) return notRestricted(error);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted)) return notRestricted(GetLastError());
    error = SetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                            nullptr);
    return error == 0 ? std::wstring() : notRestricted(error);
}

std::wstring folderProblem(const FolderFacts& facts) {
    if (facts.error != 0) return windowsErrorText(facts.error);
    if (!facts.directory) return L"it is not a folder.";
    if (facts.reparsePoint) return L"it is a link to another place, which Olvarin does not write through.";
    if (facts.ownerSid != kSystem && facts.ownerSid != kAdministrators)
        return L"it is not owned by SYSTEM or Administrators, so another user may have prepared it.";
    return {};
}

bool hasProtectedDacl(const FolderFacts& facts) {
    if (!facts.daclPresent || !facts.daclProtected) return false;
    for (const AceFacts& ace : facts.aces) {
        if (ace.type != ACCESS_ALLOWED_ACE_TYPE || (ace.flags & INHERITED_ACE)) return false;
        if (ace.sid == kSystem || ace.sid == kAdministrators) continue;
        if (ace.sid == kUsers && (ace.mask & ~kUsersRead) == 0) continue;
        return false;
    }
    return true;
}

bool insideDataFolder(const std::wstring& folder) {
    std::wstring base = lowerPath(dataFolder());
    std::wstring path = lowerPath(folder);
    return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                            path[base.size()] == L'\\');
}

std::wstring ensureDataFolder(const std::wstring& folder, const FolderInspector& inspect) {
    return ensureDataFolder(folder, inspect, [](const std::wstring& path) { return protectFolder(path); });
}

std::wstring ensureDataFolder(const std::wstring& folder, const FolderInspector& inspect,
                              const FolderProtector& protect) {
    bool guarded = insideDataFolder(folder);
    // %ProgramData% itself belongs to the system; the checks start at the program's own folder.
    if (guarded && lowerPath(folder) != lowerPath(dataFolder())) {
        std::wstring problem = ensureDataFolder(parentOf(folder), inspect, protect);
        if (!problem.empty()) return problem;
    }
    if (!guarded) {
        DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
        std::wstring parent = parentOf(folder);
        if (!parent.empty() && parent.size() > 3) {
            std::wstring problem = ensureDataFolder(parent, inspect, protect);
            if (!problem.empty()) return problem;
        }
        if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return {};
        return L"Cannot create " + folder + L": " + windowsErrorText(GetLastError());
    }

    FolderFacts facts = inspect(folder);
    if (!exists(facts)) {
        uint32_t error = createWithDescriptor(folder, kProtectedFolderSddl);
        if (error == 0) return {};
        if (error != ERROR_ALREADY_EXISTS) return folderCreationProblem(folder, error);
        facts = inspect(folder);  // created by someone else meanwhile: check it like any other
    }
    std::wstring problem = folderProblem(facts);
    if (!problem.empty()) return L"Cannot use " + folder + L": " + problem;
    // Ours, but open to more than it should be (say, users may create files in it): close it first.
    if (!hasProtectedDacl(facts)) {
        problem = protect(folder);
        if (!problem.empty()) return L"Cannot use " + folder + L": " + problem;
    }
    return {};
}

std::wstring folderCreationProblem(const std::wstring& folder, uint32_t error) {
    if (error == ERROR_INVALID_OWNER)
        return L"Cannot create " + folder + L": only an administrator can create it. Start Olvarin as administrator.";
    return L"Cannot create " + folder + L": " + windowsErrorText(error);
}

uint32_t workFolderOwner(const std::wstring& name, const std::wstring& prefix) {
    if (name.size() < prefix.size() + 8 || _wcsnicmp(name.c_str(), prefix.c_str(), prefix.size()) != 0) return 0;
    uint32_t pid = 0;
    for (size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
        wchar_t c = name[i];
        uint32_t digit = 0;
        if (c >= L'0' && c <= L'9') digit = (uint32_t)(c - L'0');
        else if (c >= L'a' && c <= L'f') digit = (uint32_t)(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F') digit = (uint32_t)(c - L'A' + 10);
        else return 0;
        pid = pid * 16 + digit;
    }
    return pid;
}

std::wstring createWorkFolder(const std::wstring& base, const std::wstring& prefix, std::wstring& folder) {
    std::lock_guard<std::mutex> lock(liveFoldersLock);
    removeLeftOverWorkFolders(base, prefix);
    uint32_t error = ERROR_ALREADY_EXISTS;
    std::wstring candidate;
    // A folder that already exists may have been prepared by someone else: take a new name.
    for (int attempt = 0; attempt < 20 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        wchar_t suffix[48];
        swprintf(suffix, 48, L"%08lx%016llx%02x", GetCurrentProcessId(), (unsigned long long)GetTickCount64(),
                 attempt);
        candidate = base + L"\\" + prefix + suffix;
        error = createWithDescriptor(candidate, kWorkFolderSddl);
    }
    if (error != 0) return folderCreationProblem(candidate, error);
    folder = candidate;
    liveFolders.insert(lowerPath(folder));
    return {};
}

void removeWorkFolder(const std::wstring& folder) {
    if (folder.empty()) return;
    deleteFolderAndFiles(folder);
    std::lock_guard<std::mutex> lock(liveFoldersLock);
    liveFolders.erase(lowerPath(folder));
}

WorkFolder::WorkFolder(const std::wstring& prefix) : WorkFolder(std::wstring(), prefix) {}

WorkFolder::WorkFolder(const std::wstring& base, const std::wstring& prefix) {
    if (!base.empty()) {
        error_ = createWorkFolder(base, prefix, path_);
        return;
    }
    std::wstring folder = dataFolder();
    error_ = ensureDataFolder(folder);
    if (error_.empty()) error_ = createWorkFolder(folder, prefix, path_);
}

WorkFolder::~WorkFolder() { removeWorkFolder(path_); }

}  // namespace olvarin

#include "app/data_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cwctype>

#include "app/handles.h"
#include "app/system.h"

namespace olvarin {

namespace {

constexpr wchar_t kProtectedFolderSddl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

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

uint32_t createProtected(const std::wstring& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedFolderSddl, SDDL_REVISION_1,
                                                              &sd, nullptr))
        return GetLastError();
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};
    uint32_t error = CreateDirectoryW(folder.c_str(), &sa) ? 0 : GetLastError();
    LocalFree(sd);
    return error;
}

}  // namespace

std::wstring dataFolder() { return programDataFolder() + L"\\Olvarin"; }

FolderFacts inspectFolder(const std::wstring& path) {
    FolderFacts facts;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        facts.error = GetLastError();
        return facts;
    }
    facts.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.reparsePoint = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Read the owner through a handle that does not follow a link at that name.
    UniqueFile handle(CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        facts.error = GetLastError();
        return facts;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD status = GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                   nullptr, nullptr, nullptr, &sd);
    if (status != ERROR_SUCCESS) {
        facts.error = status;
        return facts;
    }
    wchar_t* text = nullptr;
    if (owner && ConvertSidToStringSidW(owner, &text)) {
        facts.ownerSid = text;
        LocalFree(text);
    }
    LocalFree(sd);
    return facts;
}

std::wstring folderProblem(const FolderFacts& facts) {
    if (facts.error != 0) return windowsErrorText(facts.error);
    if (!facts.directory) return L"it is not a folder.";
    if (facts.reparsePoint) return L"it is a link to another place, which Olvarin does not write through.";
    if (facts.ownerSid != L"S-1-5-18" && facts.ownerSid != L"S-1-5-32-544")
        return L"it is not owned by SYSTEM or Administrators, so another user may have prepared it.";
    return {};
}

bool insideDataFolder(const std::wstring& folder) {
    std::wstring base = lowerPath(dataFolder());
    std::wstring path = lowerPath(folder);
    return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                            path[base.size()] == L'\\');
}

std::wstring ensureDataFolder(const std::wstring& folder, const FolderInspector& inspect) {
    bool guarded = insideDataFolder(folder);
    // %ProgramData% itself belongs to the system; the checks start at the program's own folder.
    if (guarded && lowerPath(folder) != lowerPath(dataFolder())) {
        std::wstring problem = ensureDataFolder(parentOf(folder), inspect);
        if (!problem.empty()) return problem;
    }
    if (!guarded) {
        DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
        std::wstring parent = parentOf(folder);
        if (!parent.empty() && parent.size() > 3) {
            std::wstring problem = ensureDataFolder(parent, inspect);
            if (!problem.empty()) return problem;
        }
        if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return {};
        return L"Cannot create " + folder + L": " + windowsErrorText(GetLastError());
    }

    FolderFacts facts = inspect(folder);
    if (!exists(facts)) {
        uint32_t error = createProtected(folder);
        if (error == 0) return {};
        if (error != ERROR_ALREADY_EXISTS) return L"Cannot create " + folder + L": " + windowsErrorText(error);
        facts = inspect(folder);  // created by someone else meanwhile: check it like any other
    }
    std::wstring problem = folderProblem(facts);
    if (!problem.empty()) return L"Cannot use " + folder + L": " + problem;
    return {};
}

}  // namespace olvarin

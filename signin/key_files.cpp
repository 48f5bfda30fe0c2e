#include "signin/key_files.h"

#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <winternl.h>

#include <cstring>

#include "app/data_folder.h"
#include "app/handles.h"
#include "app/system.h"

namespace olvarin {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLinkSafe = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

struct FreeLocal {
    void operator()(void* p) const {
        if (p) LocalFree(p);
    }
};
using LocalSecurityDescriptor = std::unique_ptr<void, FreeLocal>;

// A folder in a form CreateFileW opens: "C:" means the root, not the drive's current folder.
std::wstring openableFolder(std::wstring folder) {
    if (folder.empty()) return L"\\";
    if (folder.back() == L':') folder += L'\\';
    return folder;
}

uint32_t attributesOf(HANDLE handle, DWORD& attributes) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return GetLastError();
    attributes = info.dwFileAttributes;
    return 0;
}

uint32_t systemFinalPath(HANDLE handle, std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), (DWORD)buffer.size(),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
        if (n == 0) return GetLastError();
        if (n < buffer.size()) {
            path.assign(buffer.data(), n);
            return 0;
        }
        buffer.resize(n + 1);
    }
}

bool isBusy(uint32_t error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// The native calls that take a folder handle as the root of a name. The Win32 forms resolve a name
// as a path again: SetFileInformationByHandle documents a root folder for FILE_RENAME_INFO only in
// newer descriptions, and Wine refuses one (87). ntdll is in every process, so nothing is loaded.
struct NtCalls {
    decltype(&NtCreateFile) createFile = nullptr;
    decltype(&NtSetInformationFile) setInformationFile = nullptr;
    decltype(&RtlNtStatusToDosError) toWin32 = nullptr;
};

const NtCalls& ntCalls() {
    static const NtCalls calls = [] {
        NtCalls c;
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            auto find = [ntdll](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                    reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
            };
            find(c.createFile, "NtCreateFile");
            find(c.setInformationFile, "NtSetInformationFile");
            find(c.toWin32, "RtlNtStatusToDosError");
        }
        return c;
    }();
    return calls;
}

// One component: no separator, no stream, not "." or "..".
bool plainName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos;
}

// A name the folder can make and paths reach again.
bool creatableName(const std::wstring& name) {
    return plainName(name) && !endsInDotOrBlank(name) && !isDeviceName(name);
}

void discard(UniqueFile& file) { deleteByHandle(file); }

uint64_t randomNumber() {
    uint64_t value = 0;
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof(value), BCRYPT_USE_SYSTEM_PREFERRED_RNG) <
        0) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        value = (uint64_t)now.QuadPart * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
    }
    return value;
}

// The target's name, a random part and the suffix, the name cut so that the whole stays within
// the 255 characters of a name (never between the halves of a surrogate pair).
std::wstring workName(const std::wstring& name, const wchar_t* suffix) {
    wchar_t random[18];
    swprintf(random, 18, L".%016llx", (unsigned long long)randomNumber());
    std::wstring tail = std::wstring(random) + suffix;
    size_t keep = std::min(name.size(), (size_t)255 - tail.size());
    if (keep > 0 && keep < name.size() && IS_HIGH_SURROGATE(name[keep - 1])) --keep;
    return name.substr(0, keep) + tail;
}

constexpr int kNameTries = 8;

// A new file of a name of its own beside name, made new: an entry found at a name is never opened.
uint32_t createWorkFile(const HeldFolder& folder, const std::wstring& name, void* securityDescriptor,
                        UniqueFile& file, std::wstring& workFile) {
    uint32_t error = ERROR_ALREADY_EXISTS;
    for (int i = 0; i < kNameTries && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS); ++i) {
        workFile = workName(name, L".olvarin-new");
        error = folder.create(workFile, securityDescriptor, file);
    }
    return error;
}

// A name beside name that nothing has now, for ReplaceFileW's backup.
uint32_t freeWorkName(const HeldFolder& folder, const std::wstring& name, std::wstring& workFile) {
    for (int i = 0; i < kNameTries; ++i) {
        workFile = workName(name, L".olvarin-old");
        UniqueFile entry;
        uint32_t error = folder.open(workFile, FILE_READ_ATTRIBUTES, entry);
        if (error == ERROR_FILE_NOT_FOUND) return 0;
        if (error) return error;
    }
    return ERROR_ALREADY_EXISTS;
}

uint32_t systemReplace(const std::wstring& target, const std::wstring& replacement, const std::wstring& backup) {
    if (ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr))
        return 0;
    return GetLastError();
}

// After ReplaceFileW failed: make sure a whole copy stands at the target's name. 1176 means the old
// file has left its name and the temporary file holds the only copy; 1177 means the old file
// stands under the backup name. Returns 0 when the new content ended up in place. Every step works
// by name inside the held folder.
uint32_t recoverFailedReplace(uint32_t code, const HeldFolder& folder, const std::wstring& target,
                              const std::wstring& temporary, const std::wstring& backup) {
    auto exists = [&](const std::wstring& name) {
        UniqueFile entry;
        return folder.open(name, FILE_READ_ATTRIBUTES, entry) != ERROR_FILE_NOT_FOUND;
    };
    auto moveInto = [&](const std::wstring& from, const std::wstring& to) {
        UniqueFile entry;
        return folder.open(from, DELETE | FILE_READ_ATTRIBUTES, entry) == 0 &&
               folder.rename(entry.get(), to, false) == 0;
    };
    bool newInPlace = false;
    if (!exists(target)) {
        if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT) newInPlace = moveInto(temporary, target);
        if (!exists(target) && exists(backup)) moveInto(backup, target);
        if (!exists(target)) newInPlace = moveInto(temporary, target);
    }
    if (!exists(target)) return code;  // both copies stay where they are; nothing is deleted
    folder.remove(temporary);
    folder.remove(backup);
    // The result says what stands at the target's name now.
    return newInPlace ? 0 : code;
}

}  // namespace

void deleteByHandle(UniqueFile& file) {
    if (!file) return;
    FILE_DISPOSITION_INFO info{TRUE};
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &info, sizeof(info));
    file.reset();
}

std::wstring leafName(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool endsInDotOrBlank(const std::wstring& name) {
    return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}

bool isDeviceName(const std::wstring& name) {
    // The part before the first dot, without the blanks at its end, as Windows reads it.
    std::wstring base = name.substr(0, name.find_first_of(L".:"));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base)
        if (c >= L'a' && c <= L'z') c = (wchar_t)(c - L'a' + L'A');
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return true;
    if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
    wchar_t digit = base[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

SshPaths sshPaths() {
    return {programDataFolder() + L"\\ssh", dataFolder() + L"\\keys.tsv", profileFolder, true};
}

std::wstring sidToString(void* sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
    std::wstring result = text;
    LocalFree(text);
    return result;
}

std::wstring accountSidString(const std::wstring& name) { return systemAccountCalls().localUserSid(name); }

std::wstring profileFolder(const std::wstring& name) {
    std::wstring sid = accountSidString(name);
    if (sid.empty()) return {};
    UniqueKey key;
    std::wstring subkey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return {};
    wchar_t value[260] = {};
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), L"ProfileImagePath", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
        ERROR_SUCCESS)
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    std::wstring folder(value, size / sizeof(wchar_t));
    while (!folder.empty() && folder.back() == L'\0') folder.pop_back();
    if (folder.size() >= 260) return {};
    if (type == REG_EXPAND_SZ) {
        folder = expandSystemVariables(folder, 260);
    }
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return folder;
}

std::optional<Account> findAccount(const std::vector<Account>& accounts, const std::wstring& name) {
    for (const Account& account : accounts)
        if (sameAccountName(account.name, name)) return account;
    return std::nullopt;
}

std::wstring parentFolder(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return L".";
    return path.substr(0, cut);
}

std::wstring authorizedKeysPath(const SshPaths& paths, const Account& account, bool adminsShareFile,
                                std::wstring& error) {
    if (account.administrator && adminsShareFile) return paths.sshFolder + L"\\administrators_authorized_keys";
    std::wstring profile = paths.profileFolderOf ? paths.profileFolderOf(account.name) : std::wstring();
    if (!profile.empty()) return profile + L"\\.ssh\\authorized_keys";
    error = account.name + L" has never signed in on this PC, so it has no profile folder for keys yet. Sign in as " +
            account.name + L" once (here, or over SSH with its password), then add the key.";
    return {};
}

std::wstring keyFileSddl(const std::wstring& sid) {
    std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
    if (!sid.empty()) sddl += L"(A;;FA;;;" + sid + L")";
    return sddl;
}

uint32_t setFileAcl(const std::wstring& path, const std::wstring& sid, bool setOwner) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(keyFileSddl(sid).c_str(), SDDL_REVISION_1, &raw,
                                                              nullptr))
        return GetLastError();
    LocalSecurityDescriptor descriptor(raw);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted)) return GetLastError();

    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    PSID owner = nullptr;
    std::unique_ptr<void, FreeLocal> ownerHolder;
    bool withOwner = setOwner && !sid.empty();
    if (withOwner) {
        if (!ConvertStringSidToSidW(sid.c_str(), &owner)) return GetLastError();
        ownerHolder.reset(owner);
        what |= OWNER_SECURITY_INFORMATION;
    }
    // Through a handle that does not follow a link: a user could otherwise point the name at a file
    // whose permissions the program must not touch.
    UniqueFile file(CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | (withOwner ? WRITE_OWNER : 0), kShareAll,
                                nullptr, OPEN_EXISTING, kLinkSafe, nullptr));
    if (!file) return GetLastError();
    DWORD attributes = 0;
    if (uint32_t error = attributesOf(file.get(), attributes)) return error;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kErrorReparsePoint;
    return SetSecurityInfo(file.get(), SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr);
}

uint32_t HeldFolder::finalPath(HANDLE handle, std::wstring& path) const {
    return finalPathOf_ ? finalPathOf_(handle, path) : systemFinalPath(handle, path);
}

uint32_t HeldFolder::hold(const std::wstring& folder) {
    finalPath_.clear();
    path_ = folder;
    // Reading the folder's entries makes the share mode count: without FILE_SHARE_DELETE nobody can
    // rename or delete it (or, on NTFS, a folder above it) while the handle lives.
    DWORD access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    handle_.reset(CreateFileW(openableFolder(folder).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, kLinkSafe, nullptr));
    uint32_t error = 0;
    if (!handle_) {
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) error = ERROR_PATH_NOT_FOUND;
    } else {
        DWORD attributes = 0;
        error = attributesOf(handle_.get(), attributes);
        if (!error && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) error = kErrorReparsePoint;
        if (!error && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) error = ERROR_PATH_NOT_FOUND;
        if (!error) error = finalPath(handle_.get(), finalPath_);
    }
    if (error) handle_.reset();
    return error;
}

uint32_t HeldFolder::checkInside(HANDLE file) const {
    if (!handle_) return ERROR_INVALID_HANDLE;
    // The folder's path now, not when it was held: a folder above it may have moved since.
    std::wstring folderPath, path;
    if (uint32_t error = finalPath(handle_.get(), folderPath)) return error;
    if (uint32_t error = finalPath(file, path)) return error;
    return pathDirectlyInside(folderPath, path) ? 0 : kErrorOutsideFolder;
}

uint32_t HeldFolder::openNative(const std::wstring& name, DWORD access, DWORD share, ULONG disposition,
                                ULONG options, void* securityDescriptor, UniqueFile& file) const {
    file.reset();
    if (!handle_) return ERROR_INVALID_HANDLE;
    if (!plainName(name)) return ERROR_INVALID_NAME;
    const NtCalls& nt = ntCalls();
    if (!nt.createFile || !nt.toWin32) return ERROR_PROC_NOT_FOUND;
    UNICODE_STRING text{(USHORT)(name.size() * sizeof(wchar_t)), (USHORT)(name.size() * sizeof(wchar_t)),
                        const_cast<wchar_t*>(name.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, handle_.get(), securityDescriptor);
    IO_STATUS_BLOCK io{};
    HANDLE raw = nullptr;
    NTSTATUS status =
        nt.createFile(&raw, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) {
        uint32_t error = nt.toWin32(status);
        return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
    }
    file.reset(raw);
    return 0;
}

uint32_t HeldFolder::open(const std::wstring& name, DWORD access, UniqueFile& file) const {
    return openNative(name, access, kShareAll, FILE_OPEN, 0, nullptr, file);
}

uint32_t HeldFolder::create(const std::wstring& name, void* securityDescriptor, UniqueFile& file) const {
    file.reset();
    if (!creatableName(name)) return ERROR_INVALID_NAME;
    return openNative(name, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                      securityDescriptor, file);
}

uint32_t HeldFolder::checkStillAtPath() const {
    if (!handle_) return ERROR_INVALID_HANDLE;
    UniqueFile again(CreateFileW(openableFolder(path_).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 kLinkSafe, nullptr));
    if (!again) return kErrorOutsideFolder;
    BY_HANDLE_FILE_INFORMATION held{}, now{};
    if (!GetFileInformationByHandle(handle_.get(), &held) || !GetFileInformationByHandle(again.get(), &now))
        return GetLastError();
    bool same = held.dwVolumeSerialNumber == now.dwVolumeSerialNumber && held.nFileIndexHigh == now.nFileIndexHigh &&
                held.nFileIndexLow == now.nFileIndexLow;
    return same ? 0 : kErrorOutsideFolder;
}

bool HeldFolder::holds(const std::wstring& path) const {
    std::wstring folder = parentFolder(path);
    return handle_ && folder.size() == path_.size() &&
           CompareStringOrdinal(folder.data(), (int)folder.size(), path_.data(), (int)path_.size(), TRUE) ==
               CSTR_EQUAL;
}

uint32_t HeldFolder::rename(HANDLE file, const std::wstring& name, bool replace) const {
    if (!handle_) return ERROR_INVALID_HANDLE;
    if (!creatableName(name)) return ERROR_INVALID_NAME;
    const NtCalls& nt = ntCalls();
    if (!nt.setInformationFile || !nt.toWin32) return ERROR_PROC_NOT_FOUND;
    // FILE_RENAME_INFO has the layout of the native FILE_RENAME_INFORMATION: the new name is
    // resolved in the root folder given, the held one.
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = handle_.get();
    info->FileNameLength = (DWORD)(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    IO_STATUS_BLOCK io{};
    NTSTATUS status = nt.setInformationFile(file, &io, info, (ULONG)buffer.size(), FileRenameInformation);
    return status < 0 ? nt.toWin32(status) : 0;
}

uint32_t HeldFolder::remove(const std::wstring& name) const {
    UniqueFile file;
    uint32_t error =
        openNative(name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr, file);
    if (error == ERROR_FILE_NOT_FOUND) return 0;
    if (error) return error;
    FILE_DISPOSITION_INFO info{TRUE};
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &info, sizeof(info))) return GetLastError();
    return 0;
}

bool pathDirectlyInside(const std::wstring& folderPath, const std::wstring& filePath) {
    if (folderPath.empty()) return false;
    std::wstring prefix = folderPath;
    if (prefix.back() != L'\\') prefix += L'\\';
    if (filePath.size() <= prefix.size()) return false;
    if (CompareStringOrdinal(prefix.data(), (int)prefix.size(), filePath.data(), (int)prefix.size(), TRUE) !=
        CSTR_EQUAL)
        return false;
    return filePath.find_first_of(L"\\/:", prefix.size()) == std::wstring::npos;
}

uint32_t retryWhileBusy(const std::function<uint32_t()>& step) {
    uint32_t error = step();
    for (int retry = 0; retry < 5 && isBusy(error); ++retry) {
        Sleep(100);
        error = step();
    }
    return error;
}

namespace {

uint32_t readHeld(const HeldFolder& folder, const std::wstring& path, std::string& bytes, bool singleName) {
    bytes.clear();
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return GetLastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kErrorReparsePoint;
    if (uint32_t error = folder.checkInside(file.get())) return error;
    if (singleName && info.nNumberOfLinks > 1) return kErrorOutsideFolder;
    char chunk[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk, sizeof(chunk), &got, nullptr)) {
            DWORD error = GetLastError();
            bytes.clear();
            return error ? error : ERROR_READ_FAULT;
        }
        if (got == 0) break;
        bytes.append(chunk, got);
    }
    return 0;
}

}  // namespace

uint32_t readWholeFile(const HeldFolder& folder, const std::wstring& path, std::string& bytes) {
    return readHeld(folder, path, bytes, true);
}

uint32_t readWholeFile(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    HeldFolder folder;
    if (uint32_t error = folder.hold(parentFolder(path))) return error;
    return readHeld(folder, path, bytes, false);
}

uint32_t writeFileAtomic(const std::wstring& path, const std::string& bytes) {
    return writeFileAtomic(path, bytes, WriteOptions{});
}

uint32_t writeFileAtomic(const std::wstring& path, const std::string& bytes, const WriteOptions& options) {
    HeldFolder ownFolder;
    const HeldFolder* folder = options.folder;
    if (!folder) {
        if (uint32_t error = ownFolder.hold(parentFolder(path))) return error;
        folder = &ownFolder;
    }
    if (!folder->held()) return ERROR_INVALID_HANDLE;
    // Every step below works by name inside the held folder, so path must name an entry of it.
    if (!folder->holds(path)) return kErrorOutsideFolder;
    std::wstring name = leafName(path);
    if (!creatableName(name)) return ERROR_INVALID_NAME;

    // The probe looks in the held folder itself; without replacing, the final rename alone decides.
    bool replaceExisting = false;
    if (!options.keepExisting) {
        UniqueFile target;
        uint32_t probe = folder->open(name, FILE_READ_ATTRIBUTES, target);
        if (probe == 0) {
            DWORD attributes = 0;
            if (uint32_t error = attributesOf(target.get(), attributes)) return error;
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kErrorReparsePoint;
            // A folder is no file to replace: the rename below fails and leaves it alone.
            replaceExisting = !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        } else if (probe != ERROR_FILE_NOT_FOUND) {
            return probe;
        }
    }

    LocalSecurityDescriptor descriptor;
    if (options.setAcl) {
        std::wstring sddl = keyFileSddl(options.sid);
        if (options.setOwner && !options.sid.empty()) sddl = L"O:" + options.sid + sddl;
        PSECURITY_DESCRIPTOR raw = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr))
            return GetLastError();
        descriptor.reset(raw);
    }

    // Always a new file of a name of its own, made in the held folder itself: a name prepared in
    // advance (a link, a hard link to another file, the user's own file) is never opened, written
    // or removed.
    std::wstring temporary;
    UniqueFile file;
    if (uint32_t error = createWorkFile(*folder, name, descriptor.get(), file, temporary)) return error;
    if (uint32_t error = folder->checkInside(file.get())) {
        discard(file);
        return error;
    }

    if (!bytes.empty()) {
        DWORD written = 0;
        BOOL ok = WriteFile(file.get(), bytes.data(), (DWORD)bytes.size(), &written, nullptr);
        if (!ok || written != bytes.size()) {
            DWORD error = ok ? 0 : GetLastError();
            discard(file);
            return error ? error : ERROR_WRITE_FAULT;
        }
    }
    if (!FlushFileBuffers(file.get())) {
        DWORD error = GetLastError();
        discard(file);
        return error ? error : ERROR_WRITE_FAULT;
    }

    if (options.setAcl || options.keepExisting || options.takeFolderPermissions || !replaceExisting) {
        // Renamed through its handle within the held folder, so the file checked and written is
        // the one that takes the name, with the permissions it was created with.
        bool replace = !options.keepExisting;
        uint32_t error = retryWhileBusy([&] { return folder->rename(file.get(), name, replace); });
        if (error == ERROR_ALREADY_EXISTS && !replace) error = ERROR_FILE_EXISTS;
        if (error) {
            discard(file);
            return error;
        }
        if (options.created) *options.created = std::move(file);
        return 0;
    }
    file.reset();
    // ReplaceFileW goes by path: only while that path still leads to the held folder.
    std::wstring backup;
    uint32_t error = folder->checkStillAtPath();
    if (!error) error = freeWorkName(*folder, name, backup);
    if (error) {
        folder->remove(temporary);
        return error;
    }

    // In place, so the file keeps its permissions. The backup name lets the old file be put back
    // when the replacement stops half-way.
    std::wstring folderPath = parentFolder(path) + L"\\";
    error = retryWhileBusy([&] {
        std::wstring replacement = folderPath + temporary, backupPath = folderPath + backup;
        return options.replace ? options.replace(path, replacement, backupPath)
                               : systemReplace(path, replacement, backupPath);
    });
    if (error == 0) {
        folder->remove(backup);
        return 0;
    }
    return recoverFailedReplace(error, *folder, name, temporary, backup);
}

std::wstring accessErrorText(uint32_t code) {
    if (code == ERROR_ACCESS_DENIED) return L"access denied (Olvarin needs administrator rights)";
    if (code == kErrorReparsePoint)
        return L"the path leads through a link (a reparse point), which Olvarin does not follow.";
    if (code == kErrorOutsideFolder)
        return L"the file is not where its path says (a link, a replaced folder or a second name of another file "
               L"leads elsewhere), which Olvarin does not follow.";
    return windowsErrorText(code);
}

std::wstring accessErrorPhrase(uint32_t code) {
    std::wstring text = accessErrorText(code);
    while (!text.empty() && text.back() == L'.') text.pop_back();
    return text;
}

}  // namespace olvarin

// Where the program's DLLs come from. Windows looks for a DLL named without a path in the
// program's own folder first, except for the Known DLLs and API sets: the built Olvarin.exe may
// import nothing else directly, and what it loads later comes from System32 only. Wine chooses
// its own builtin DLLs whatever lies beside a program, so the file itself is what is checked.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/dll_search.h"
#include "app/system.h"
#include "signin/accounts.h"
#include "support/paths.h"

namespace olvarin {
namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The DLL names of a PE32+ file's import directory, lower case; nothing when it cannot be read.
// (GNU ld leaves the delay-load directory empty: the delay-loaded names appear in no directory.)
std::optional<std::vector<std::string>> importedDlls(const std::string& file) {
    auto copy = [&](auto& into, size_t offset) {
        if (offset > file.size() || sizeof(into) > file.size() - offset) return false;
        memcpy(&into, file.data() + offset, sizeof(into));
        return true;
    };
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    if (!copy(dos, 0) || dos.e_magic != IMAGE_DOS_SIGNATURE || !copy(nt, static_cast<size_t>(dos.e_lfanew)) ||
        nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return std::nullopt;
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    const size_t sectionTable = static_cast<size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                nt.FileHeader.SizeOfOptionalHeader;
    for (size_t i = 0; i < sections.size(); ++i)
        if (!copy(sections[i], sectionTable + i * sizeof(IMAGE_SECTION_HEADER))) return std::nullopt;
    auto offsetOf = [&](uint64_t rva) -> size_t {
        for (const IMAGE_SECTION_HEADER& s : sections) {
            const uint64_t size = std::max<uint64_t>(s.Misc.VirtualSize, s.SizeOfRawData);
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + size)
                return static_cast<size_t>(s.PointerToRawData + (rva - s.VirtualAddress));
        }
        return SIZE_MAX;
    };

    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& imports = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (size_t at = offsetOf(imports.VirtualAddress); imports.VirtualAddress; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR d{};
        if (!copy(d, at)) return std::nullopt;
        if (d.Name == 0) break;
        const size_t name = offsetOf(d.Name);
        if (name >= file.size()) return std::nullopt;
        names.push_back(lowerAscii(std::string(file.c_str() + name, strnlen(file.c_str() + name, file.size() - name))));
    }
    return names;
}

// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs of Windows 10 and 11: always
// taken from System32. API set names resolve through the system's schema, never a folder.
bool knownOrApiSet(const std::string& dll) {
    static const std::set<std::string> known = {
        "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",   "difxapi.dll",
        "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",
        "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ole32.dll",    "oleaut32.dll", "psapi.dll",
        "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",   "shell32.dll",  "shlwapi.dll",
        "user32.dll",   "wldap32.dll",  "ws2_32.dll"};
    return known.count(dll) > 0 || dll.starts_with("api-ms-win-") || dll.starts_with("ext-ms-win-");
}

TEST(ProgramImports, OnlyKnownDllsAndApiSetsAreImportedDirectly) {
    const auto dlls = importedDlls(readFileBytes(test::binaryDir() + L"\\bin\\Olvarin.exe"));
    ASSERT_TRUE(dlls);
    ASSERT_NE(std::find(dlls->begin(), dlls->end(), "kernel32.dll"), dlls->end());
    for (const std::string& dll : *dlls) EXPECT_TRUE(knownOrApiSet(dll)) << dll << " is looked for beside the program";
}

// A folder made the current one for the test's life; the default search looks there (after
// System32), as it looks in the program's own folder (before it).
class PlantedFolder {
public:
    PlantedFolder() {
        wchar_t previous[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, previous);
        previous_ = previous;
        SetCurrentDirectoryW(folder_.path().c_str());
    }
    ~PlantedFolder() { SetCurrentDirectoryW(previous_.c_str()); }
    std::wstring file(const std::wstring& name) const { return folder_.file(name); }

private:
    test::TempFolder folder_;
    std::wstring previous_;
};

// A loadable module of a name System32 lacks, found by the default search.
TEST(DelayLoadHook, LoadsFromSystem32Only) {
    PlantedFolder planted;
    ASSERT_TRUE(
        CopyFileW(test::toolPath(L"argument_echo").c_str(), planted.file(L"olvarin_planted.dll").c_str(), FALSE));
    HMODULE found = LoadLibraryA("olvarin_planted.dll");
    ASSERT_NE(found, nullptr) << "the default search finds the planted file";
    FreeLibrary(found);

    DelayLoadInfo info{};
    info.cb = sizeof(info);
    info.szDll = "olvarin_planted.dll";
    EXPECT_EQ(loadDelayedDllFromSystemFolder(dliNotePreLoadLibrary, &info), nullptr);

    info.szDll = "version.dll";
    HMODULE version = reinterpret_cast<HMODULE>(loadDelayedDllFromSystemFolder(dliNotePreLoadLibrary, &info));
    ASSERT_NE(version, nullptr);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(version, path, MAX_PATH);
    EXPECT_EQ(lowerText(path), lowerText(systemPath(L"version.dll")));
    FreeLibrary(version);

    for (unsigned other : {dliStartProcessing, dliNotePreGetProcAddress, dliFailLoadLib, dliNoteEndProcessing})
        EXPECT_EQ(loadDelayedDllFromSystemFolder(other, &info), nullptr) << other;
}

// A copy of a program with a message table holding one text, as a planted netmsg.dll would.
bool writeMessageModule(const std::wstring& path, DWORD id, const std::wstring& text) {
    if (!CopyFileW(test::toolPath(L"argument_echo").c_str(), path.c_str(), FALSE)) return false;
    std::wstring padded = text + L'\0';
    while (padded.size() % 2) padded += L'\0';
    const WORD entryLength = static_cast<WORD>(4 + padded.size() * sizeof(wchar_t));
    std::string table;
    auto put = [&](const void* data, size_t size) { table.append(static_cast<const char*>(data), size); };
    const DWORD block[4] = {1, id, id, 16};  // one block of one id, its entries after the block
    put(block, sizeof(block));
    const WORD header[2] = {entryLength, 1};  // MESSAGE_RESOURCE_UNICODE
    put(header, sizeof(header));
    put(padded.data(), padded.size() * sizeof(wchar_t));
    HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    if (!update) return false;
    const bool added = UpdateResourceW(update, RT_MESSAGETABLE, MAKEINTRESOURCEW(1),
                                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), table.data(),
                                       static_cast<DWORD>(table.size()));
    return EndUpdateResourceW(update, !added) && added;
}

// The Network Management texts are read from System32's netmsg.dll, never from one found
// elsewhere. Wine has no netmsg.dll: there the system's own text is the answer.
TEST(NetworkManagementTexts, ComeFromSystem32Only) {
    PlantedFolder planted;
    ASSERT_TRUE(writeMessageModule(planted.file(L"netmsg.dll"), 2221, L"Planted text."));
    HMODULE module = LoadLibraryExW(L"netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << "the default search finds the planted file";
    FreeLibrary(module);

    const std::wstring text = netErrorText(2221);
    EXPECT_EQ(text.find(L"Planted"), std::wstring::npos) << text;
    if (!fileExists(systemPath(L"netmsg.dll"))) {
        EXPECT_EQ(text, windowsErrorText(2221));
    }
}

}  // namespace
}  // namespace olvarin

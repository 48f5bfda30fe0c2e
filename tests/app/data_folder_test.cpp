#include "app/data_folder.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <map>

#include "app/system.h"
#include "support/paths.h"

using namespace olvarin;
using olvarin::test::pathExists;
using olvarin::test::TempFolder;
using olvarin::test::writeFile;

namespace {

FolderFacts folder(uint32_t error, bool directory, bool reparse, const std::wstring& owner) {
    FolderFacts facts;
    facts.error = error;
    facts.directory = directory;
    facts.reparsePoint = reparse;
    facts.ownerSid = owner;
    return facts;
}

// The facts of a descriptor written in SDDL, as inspectFolder reads them from a real folder
// (Wine keeps no owners or ACLs of its own, so the descriptors are made here).
FolderFacts factsOf(const wchar_t* sddl) {
    FolderFacts facts = folder(0, true, false, L"");
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) << sddl;
    if (sd) {
        readSecurityFacts(sd, facts);
        LocalFree(sd);
    }
    return facts;
}

// The data folder as the program created it.
FolderFacts ownFolder() { return factsOf(kProtectedFolderSddl); }

}  // namespace

TEST(DataFolder, ProblemTable) {
    struct Case {
        FolderFacts facts;
        bool fine;
    } cases[] = {
        {folder(0, true, false, L"S-1-5-18"), true},
        {folder(0, true, false, L"S-1-5-32-544"), true},
        {folder(0, true, false, L"S-1-5-21-1-2-3-1001"), false},  // a user's own folder
        {folder(0, true, false, L""), false},
        {folder(0, true, true, L"S-1-5-32-544"), false},          // junction or link
        {folder(0, false, false, L"S-1-5-32-544"), false},        // a file at that name
        {folder(ERROR_ACCESS_DENIED, false, false, L""), false},
    };
    for (const Case& c : cases) EXPECT_EQ(folderProblem(c.facts).empty(), c.fine) << c.facts.ownerSid;
    EXPECT_EQ(folderProblem(folder(ERROR_ACCESS_DENIED, false, false, L"")), windowsErrorText(ERROR_ACCESS_DENIED));
}

TEST(DataFolder, CreatedFoldersAreOwnedByAdministratorsAndPassTheirOwnCheck) {
    for (const wchar_t* sddl : {kProtectedFolderSddl, kWorkFolderSddl}) {
        FolderFacts facts = factsOf(sddl);
        EXPECT_EQ(facts.ownerSid, L"S-1-5-32-544") << sddl;
        EXPECT_EQ(folderProblem(facts), L"") << sddl;
        EXPECT_TRUE(hasProtectedDacl(facts)) << sddl;
    }
    // Only SYSTEM and Administrators in a work folder.
    std::vector<std::wstring> sids;
    for (const AceFacts& ace : factsOf(kWorkFolderSddl).aces) sids.push_back(ace.sid);
    EXPECT_EQ(sids, (std::vector<std::wstring>{L"S-1-5-18", L"S-1-5-32-544"}));
}

TEST(DataFolder, CreationRefusedWithoutAdministratorRights) {
    // An unelevated token may not name Administrators as owner: the folder is not made at all.
    EXPECT_EQ(folderCreationProblem(L"C:\\ProgramData\\Olvarin", ERROR_INVALID_OWNER),
              L"Cannot create C:\\ProgramData\\Olvarin: only an administrator can create it. Start Olvarin as "
              L"administrator.");
    EXPECT_EQ(folderCreationProblem(L"C:\\x", ERROR_ACCESS_DENIED),
              L"Cannot create C:\\x: " + windowsErrorText(ERROR_ACCESS_DENIED));
}

TEST(DataFolder, ProtectedDaclTable) {
    struct Case {
        const wchar_t* sddl;
        bool protectedDacl;
    } cases[] = {
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
        {L"O:SYD:P(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)", true},  // reading only
        // What a folder made without a descriptor inherits from %ProgramData%: users may create files.
        {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;CI;0x100116;;;BU)", false},
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x100116;;;BU)", false},
        {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},                         // not protected
        {L"O:BAD:P(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)", false},                   // inherited entries
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)", false},  // a user
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)", false},                        // Everyone
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;GA;;;AU)", false},                        // Authenticated Users
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GR;;;BU)", false},        // generic bits: not ours
        {L"O:BAD:P(A;OICI;FA;;;SY)(D;OICI;FA;;;BG)", false},                        // a deny entry: not ours
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;CO)", false},  // Creator Owner
        {L"O:BA", false},                                                           // no DACL at all
        {L"O:BAD:NO_ACCESS_CONTROL", false},                                        // a null DACL
    };
    for (const Case& c : cases) EXPECT_EQ(hasProtectedDacl(factsOf(c.sddl)), c.protectedDacl) << c.sddl;
}

TEST(DataFolder, InsideTheProgramsFolder) {
    std::wstring base = dataFolder();
    EXPECT_EQ(base, programDataFolder() + L"\\Olvarin");
    EXPECT_TRUE(insideDataFolder(base));
    EXPECT_TRUE(insideDataFolder(base + L"\\backups"));
    EXPECT_TRUE(insideDataFolder(base + L"\\"));
    EXPECT_FALSE(insideDataFolder(base + L"-other"));
    EXPECT_FALSE(insideDataFolder(programDataFolder()));
}

TEST(DataFolder, CreatesMissingLevelsRefusesForeignOnesAndClosesLooseOnes) {
    // Levels below the real folder under the test prefix, with recorded owners and DACLs: Wine
    // keeps neither.
    std::wstring base = dataFolder();
    std::wstring mine = base + L"\\test-" + std::to_wstring(GetCurrentProcessId());
    std::wstring deeper = mine + L"\\backups";

    std::map<std::wstring, FolderFacts> recorded;
    auto inspect = [&](const std::wstring& path) {
        FolderFacts facts = inspectFolder(path);
        if (facts.error != 0) return facts;
        FolderFacts given = recorded.count(path) ? recorded[path] : ownFolder();
        given.directory = facts.directory;
        given.reparsePoint = facts.reparsePoint;
        return given;
    };
    std::vector<std::wstring> protectedAgain;
    uint32_t protectAnswer = 0;
    auto protect = [&](const std::wstring& path) {
        protectedAgain.push_back(path);
        return protectAnswer == 0 ? std::wstring() : L"not restricted (" + windowsErrorText(protectAnswer) + L")";
    };

    EXPECT_EQ(ensureDataFolder(deeper, inspect, protect), L"");
    EXPECT_TRUE(folderExists(deeper));
    EXPECT_EQ(ensureDataFolder(deeper, inspect, protect), L"");
    EXPECT_TRUE(protectedAgain.empty());

    // Owned by Administrators but open to users: its protected DACL goes on again before use.
    recorded[mine] = factsOf(L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x100116;;;BU)");
    EXPECT_EQ(ensureDataFolder(deeper, inspect, protect), L"");
    EXPECT_EQ(protectedAgain, std::vector<std::wstring>{mine});

    protectAnswer = ERROR_ACCESS_DENIED;
    std::wstring problem = ensureDataFolder(deeper, inspect, protect);
    EXPECT_EQ(problem.rfind(L"Cannot use " + mine + L": ", 0), 0u) << problem;
    EXPECT_NE(problem.find(windowsErrorText(ERROR_ACCESS_DENIED)), std::wstring::npos) << problem;

    // Another owner: refused, never repaired.
    protectedAgain.clear();
    recorded[mine] = factsOf(L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    problem = ensureDataFolder(deeper, inspect, protect);
    EXPECT_EQ(problem, L"Cannot use " + mine +
                           L": it is not owned by SYSTEM or Administrators, so another user may have prepared it.");
    EXPECT_TRUE(protectedAgain.empty());

    RemoveDirectoryW(deeper.c_str());
    RemoveDirectoryW(mine.c_str());
}

TEST(DataFolder, TheRepairChecksTheOwnerThroughItsOwnHandle) {
    // Between the check by name and the repair the folder may have been swapped for one a user
    // made: the handle that applies the DACL is asked again. Owners are recorded (Wine keeps none).
    TempFolder dir;
    std::wstring target = dir.file(L"data");
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    std::wstring owner;
    int asked = 0;
    auto throughHandle = [&](void* handle) {
        ++asked;
        FolderFacts facts = inspectOpenFolder(handle);
        if (facts.error == 0) facts.ownerSid = owner;
        return facts;
    };
    const std::wstring foreign = L"it is not owned by SYSTEM or Administrators, so another user may have prepared it.";
    struct Case {
        const wchar_t* owner;
        std::wstring said;
    } cases[] = {
        {L"S-1-5-32-544", L""},
        {L"S-1-5-18", L""},
        {L"S-1-5-21-1-2-3-1001", foreign},
        {L"S-1-1-0", foreign},
        {L"", foreign},
    };
    for (const Case& c : cases) {
        owner = c.owner;
        asked = 0;
        EXPECT_EQ(protectFolder(target, throughHandle), c.said) << owner;
        EXPECT_EQ(asked, 1) << owner;
    }

    // A file in the folder's place is no folder to repair; a missing one cannot be opened.
    owner = L"S-1-5-32-544";
    ASSERT_TRUE(writeFile(dir.file(L"file"), "x"));
    EXPECT_EQ(protectFolder(dir.file(L"file"), throughHandle), L"it is not a folder.");
    std::wstring missing = protectFolder(dir.file(L"missing"), throughHandle);
    EXPECT_EQ(missing, L"its permissions are wider than Olvarin's own and could not be restricted (" +
                           windowsErrorText(ERROR_FILE_NOT_FOUND) + L")");
    // The handle reads what the name reads.
    FolderFacts byName = inspectFolder(target);
    EXPECT_EQ(byName.error, 0u);
    EXPECT_TRUE(byName.directory);
    EXPECT_FALSE(byName.reparsePoint);
}

TEST(DataFolder, OtherFoldersAreCreatedPlainly) {
    TempFolder dir;
    std::wstring nested = dir.file(L"a\\b\\c");
    EXPECT_EQ(ensureDataFolder(nested), L"");
    EXPECT_NE(GetFileAttributesW(nested.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WorkFolder, OwnerInItsName) {
    struct Case {
        const wchar_t* name;
        uint32_t pid;
    } cases[] = {
        {L"key-0000abcd0000000000001234ff", 0xabcd},
        {L"KEY-0000ABCD", 0xabcd},
        {L"key-ffffffff00", 0xffffffff},
        {L"key-0000abc", 0},       // too short
        {L"key-0000abcg00", 0},    // not hexadecimal
        {L"other-0000abcd00", 0},  // another prefix
        {L"key-", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(workFolderOwner(c.name, L"key-"), c.pid) << c.name;
}

TEST(WorkFolder, FreshPrivateAndRemovedWithItsFiles) {
    TempFolder base;
    std::wstring first, second;
    {
        WorkFolder a(base.path(), L"tool-");
        WorkFolder b(base.path(), L"tool-");
        ASSERT_EQ(a.error(), L"");
        ASSERT_EQ(b.error(), L"");
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        EXPECT_EQ(first.rfind(base.path() + L"\\tool-", 0), 0u);
        EXPECT_EQ(workFolderOwner(first.substr(base.path().size() + 1), L"tool-"), GetCurrentProcessId());
        EXPECT_TRUE(folderExists(first));
        ASSERT_TRUE(writeFile(a.file(L"output.txt"), "tool output"));
        ASSERT_TRUE(writeFile(a.file(L"tool.log"), "log"));
        // A folder still in use is never taken for a left-over one.
        WorkFolder c(base.path(), L"tool-");
        EXPECT_TRUE(pathExists(a.file(L"output.txt")));
    }
    EXPECT_FALSE(pathExists(first));
    EXPECT_FALSE(pathExists(second));

    WorkFolder missing(base.file(L"no\\such"), L"tool-");
    EXPECT_EQ(missing.error().rfind(L"Cannot create " + base.file(L"no\\such\\tool-"), 0), 0u) << missing.error();
    EXPECT_EQ(missing.path(), L"");
}

TEST(WorkFolder, LeftOversOfEndedRunsGoAtTheNextCreation) {
    TempFolder base;
    // An ended process (no process has this id), this process with a folder no longer in use, a
    // running process, another prefix and a name without an owner.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION running{};
    std::wstring command = L"\"" + test::toolPath(L"child_helper") + L"\" 30000";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &running));
    wchar_t runningName[64];
    swprintf(runningName, 64, L"tool-%08lx000000000000000100", running.dwProcessId);
    wchar_t ownName[64];
    swprintf(ownName, 64, L"tool-%08lx000000000000000200", GetCurrentProcessId());
    const std::vector<std::wstring> gone = {L"tool-ffffffff000000000000000000", ownName};
    const std::vector<std::wstring> kept = {runningName, L"other-ffffffff0000000000000000", L"tool-notanowner"};
    for (const std::vector<std::wstring>* names : {&gone, &kept}) {
        for (const std::wstring& name : *names) {
            ASSERT_TRUE(CreateDirectoryW(base.file(name).c_str(), nullptr)) << name;
            ASSERT_TRUE(writeFile(base.file(name + L"\\msi.log"), "left behind"));
        }
    }

    WorkFolder next(base.path(), L"tool-");
    EXPECT_EQ(next.error(), L"");
    for (const std::wstring& name : gone) EXPECT_FALSE(pathExists(base.file(name))) << name;
    for (const std::wstring& name : kept) EXPECT_TRUE(pathExists(base.file(name + L"\\msi.log"))) << name;

    TerminateProcess(running.hProcess, 0);
    WaitForSingleObject(running.hProcess, 5000);
    CloseHandle(running.hProcess);
    CloseHandle(running.hThread);
}

TEST(WorkFolder, InTheDataFolderAfterItsCheck) {
    std::wstring made;
    {
        WorkFolder work(L"test-work-");
        // Wine makes the user the owner of every folder, so there the data folder's check refuses it.
        if (!work.error().empty()) {
            EXPECT_EQ(work.error().rfind(L"Cannot use " + dataFolder() + L": ", 0), 0u);
            EXPECT_EQ(work.path(), L"");
            return;
        }
        made = work.path();
        EXPECT_EQ(made.rfind(dataFolder() + L"\\test-work-", 0), 0u);
    }
    EXPECT_FALSE(pathExists(made));
}

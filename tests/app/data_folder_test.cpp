#include "app/data_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "app/system.h"
#include "support/paths.h"

using namespace olvarin;

TEST(DataFolder, ProblemTable) {
    struct Case {
        FolderFacts facts;
        bool fine;
    } cases[] = {
        {{0, true, false, L"S-1-5-18"}, true},
        {{0, true, false, L"S-1-5-32-544"}, true},
        {{0, true, false, L"S-1-5-21-1-2-3-1001"}, false},  // a user's own folder
        {{0, true, false, L""}, false},
        {{0, true, true, L"S-1-5-32-544"}, false},          // junction or link
        {{0, false, false, L"S-1-5-32-544"}, false},        // a file at that name
        {{ERROR_ACCESS_DENIED, false, false, L""}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(folderProblem(c.facts).empty(), c.fine) << c.facts.ownerSid;
    EXPECT_EQ(folderProblem({ERROR_ACCESS_DENIED, false, false, L""}), windowsErrorText(ERROR_ACCESS_DENIED));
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

TEST(DataFolder, CreatesMissingLevelsAndRefusesForeignOnes) {
    // The real folder under the test prefix, with recorded owners: Wine keeps no owners of its own.
    std::wstring base = dataFolder();
    std::wstring backups = base + L"\\backups";
    RemoveDirectoryW(backups.c_str());
    RemoveDirectoryW(base.c_str());

    std::map<std::wstring, std::wstring> owners;
    auto inspect = [&](const std::wstring& path) {
        FolderFacts facts = inspectFolder(path);
        if (facts.error == 0) facts.ownerSid = owners.count(path) ? owners[path] : L"S-1-5-32-544";
        return facts;
    };
    EXPECT_EQ(ensureDataFolder(backups, inspect), L"");
    EXPECT_NE(GetFileAttributesW(backups.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ensureDataFolder(backups, inspect), L"");

    owners[base] = L"S-1-5-21-1-2-3-1001";
    std::wstring problem = ensureDataFolder(backups, inspect);
    EXPECT_EQ(problem.rfind(L"Cannot use " + base + L": ", 0), 0u) << problem;

    RemoveDirectoryW(backups.c_str());
    RemoveDirectoryW(base.c_str());
}

TEST(DataFolder, OtherFoldersAreCreatedPlainly) {
    olvarin::test::TempFolder dir;
    std::wstring nested = dir.file(L"a\\b\\c");
    EXPECT_EQ(ensureDataFolder(nested), L"");
    EXPECT_NE(GetFileAttributesW(nested.c_str()), INVALID_FILE_ATTRIBUTES);
}

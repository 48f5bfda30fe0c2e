#include "app/system.h"
#include "app/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <vector>

#include "support/paths.h"
#include "support/planted_variable.h"

using namespace olvarin;
using olvarin::test::TempFolder;
using olvarin::test::toolPath;
using olvarin::test::writeFile;

namespace {

std::wstring helperCommand(const std::wstring& args) {
    return L"\"" + toolPath(L"child_helper") + L"\" " + args;
}

}  // namespace

TEST(CanonicalAddress, Table) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"::FFFF:10.0.0.5", L"10.0.0.5"},
        {L"::ffff:a00:5", L"::ffff:a00:5"},
        {L"fe80::1%eth0", L"fe80::1"},
        {L"[::1]", L"::1"},
        {L"[FE80::1%12]", L"[fe80::1"},
        {L"[FE80::1]", L"fe80::1"},
        {L"[]", L""},
        {L"[", L"["},
        {L"", L""},
        {L"192.168.1.20", L"192.168.1.20"},
        {L"[::FFFF:192.0.2.1]", L"192.0.2.1"},
        {L"2001:DB8::A", L"2001:db8::a"},
    };
    for (const Case& c : cases) EXPECT_EQ(canonicalAddress(c.in), c.out) << c.in;
}

TEST(TrimText, Table) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L" \ttwo words\r\n", L"two words"},
        {L"\r\n", L""},
        {L"", L""},
        {L"a", L"a"},
        {L"  in  side  ", L"in  side"},
        {L"\x00a0x\x00a0", L"\x00a0x\x00a0"},  // only the four listed characters go
        {L"\vx\f", L"\vx\f"},
    };
    for (const Case& c : cases) EXPECT_EQ(trimText(c.in), c.out);
}

TEST(IsoUtc, TextOfTimes) {
    EXPECT_EQ(isoUtcText(0), L"-");
    EXPECT_EQ(isoUtcText(-5), L"-");
    // 2024-02-29T23:59:59.9999999Z: the fraction is dropped, not rounded.
    int64_t t = parseIsoUtc(L"2024-02-29T23:59:59Z");
    ASSERT_NE(t, 0);
    EXPECT_EQ(isoUtcText(t + 9999999), L"2024-02-29T23:59:59Z");
    EXPECT_EQ(isoUtcText(1), L"1601-01-01T00:00:00Z");
}

TEST(IsoUtc, ParseTable) {
    struct Case {
        const wchar_t* in;
        bool valid;
    } cases[] = {
        {L"2024-05-01T10:20:30Z", true},
        {L"2024-05-01T10:20:30", true},         // no Z: still converts
        {L"2024-05-01T10:20:30.123Z", true},    // what follows the seconds is ignored
        {L"2023-02-30T00:00:00Z", false},       // 30 February
        {L"2023-13-01T00:00:00Z", false},
        {L"2023-01-01T24:00:00Z", false},
        {L"2023-01-01T10:20Z", false},          // five fields
        {L"-", false},
        {L"", false},
        {L"garbage", false},
    };
    for (const Case& c : cases) {
        int64_t t = parseIsoUtc(c.in);
        EXPECT_EQ(t != 0, c.valid) << c.in;
    }
    int64_t t = parseIsoUtc(L"2024-05-01T10:20:30Z");
    EXPECT_EQ(isoUtcText(t), L"2024-05-01T10:20:30Z");
    EXPECT_EQ(parseIsoUtc(L"2024-05-01T10:20:30.999Z"), t);
}

TEST(IsoUtc, NowRoundTrips) {
    int64_t now = nowFileTime();
    EXPECT_GT(now, parseIsoUtc(L"2020-01-01T00:00:00Z"));
    EXPECT_LE(now - parseIsoUtc(isoUtcText(now)), 10000000);
}

TEST(WindowsErrorText, KnownUnknownAndHresult) {
    std::wstring denied = windowsErrorText(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(denied.empty());
    EXPECT_NE(denied.back(), L'\n');
    EXPECT_NE(denied.back(), L'\r');
    EXPECT_NE(denied.back(), L' ');
    EXPECT_EQ(denied.back(), L'.');
    EXPECT_EQ(denied.find(L"error "), std::wstring::npos);

    EXPECT_EQ(windowsErrorText(0x2FFFFFFF), L"error 805306367");
    // An HRESULT without a system text is written unsigned.
    EXPECT_EQ(windowsErrorText(0xA0CDEF01u), L"error 2697850625");
    std::wstring hr = windowsErrorText((uint32_t)E_OUTOFMEMORY);
    EXPECT_FALSE(hr.empty());
    EXPECT_NE(hr.back(), L'\n');
}

TEST(Paths, FoldersOfTheProcess) {
    std::wstring dir = exeDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), L'\\');
    EXPECT_TRUE(olvarin::test::pathExists(dir + L"child_helper.exe"));

    std::wstring sys = systemPath(L"kernel32.dll");
    EXPECT_TRUE(olvarin::test::pathExists(sys)) << sys;

    std::wstring temp = tempFilePath(L"x.txt");
    EXPECT_GT(temp.size(), 5u);
    EXPECT_EQ(temp.substr(temp.size() - 6), L"\\x.txt");
}

TEST(Paths, ProgramDataComesFromTheSystemNotTheEnvironment) {
    std::wstring system = programDataFolder();
    EXPECT_FALSE(system.empty());
    EXPECT_NE(system.back(), L'\\');
    wchar_t saved[512] = {};
    DWORD n = GetEnvironmentVariableW(L"ProgramData", saved, 512);
    // A user's own variable of that name (an elevated process inherits them) moves nothing.
    for (const wchar_t* planted : {L"D:\\Data", L"C:\\Users\\me\\planted", L""}) {
        SetEnvironmentVariableW(L"ProgramData", *planted ? planted : nullptr);
        EXPECT_EQ(programDataFolder(), system) << planted;
    }
    SetEnvironmentVariableW(L"ProgramData", n > 0 ? saved : nullptr);
}

TEST(QuotedPath, Table) {
    struct Case {
        std::wstring path;
        std::wstring quoted;
    } cases[] = {
        {L"C:\\Program Files\\OpenSSH\\sshd.exe", L"\"C:\\Program Files\\OpenSSH\\sshd.exe\""},
        {L"C:\\ProgramData\\Olvarin\\key-1\\id_ed25519", L"\"C:\\ProgramData\\Olvarin\\key-1\\id_ed25519\""},
        {L"C:\\a b\\x'y%z", L"\"C:\\a b\\x'y%z\""},
        // A quote would end the argument and let the rest pass as more arguments.
        {L"C:\\a\" /x \"b", L""},
        {L"\"", L""},
        {L"C:\\a\"", L""},
        {std::wstring(L"C:\\a\0\" /x", 8), L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(quotedPath(c.path), c.quoted) << c.path;
}

TEST(ReadFileBytes, WholeFileMissingAndLocked) {
    TempFolder dir;
    std::string big;
    for (int i = 0; i < 8192 * 3 + 17; ++i) big.push_back((char)(i * 7));
    ASSERT_TRUE(writeFile(dir.file(L"big.bin"), big));
    EXPECT_EQ(readFileBytes(dir.file(L"big.bin")), big);

    SetLastError(0);
    EXPECT_TRUE(readFileBytes(dir.file(L"missing.bin")).empty());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

    HANDLE held = CreateFileW(dir.file(L"big.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_TRUE(readFileBytes(dir.file(L"big.bin")).empty());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    CloseHandle(held);
}

TEST(OemToWide, DecodesAscii) {
    EXPECT_EQ(oemToWide(""), L"");
    EXPECT_EQ(oemToWide("sshd: OK\r\n"), L"sshd: OK\r\n");
}

TEST(RunHidden, ExitCodeAndOutput) {
    TempFolder dir;
    std::wstring out = dir.file(L"out.txt");
    EXPECT_EQ(runHidden(helperCommand(L"0 7 hello"), out, 30, {}), 7);
    std::string text = readFileBytes(out);
    EXPECT_NE(text.find("hello"), std::string::npos);
    EXPECT_NE(text.find("to-stderr"), std::string::npos);
}

TEST(RunHidden, OldOutputIsReplaced) {
    TempFolder dir;
    std::wstring out = dir.file(L"out.txt");
    ASSERT_TRUE(writeFile(out, "stale output of an earlier run"));
    EXPECT_EQ(runHidden(helperCommand(L"0 0 fresh"), out, 30, {}), 0);
    std::string text = readFileBytes(out);
    EXPECT_EQ(text.find("stale"), std::string::npos);
    EXPECT_NE(text.find("fresh"), std::string::npos);
}

TEST(RunHidden, MissingProgram) {
    TempFolder dir;
    std::wstring out = dir.file(L"out.txt");
    EXPECT_EQ(runHidden(L"\"" + dir.file(L"nothing-here.exe") + L"\"", out, 5, {}), -1);
    EXPECT_TRUE(olvarin::test::pathExists(out));
    EXPECT_TRUE(readFileBytes(out).empty());
}

TEST(ToolEnvironment, TempAndTmpReplacedAndSortedByName) {
    std::vector<std::wstring> entries = {L"windir=C:\\Windows", L"Temp=C:\\Users\\u\\Temp", L"=C:=C:\\x",
                                         L"Path=C:\\Windows\\system32", L"tmp=C:\\Users\\u\\Temp",
                                         L"TMPX=kept", L"ALLUSERSPROFILE=C:\\ProgramData", L"temp=twice"};
    std::wstring block = toolEnvironmentBlock(entries, L"C:\\ProgramData\\Olvarin\\key-1");
    std::wstring expected;
    for (const wchar_t* entry : {L"=C:=C:\\x", L"ALLUSERSPROFILE=C:\\ProgramData", L"Path=C:\\Windows\\system32",
                                 L"TEMP=C:\\ProgramData\\Olvarin\\key-1", L"TMP=C:\\ProgramData\\Olvarin\\key-1",
                                 L"TMPX=kept", L"windir=C:\\Windows"})
        expected += std::wstring(entry) + L'\0';
    expected += L'\0';
    EXPECT_EQ(block, expected);
}

// The environment a started tool saw, as environment_echo writes it: "NAME=value" lines.
std::vector<std::string> environmentLines(const std::string& output) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(RunHidden, ToolGetsTheSystemsVariablesAndItsWorkFolderAsTemp) {
    TempFolder dir;
    std::wstring work = dir.file(L"work");
    ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
    std::wstring elsewhere = dir.file(L"prepared by the user");
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    std::string output;
    int code = 0;
    {
        // What an elevated process inherits from the signed-in user.
        olvarin::test::PlantedVariable planted(L"OLVARIN_PLANTED", L"from the user");
        olvarin::test::PlantedVariable temp(L"TEMP", elsewhere);
        olvarin::test::PlantedVariable tmp(L"TMP", elsewhere);
        code = runHidden(L"\"" + toolPath(L"environment_echo") + L"\"", work + L"\\out.txt", 30, {}, work);
        output = readFileBytes(work + L"\\out.txt");
    }
    ASSERT_EQ(code, 0) << output;
    std::string workUtf8 = wideToUtf8(work);
    int temps = 0, tmps = 0;
    for (const std::string& line : environmentLines(output)) {
        std::wstring wide = utf8ToWide(line);
        std::wstring name = lowerText(wide.substr(0, wide.find(L'=', 1)));
        EXPECT_NE(name, L"olvarin_planted") << line;
        EXPECT_EQ(line.find(wideToUtf8(elsewhere)), std::string::npos) << line;
        if (name == L"temp") {
            ++temps;
            EXPECT_EQ(line.substr(5), workUtf8);
        }
        if (name == L"tmp") {
            ++tmps;
            EXPECT_EQ(line.substr(4), workUtf8);
        }
    }
    EXPECT_EQ(temps, 1) << output;
    EXPECT_EQ(tmps, 1) << output;
    EXPECT_NE(output.find("\ntemp path=" + workUtf8 + "\\\n"), std::string::npos) << output;

    // Without a work folder nothing starts, rather than with this process's environment.
    EXPECT_EQ(runHidden(L"\"" + toolPath(L"environment_echo") + L"\"", work + L"\\out2.txt", 30, {}, L""), -1);
}

TEST(RunHidden, OutputThatCannotBeCreatedStartsNothing) {
    TempFolder dir;
    std::wstring marker = dir.file(L"started.txt");
    std::wstring out = dir.file(L"no-such-folder\\out.txt");
    EXPECT_EQ(runHidden(helperCommand(L"0 0 x \"" + marker + L"\""), out, 5, {}), -1);
    Sleep(300);
    EXPECT_FALSE(olvarin::test::pathExists(marker));
}

TEST(RunHidden, TicksWhileTheChildRuns) {
    TempFolder dir;
    std::vector<int> ticks;
    // Just over two seconds: a busy machine may take most of a second to start the child.
    int code = runHidden(helperCommand(L"2100 3"), dir.file(L"out.txt"), 30,
                         [&](int s) { ticks.push_back(s); });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(ticks, (std::vector<int>{1, 2}));
}

TEST(RunHidden, TimeOutEndsTheChild) {
    TempFolder dir;
    std::wstring marker = dir.file(L"started.txt");
    std::vector<int> ticks;
    auto start = std::chrono::steady_clock::now();
    int code = runHidden(helperCommand(L"60000 0 x \"" + marker + L"\""), dir.file(L"out.txt"), 2,
                         [&](int s) { ticks.push_back(s); });
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(code, -2);
    EXPECT_EQ(ticks, (std::vector<int>{1, 2}));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_TRUE(olvarin::test::pathExists(marker));

    // A limit of 0 waits not at all.
    EXPECT_EQ(runHidden(helperCommand(L"60000 0"), dir.file(L"out2.txt"), 0, {}), -2);
}

TEST(RunHidden, TimeOutEndsTheToolsOwnChildrenToo) {
    TempFolder dir;
    std::wstring pidFile = dir.file(L"child.txt");
    std::wstring command = L"\"" + toolPath(L"tool_with_child") + L"\" \"" + pidFile + L"\"";
    EXPECT_EQ(runHidden(command, dir.file(L"out.txt"), 3, {}), -2);
    std::string pid = readFileBytes(pidFile);
    ASSERT_FALSE(pid.empty());
    HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)std::stoul(pid));
    // Gone already, or ending within moments; never left running for its minute.
    if (child) {
        EXPECT_EQ(WaitForSingleObject(child, 5000), WAIT_OBJECT_0);
        CloseHandle(child);
    }
}

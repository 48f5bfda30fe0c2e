/*
 * Tests the command-line layer: turning an argument vector into switches, deciding whether an
 * elevated restart is needed, and quoting arguments so the elevated copy receives them unchanged.
 * Each vector holds the program name first, as the parser expects, so withProgram puts one in
 * front before parsing or quoting. The round-trip tests rebuild a full command line from the
 * quoted program name and elevatedParameters and require splitCommandLine to give back the same
 * vector. The StartElevated tests run the argument_echo tool, which writes the arguments it got
 * into the named file and exits with the code passed after that file name.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "app/handles.h"
#include "app/system.h"
#include "app/text.h"
#include "support/paths.h"

using namespace olvarin;
using olvarin::test::TempFolder;
using olvarin::test::toolPath;

namespace {

// The program path contains a blank, so the quoting tests also cover a program name that must be
// quoted.
std::vector<std::wstring> withProgram(std::vector<std::wstring> arguments) {
    arguments.insert(arguments.begin(), L"C:\\Program Files\\Olvarin\\Olvarin.exe");
    return arguments;
}

// Arguments that a naive quoting hands on split, joined or changed.
const std::vector<std::wstring> kAwkwardArguments = {
    L"/status",
    L"",
    L"two words",
    L"say \"hi\"",
    L"\"",
    L"\"\"",
    L"ends with backslash\\",
    L"C:\\Program Files\\",
    L"C:\\path\\file.txt",
    L"a\\\"b",
    L"a\\\\\"b",
    L"\\\\server\\share\\",
    L"tab\there",
    L"\\",
    L"\\\\",
    L"x\\\\",
    L"unicode \x00e9\x4e2d\xd83d\xde00",
    L"ends in quote\"",
    L" leading and trailing ",
};

}  // namespace

TEST(ParseSwitches, AnyCaseAnywhereAfterTheProgramName) {
    // The first element counts as the program name even when it looks like a switch, which is why
    // status stays false here; the switches themselves match in any case.
    Switches s = parseSwitches({L"/status", L"x", L"/ABOUT", L"/NoElevate"});
    EXPECT_FALSE(s.status) << "the program name is not a switch";
    EXPECT_TRUE(s.noElevate);
    EXPECT_TRUE(s.pages.about);

    // Unknown words before and after a switch are skipped, and /status on its own is enough for
    // console mode.
    s = parseSwitches({L"Olvarin.exe", L"junk", L"/sTaTuS", L"more"});
    EXPECT_TRUE(s.status);
    EXPECT_FALSE(s.enable);
    EXPECT_FALSE(s.disable);
    EXPECT_TRUE(isConsoleMode(s));
}

TEST(ParseSwitches, Table) {
    struct Case {
        std::vector<std::wstring> arguments;
        Switches expected;
    };
    // The six flags follow the field order of pages: ssh, keys, addresses, settings, activity,
    // about.
    auto pages = [](bool ssh, bool keys, bool addresses, bool settings, bool activity, bool about) {
        Switches s;
        s.pages = {ssh, keys, addresses, settings, activity, about};
        return s;
    };
    Switches enableDisable;
    enableDisable.enable = enableDisable.disable = true;
    // /users and /SSH both set ssh, /Login sets keys and /connections sets activity. The last case
    // needs exact whole arguments: a suffix, a missing slash, a dash, a trailing blank, a doubled
    // slash or an inner blank sets nothing.
    Case cases[] = {
        {{}, {}},
        {{L"/enable", L"/DISABLE"}, enableDisable},
        {{L"/users"}, pages(true, false, false, false, false, false)},
        {{L"/SSH"}, pages(true, false, false, false, false, false)},
        {{L"/keys", L"/users"}, pages(true, true, false, false, false, false)},
        {{L"/Login"}, pages(false, true, false, false, false, false)},
        {{L"/addresses"}, pages(false, false, true, false, false, false)},
        {{L"/settings"}, pages(false, false, false, true, false, false)},
        {{L"/connections"}, pages(false, false, false, false, true, false)},
        {{L"/activity", L"/about"}, pages(false, false, false, false, true, true)},
        // Only whole arguments count.
        {{L"/status2", L"status", L"-status", L"/enable ", L"//about", L"/ss h"}, {}},
    };
    for (const Case& c : cases) {
        Switches s = parseSwitches(withProgram(c.arguments));
        // Only the first argument labels a failure, which is enough to tell the cases apart.
        std::wstring label = c.arguments.empty() ? L"(none)" : c.arguments.front();
        EXPECT_EQ(s.enable, c.expected.enable) << label;
        EXPECT_EQ(s.disable, c.expected.disable) << label;
        EXPECT_EQ(s.status, c.expected.status) << label;
        EXPECT_EQ(s.noElevate, c.expected.noElevate) << label;
        EXPECT_EQ(s.pages.ssh, c.expected.pages.ssh) << label;
        EXPECT_EQ(s.pages.keys, c.expected.pages.keys) << label;
        EXPECT_EQ(s.pages.addresses, c.expected.pages.addresses) << label;
        EXPECT_EQ(s.pages.settings, c.expected.pages.settings) << label;
        EXPECT_EQ(s.pages.activity, c.expected.pages.activity) << label;
        EXPECT_EQ(s.pages.about, c.expected.pages.about) << label;
    }
}

// An unelevated run restarts unless /status or /noelevate is present, and either one wins over
// /enable. The one elevated case, with no switches, needs no restart.
TEST(NeedsElevatedRestart, StatusAndNoElevateStayUnelevated) {
    struct Case {
        std::vector<std::wstring> arguments;
        bool elevated;
        bool restart;
    } cases[] = {
        {{}, false, true},
        {{}, true, false},
        {{L"/enable"}, false, true},
        {{L"/disable"}, false, true},
        {{L"/STATUS"}, false, false},
        {{L"/enable", L"/status"}, false, false},
        {{L"/noelevate"}, false, false},
        {{L"/enable", L"/NOELEVATE"}, false, false},
        {{L"/keys"}, false, true},
    };
    for (const Case& c : cases) {
        Switches s = parseSwitches(withProgram(c.arguments));
        EXPECT_EQ(needsElevatedRestart(s, c.elevated), c.restart)
            << (c.arguments.empty() ? L"(none)" : c.arguments.front()) << " elevated " << c.elevated;
    }
}

// Every result is wrapped in quotes, the empty argument included. Backslashes stay single unless a
// quote follows them, so "C:\a b\c" keeps its inner backslashes.
TEST(QuoteArgument, EscapesOnlyWhatTheSplitterReads) {
    EXPECT_EQ(quoteArgument(L"/status"), L"\"/status\"");
    EXPECT_EQ(quoteArgument(L""), L"\"\"");
    EXPECT_EQ(quoteArgument(L"C:\\a b\\c"), L"\"C:\\a b\\c\"");
    EXPECT_EQ(quoteArgument(L"C:\\a b\\"), L"\"C:\\a b\\\\\"");
    EXPECT_EQ(quoteArgument(L"say \"hi\""), L"\"say \\\"hi\\\"\"");
    // n backslashes before a quote become 2n+1 followed by the quote: a\"b has n = 1, giving
    // a\\\"b inside the quotes.
    EXPECT_EQ(quoteArgument(L"a\\\"b"), L"\"a\\\\\\\"b\"");
}

TEST(ElevatedParameters, EachArgumentQuotedAndFollowedByABlank) {
    // The program name is left out and every other argument is followed by one blank, so a vector
    // holding only the program name gives an empty string.
    EXPECT_EQ(elevatedParameters(withProgram({L"/enable", L"x y"})), L"\"/enable\" \"x y\" ");
    EXPECT_EQ(elevatedParameters(withProgram({})), L"");
}

TEST(ElevatedParameters, SplitterReadsBackTheSameArguments) {
    for (const std::wstring& argument : kAwkwardArguments) {
        std::vector<std::wstring> arguments = withProgram({L"/first", argument, L"/last"});
        // This is the command line the elevated copy sees: the quoted program name, a blank, then
        // the parameters.
        std::wstring commandLine = quoteArgument(arguments[0]) + L" " + elevatedParameters(arguments);
        EXPECT_EQ(splitCommandLine(commandLine), arguments) << commandLine;
    }
    // All the awkward arguments together check that neighbours do not run into each other after
    // splitting.
    std::vector<std::wstring> all = withProgram(kAwkwardArguments);
    EXPECT_EQ(splitCommandLine(quoteArgument(all[0]) + L" " + elevatedParameters(all)), all);
}

TEST(SplitCommandLine, ProgramNameFirst) {
    std::vector<std::wstring> expected = {L"C:\\x\\Olvarin.exe", L"/status", L"a b"};
    EXPECT_EQ(splitCommandLine(L"\"C:\\x\\Olvarin.exe\" /status \"a b\""), expected);
}

TEST(ModulePath, NamesThisExecutable) {
    std::wstring path = modulePath();
    ASSERT_FALSE(path.empty());
    // The path must start with the executable's directory and name a file that exists.
    EXPECT_EQ(path.rfind(exeDirectory(), 0), 0u) << path;
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
}

// The copy started through the elevation verb receives exactly our arguments, and in console
// mode its exit code comes back to the caller.
TEST(StartElevated, CopyGetsTheSameArgumentsAndItsExitCodeComesBack) {
    TempFolder folder;
    std::wstring output = folder.file(L"arguments.bin");
    std::vector<std::wstring> arguments = {L"Olvarin.exe", output, L"7"};
    arguments.insert(arguments.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());

    // The last argument asks to wait, so the copy's exit code, 7 as passed on its command line, is
    // returned.
    ElevatedStart started = startElevated(toolPath(L"argument_echo"), arguments, SW_HIDE, true);
    ASSERT_TRUE(started.started);
    EXPECT_EQ(started.exitCode, 7);

    std::string bytes = readFileBytes(output);
    std::vector<std::wstring> received = {L"Olvarin.exe"};
    // The file holds one UTF-8 record ending in NUL for each argument after the program name. The
    // program name is added back by hand, and bytes after the last NUL are ignored.
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        received.push_back(utf8ToWide(bytes.substr(start, end - start)));
    EXPECT_EQ(received, arguments);
}

TEST(StartElevated, WithoutWaitingTheCallerEndsWithZero) {
    TempFolder folder;
    std::wstring output = folder.file(L"arguments.bin");
    ElevatedStart started =
        startElevated(toolPath(L"argument_echo"), {L"Olvarin.exe", output, L"5"}, SW_HIDE, false);
    ASSERT_TRUE(started.started);
    // Without waiting, the exit code stays 0 even though the copy was told to end with 5.
    EXPECT_EQ(started.exitCode, 0);
    // This gives the started copy up to 5 seconds (100 × 50 ms) to write its file before the test
    // ends.
    for (int i = 0; i < 100 && GetFileAttributesW(output.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
}

TEST(ComApartment, SingleThreadedForItsScopeOnly) {
    // What the elevated restart holds around ShellExecuteExW, on a thread of its own.
    std::thread([] {
        {
            ComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            EXPECT_EQ(com.hr, S_OK);
            // Inside, the thread is single-threaded: asking for the other model is refused.
            HRESULT other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            // COM refuses a second initialization with a different concurrency model on the same
            // thread.
            EXPECT_EQ(other, RPC_E_CHANGED_MODE);
        }
        // Undone at the end: the thread is free again.
        HRESULT after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(after, S_OK);
        // A successful CoInitializeEx must be balanced by CoUninitialize, so the thread ends with
        // no COM state.
        if (SUCCEEDED(after)) CoUninitialize();
    }).join();
}

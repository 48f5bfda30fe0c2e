// Start-up, memory and size of the real Olvarin.exe, measured from outside as a user meets them:
//  - start to first paint of the main window against bare_window.exe (a program that only registers
//    a class, creates a window of the same size and paints it once), started alternately in the same
//    run, one unmeasured start of each first;
//  - the private memory of the running program after 10 s on the Overview, and after 30 sessions
//    refreshes (one a second) on the Activity page's Sessions tab with a full 2000-session history
//    in connections.tsv; bare_window.exe's figure beside it shows what Wine itself adds;
//  - the size of Olvarin.exe.
// Both programs are watched the same way, with nothing added to either: "first paint" is the moment
// this launcher sees the program's top-level window visible with no update region left on it or on
// any visible child, and the window's thread then answers a sent WM_NULL (so the WM_PAINT handler
// has returned to the message loop), with the update regions still empty afterwards. The launcher
// polls every millisecond, so both figures carry the same polling delay.
// Prints its figures; it passes or fails nothing.

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "app/system.h"
#include "sessions/history.h"

#include "bench/clock.h"
#include "bench/history_sessions.h"

using namespace olvarin;

namespace {

constexpr int kStarts = 11;
constexpr int kActivityButton = 123;
constexpr int kSessionsTab = 151;
constexpr int kSessionsList = 156;

struct Program {
    const char* name;
    std::wstring path;
    std::wstring arguments;
    const wchar_t* windowClass;
    bool gdiOnly = false;  // started with MERRIK_NO_D2D set: the painter draws with GDI only
};

struct Running {
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
    double firstPaintMs = -1;  // from CreateProcess to first paint; -1 when no window painted
};

struct Memory {
    double privateUsage = 0, workingSet = 0, committedPrivate = 0;  // MB
};

constexpr double kMB = 1024.0 * 1024.0;

struct WindowSearch {
    DWORD processId;
    const wchar_t* windowClass;
    HWND found;
};

BOOL CALLBACK findTopLevel(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[64] = L"";
    if (processId != search->processId || !GetClassNameW(window, className, 64) ||
        std::wstring(className) != search->windowClass)
        return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK findPendingChild(HWND child, LPARAM parameter) {
    if (!IsWindowVisible(child) || !GetUpdateRect(child, nullptr, FALSE)) return TRUE;
    *reinterpret_cast<bool*>(parameter) = true;
    return FALSE;
}

bool paintedThrough(HWND window) {
    if (!IsWindowVisible(window) || GetUpdateRect(window, nullptr, FALSE)) return false;
    bool pending = false;
    EnumChildWindows(window, findPendingChild, reinterpret_cast<LPARAM>(&pending));
    return !pending;
}

// Starts the program and waits (up to 30 s) for its first paint as described at the top.
Running start(const Program& program) {
    Running run;
    std::wstring command = L"\"" + program.path + L"\"" + program.arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    SetEnvironmentVariableW(L"MERRIK_NO_D2D", program.gdiOnly ? L"1" : nullptr);
    const double started = nowMs();
    const BOOL created = CreateProcessW(program.path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &si, &run.process);
    SetEnvironmentVariableW(L"MERRIK_NO_D2D", nullptr);
    if (!created) {
        std::printf("%s not started: error %lu\n", program.name, GetLastError());
        return run;
    }
    while (nowMs() - started < 30000) {
        if (WaitForSingleObject(run.process.hProcess, 0) == WAIT_OBJECT_0) break;
        WindowSearch search{run.process.dwProcessId, program.windowClass, nullptr};
        EnumWindows(findTopLevel, reinterpret_cast<LPARAM>(&search));
        if (search.found && paintedThrough(search.found)) {
            DWORD_PTR ignored = 0;
            if (SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored) &&
                paintedThrough(search.found)) {
                run.firstPaintMs = nowMs() - started;
                run.window = search.found;
                break;
            }
        }
        Sleep(1);
    }
    return run;
}

// Closes the window as the user does and waits for the process to end (ends it after 15 s).
void close(Running& run) {
    if (!run.process.hProcess) return;
    if (run.window) PostMessageW(run.window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(run.process.hProcess, 15000) != WAIT_OBJECT_0) {
        std::printf("  (the program did not end within 15 s of WM_CLOSE; ended it)\n");
        TerminateProcess(run.process.hProcess, 1);
        WaitForSingleObject(run.process.hProcess, 5000);
    }
    CloseHandle(run.process.hThread);
    CloseHandle(run.process.hProcess);
    run.process = {};
}

// PrivateUsage, the process's commit charge. Wine leaves it 0 for another process but fills
// PagefileUsage, which the system documents as the same commit charge; Wine's figure is the host's
// anonymous resident memory of the process, so it counts what Wine's own libraries (X11, the OpenGL
// driver behind Direct2D) allocate as well. The committed private regions of the Windows address
// space, summed over VirtualQueryEx, come nearer to what the program itself holds (thread stacks
// count whole there).
Memory memoryOf(HANDLE process) {
    Memory m;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters))) {
        m.privateUsage = (double)std::max(counters.PrivateUsage, counters.PagefileUsage) / kMB;
        m.workingSet = (double)counters.WorkingSetSize / kMB;
    }
    MEMORY_BASIC_INFORMATION region{};
    const char* address = nullptr;
    uint64_t committed = 0;
    while (VirtualQueryEx(process, address, &region, sizeof(region)) == sizeof(region)) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) committed += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    m.committedPrivate = (double)committed / kMB;
    return m;
}

// 2000 finished sessions, newest first, as connections.tsv holds them after a busy month.
std::wstring writeFullHistory() {
    // Made plainly: Wine keeps no owners, so the program's own folder check refuses a folder made in
    // an earlier run here; reading the file does not depend on it.
    CreateDirectoryW(dataFolder().c_str(), nullptr);
    HistoryFileData data;
    const int64_t now = nowFileTime();
    for (int i = 0; i < (int)kHistoryLimit; ++i) data.connections.push_back(benchHistorySession(i, now, 600));
    const std::string bytes = formatHistoryFile(data);
    const std::wstring path = defaultHistoryPath();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr) &&
                    written == bytes.size();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) {
        std::printf("history not written to %ls: error %lu\n", path.c_str(), GetLastError());
        return L"";
    }
    return path;
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread spread(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.front(), samples.back()};
}

void printMemory(const char* what, HANDLE process) {
    DWORD exitCode = 0;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exitCode)) {
        // Under Wine the program ends when it meets an SSH connection on port 22 (its traffic counters).
        std::printf("  %-62s the program had ended (exit code %#lx)\n", what, exitCode);
        return;
    }
    const Memory m = memoryOf(process);
    std::printf("  %-62s PrivateUsage %6.1f MB   working set %6.1f MB   committed private regions %6.1f MB\n", what,
                m.privateUsage, m.workingSet, m.committedPrivate);
}

// The user's clicks on a button of the main window, by control id.
void click(HWND window, int id) {
    HWND button = GetDlgItem(window, id);
    DWORD_PTR ignored = 0;
    if (button) SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &ignored);
}

int itemCount(HWND window, int id) {
    HWND list = GetDlgItem(window, id);
    DWORD_PTR count = 0;
    if (!list || !IsWindowVisible(list) ||
        !SendMessageTimeoutW(list, 0x1004 /* LVM_GETITEMCOUNT */, 0, 0, SMTO_NORMAL, 10000, &count))
        return -1;
    return (int)count;
}

// The memory figures of one run of the program: idle on the Overview, then on the Activity page's
// Sessions tab, reached by the user's clicks, through 30 refreshes.
void memoryRun(const Program& program, const char* label) {
    Running run = start(program);
    if (run.window) {
        Sleep(10000);
        printMemory((std::string(label) + " idle, 10 s on the Overview").c_str(), run.process.hProcess);
        std::fflush(stdout);
        click(run.window, kActivityButton);
        click(run.window, kSessionsTab);
        int rows = -1;
        for (int i = 0; i < 100 && rows < (int)kHistoryLimit; ++i, Sleep(100)) rows = itemCount(run.window, kSessionsList);
        Sleep(30000);
        printMemory((std::string(label) + " after 30 refreshes on Activity, Sessions").c_str(), run.process.hProcess);
        std::printf("  (its sessions list showed %d rows)\n", rows);
    } else {
        std::printf("  %s: no window\n", label);
    }
    std::fflush(stdout);
    close(run);
}

}  // namespace

int main() {
    // The program's requests to the internet (update check, public address) go to a closed port.
    SetEnvironmentVariableW(L"http_proxy", L"http://127.0.0.1:9");
    SetEnvironmentVariableW(L"no_proxy", L"127.0.0.1,localhost");
    const std::wstring folder = exeDirectory();
    const Program bare{"bare Win32 window", folder + L"bare_window.exe", L"", L"Olvarin.BareWindow"};
    const Program olvarin{"Olvarin.exe", folder + L"Olvarin.exe", L" /noelevate", L"Olvarin.Main"};
    const Program olvarinGdi{"Olvarin.exe, GDI only", folder + L"Olvarin.exe", L" /noelevate", L"Olvarin.Main", true};
    const Program* programs[] = {&bare, &olvarin, &olvarinGdi};

    const std::wstring historyPath = writeFullHistory();
    std::printf("History: %zu sessions in %ls\n", kHistoryLimit, historyPath.c_str());

    // Start to first paint, in turns, after one unmeasured start of each.
    std::vector<double> times[3];
    for (int i = -1; i < kStarts; ++i) {
        for (int k = 0; k < 3; ++k) {
            Running run = start(*programs[k]);
            DWORD exitCode = 0;
            if (run.firstPaintMs < 0 && WaitForSingleObject(run.process.hProcess, 0) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(run.process.hProcess, &exitCode))
                std::printf("  %s: ended before its first paint (exit code %#lx)\n", programs[k]->name, exitCode);
            else if (run.firstPaintMs < 0)
                std::printf("  %s: no first paint within 30 s\n", programs[k]->name);
            if (i >= 0 && run.firstPaintMs >= 0) times[k].push_back(run.firstPaintMs);
            close(run);
            Sleep(200);
        }
    }
    std::printf("Start to first paint, 1120 x 720 client at 96 dpi, %d starts each:\n", kStarts);
    Spread spreads[3];
    for (int k = 0; k < 3; ++k) {
        spreads[k] = spread(times[k]);
        std::printf("  %-24s median %7.1f ms   min %7.1f ms   max %7.1f ms   (%zu painted)\n", programs[k]->name,
                    spreads[k].median, spreads[k].min, spreads[k].max, times[k].size());
    }
    const double bareMedian = spreads[0].median;
    std::printf("  ratio Olvarin.exe / bare window: %.2f (target at most 1.5)\n",
                bareMedian > 0 ? spreads[1].median / bareMedian : 0.0);
    std::printf("  ratio Olvarin.exe with GDI only / bare window: %.2f\n",
                bareMedian > 0 ? spreads[2].median / bareMedian : 0.0);
    std::fflush(stdout);

    std::printf("Private memory (MB = 2^20 bytes; target under 30 MB):\n");
    {
        Running run = start(bare);
        Sleep(1000);
        printMemory("bare Win32 window, 1 s after its first paint", run.process.hProcess);
        close(run);
    }
    memoryRun(olvarin, "Olvarin.exe");
    memoryRun(olvarinGdi, "Olvarin.exe, GDI only,");

    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (GetFileAttributesExW(olvarin.path.c_str(), GetFileExInfoStandard, &attributes)) {
        const uint64_t size = (uint64_t)attributes.nFileSizeHigh << 32 | attributes.nFileSizeLow;
        std::printf("Size of Olvarin.exe: %llu bytes (%.2f MB; target under 3 MB)\n", (unsigned long long)size,
                    (double)size / kMB);
    }
    if (!historyPath.empty()) DeleteFileW(historyPath.c_str());
    return 0;
}

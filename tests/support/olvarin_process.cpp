#include "support/olvarin_process.h"

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <thread>

#include "app/system.h"
#include "app/text.h"
#include "support/clipboard.h"
#include "toolkit/canvas.h"
#include "toolkit/painter.h"

namespace olvarin::test {

namespace {

constexpr int kCloseGraceMs = 10000;

bool sameName(const std::wstring& entry, const std::wstring& name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (towlower(entry[i]) != towlower(name[i])) return false;
    return true;
}

// This process's environment with the proxy set to the given one and the extra pairs added, as a
// block for CreateProcessW.
std::wstring childEnvironment(const OlvarinOptions& options) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    std::vector<std::wstring> overrides = {L"http_proxy=" + options.httpProxy, L"https_proxy=" + options.httpProxy,
                                           L"no_proxy=localhost"};
    overrides.insert(overrides.end(), options.environment.begin(), options.environment.end());
    for (const std::wstring& pair : overrides) {
        const std::wstring name = pair.substr(0, pair.find(L'='));
        std::erase_if(entries, [&](const std::wstring& entry) { return sameName(entry, name); });
        entries.push_back(pair);
    }
    std::wstring result;
    for (const std::wstring& entry : entries) result += entry + L'\0';
    result += L'\0';
    return result;
}

struct WindowSearch {
    DWORD processId;
    std::vector<ProcessWindow> found;
};

BOOL CALLBACK collectWindow(HWND hwnd, LPARAM parameter) {
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner != search.processId) return TRUE;
    ProcessWindow window;
    window.hwnd = hwnd;
    wchar_t text[512] = {};
    GetClassNameW(hwnd, text, 512);
    window.className = text;
    text[0] = 0;
    // No WM_GETTEXT: a window that hangs must not hang the test.
    InternalGetWindowText(hwnd, text, 512);
    window.title = text;
    search.found.push_back(std::move(window));
    return TRUE;
}

// Memory inside the child, freed with the object.
class RemoteMemory {
public:
    RemoteMemory(HANDLE process, size_t size)
        : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
    ~RemoteMemory() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;
    void* get() const { return address_; }
    bool write(size_t offset, const void* data, size_t size) const {
        SIZE_T written = 0;
        return WriteProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, &written) &&
               written == size;
    }
    bool read(size_t offset, void* data, size_t size) const {
        SIZE_T got = 0;
        return ReadProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, &got) && got == size;
    }

private:
    HANDLE process_;
    void* address_;
};

}  // namespace

int WindowPixels::count(RECT area, const std::function<bool(COLORREF)>& test) const {
    int n = 0;
    for (int y = std::max(0, static_cast<int>(area.top)); y < std::min(height, static_cast<int>(area.bottom)); ++y)
        for (int x = std::max(0, static_cast<int>(area.left)); x < std::min(width, static_cast<int>(area.right)); ++x)
            if (test(at(x, y))) ++n;
    return n;
}

namespace {

// Copies the bitmap's pixels (width and height set) without their alpha byte.
void keepPixels(WindowPixels& picture, const void* bits) {
    const auto* first = static_cast<const uint32_t*>(bits);
    picture.pixels.assign(first, first + static_cast<size_t>(picture.width) * picture.height);
    for (uint32_t& v : picture.pixels) v &= 0xFFFFFF;
}

// How far a colour stands from the background towards the ink, 0 to 1.
float inkOf(COLORREF pixel, COLORREF background, float full) {
    const int d = std::max({std::abs(GetRValue(pixel) - GetRValue(background)),
                            std::abs(GetGValue(pixel) - GetGValue(background)),
                            std::abs(GetBValue(pixel) - GetBValue(background))});
    return static_cast<float>(d) / full;
}

// The text as the painter draws it on the background, in a picture of its own.
WindowPixels drawnText(const std::wstring& text, int textStyle, COLORREF colour, COLORREF background, int dpi) {
    Painter& p = painter();
    p.setDpi(dpi);
    WindowPixels drawn;
    drawn.width = p.textWidth(text, textStyle) + MulDiv(8, dpi, 96);
    drawn.height = MulDiv(40, dpi, 96);
    void* bits = nullptr;
    HBITMAP bitmap = paint_test::topDownBitmap(drawn.width, drawn.height, &bits);
    HDC dc = CreateCompatibleDC(nullptr);
    if (bitmap && bits && dc) {
        HGDIOBJ previous = SelectObject(dc, bitmap);
        const RECT all{0, 0, drawn.width, drawn.height};
        p.begin(dc, all, {0, 0});
        p.blendBackground = background;
        p.fillRect(all, background, 1);
        p.drawText(text, {MulDiv(4, dpi, 96), 0, drawn.width, drawn.height}, textStyle, colour, TextVCenter);
        p.end();
        GdiFlush();
        keepPixels(drawn, bits);
        SelectObject(dc, previous);
    }
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return drawn;
}

}  // namespace

bool WindowPixels::showsText(const std::wstring& text, int textStyle, COLORREF colour, COLORREF background,
                             int dpi) const {
    const WindowPixels drawn = drawnText(text, textStyle, colour, background, dpi);
    if (drawn.pixels.empty() || pixels.empty()) return false;
    const float full = std::max(1.0f, inkOf(colour, background, 1.0f));
    // Points of solid ink and of clear background (no ink a pixel around) in the drawn text.
    std::vector<POINT> ink, clear;
    int top = drawn.height, bottom = 0;
    for (int y = 1; y + 1 < drawn.height; ++y)
        for (int x = 1; x + 1 < drawn.width; ++x) {
            const float here = inkOf(drawn.at(x, y), background, full);
            if (here > 0.6f) {
                ink.push_back({x, y});
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                continue;
            }
            float around = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) around = std::max(around, inkOf(drawn.at(x + dx, y + dy), background, full));
            if (around < 0.05f && (x + y) % 3 == 0) clear.push_back({x, y});
        }
    if (ink.size() < 10) return false;
    std::erase_if(clear, [&](POINT c) { return c.y < top - 2 || c.y > bottom + 2; });
    auto inkAt = [&](int x, int y, int dy) {
        float best = 0;
        for (int d = -dy; d <= dy; ++d)
            if (y + d >= 0 && y + d < height) best = std::max(best, inkOf(at(x, y + d), background, full));
        return best;
    };
    const size_t allowed = (ink.size() + clear.size()) / 25;
    const POINT anchor = ink.front();
    for (int oy = -top + 1; oy + bottom + 2 < height; ++oy)
        for (int ox = 0; ox + drawn.width <= width; ++ox) {
            if (inkAt(ox + anchor.x, oy + anchor.y, 1) < 0.3f) continue;
            size_t misses = 0;
            for (POINT i : ink)
                if (inkAt(ox + i.x, oy + i.y, 1) < 0.3f && ++misses > allowed) break;
            for (size_t c = 0; c < clear.size() && misses <= allowed; ++c)
                if (inkAt(ox + clear[c].x, oy + clear[c].y, 0) > 0.3f) ++misses;
            if (misses <= allowed) return true;
        }
    return false;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(50);
    }
}

bool runningUnderWine() { return olvarin::runningUnderWine(); }

std::wstring copyWithButton(const OlvarinProcess& olvarin, int controlId, const std::wstring& expected,
                            int attempts) {
    std::wstring held;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        olvarin.click(controlId);
        if (waitUntil([&] { return (held = clipboardText()) == expected; }, 3000)) break;
        printf("copy with button %d, attempt %d: the clipboard holds \"%s\"\n", controlId, attempt + 1,
               wideToUtf8(held).c_str());
    }
    return held;
}

OlvarinProcess::OlvarinProcess(const OlvarinOptions& options) {
    const std::wstring program = options.program.empty() ? exeDirectory() + L"Olvarin.exe" : options.program;
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!options.arguments.empty()) commandLine += L" " + options.arguments;
    std::wstring environment = childEnvironment(options);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &info)) {
        error_ = L"Cannot start " + program + L": " + windowsErrorText(GetLastError());
        return;
    }
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    processId_ = info.dwProcessId;
}

OlvarinProcess::~OlvarinProcess() {
    if (!started() || exitCode() != STILL_ACTIVE) return;
    close();
    if (!waitForExit(kCloseGraceMs)) TerminateProcess(process_.get(), 99);
    WaitForSingleObject(process_.get(), kCloseGraceMs);
}

bool OlvarinProcess::waitForWindow(int timeoutMs) {
    if (!started()) return false;
    const bool found = waitUntil(
        [&] {
            for (const ProcessWindow& w : topLevelWindows())
                if (w.className == L"Olvarin.Main" && IsWindowVisible(w.hwnd)) {
                    window_ = w.hwnd;
                    return true;
                }
            return exitCode() != STILL_ACTIVE;
        },
        timeoutMs);
    if (!window_) {
        error_ = found ? L"Olvarin ended with " + std::to_wstring(exitCode()) + L" before its window showed"
                       : L"no visible Olvarin window within " + std::to_wstring(timeoutMs) + L" ms";
        return false;
    }
    if (idle(30000)) return true;
    error_ = L"the Olvarin window did not answer within 30 s";
    return false;
}

bool OlvarinProcess::windowVisible() const { return window_ && IsWindow(window_) && IsWindowVisible(window_); }

bool OlvarinProcess::idle(int timeoutMs) const {
    DWORD_PTR ignored = 0;
    return window_ && SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(timeoutMs), &ignored);
}

std::vector<ProcessWindow> OlvarinProcess::topLevelWindows() const {
    WindowSearch search{processId_, {}};
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void OlvarinProcess::click(int controlId) const {
    PostMessageW(window_, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED), 0);
    idle();
}

void OlvarinProcess::pressKey(WORD virtualKey) const {
    SetForegroundWindow(window_);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = virtualKey;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
    idle();
}

void OlvarinProcess::close() const {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
}

std::vector<std::wstring> OlvarinProcess::listRows(int listId, int column) const {
    std::vector<std::wstring> rows;
    HWND list = GetDlgItem(window_, listId);
    if (!list) return rows;
    constexpr int kChars = 1024;
    const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    RemoteMemory memory(process_.get(), sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    if (!memory.get()) return rows;
    auto* remoteText = reinterpret_cast<wchar_t*>(static_cast<char*>(memory.get()) + sizeof(LVITEMW));
    for (int row = 0; row < count; ++row) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = column;
        item.pszText = remoteText;
        item.cchTextMax = kChars;
        if (!memory.write(0, &item, sizeof(item))) break;
        const auto length =
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory.get()));
        std::wstring text(kChars, L'\0');
        if (length > 0 && !memory.read(sizeof(LVITEMW), text.data(), kChars * sizeof(wchar_t))) break;
        text.resize(length > 0 ? wcsnlen(text.c_str(), kChars) : 0);
        rows.push_back(std::move(text));
    }
    return rows;
}

std::wstring OlvarinProcess::waitForLogLine(const std::function<bool(const std::wstring&)>& test,
                                            int timeoutMs) const {
    std::wstring found;
    waitUntil(
        [&] {
            for (const std::wstring& line : logLines())
                if (test(line)) {
                    found = line;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

std::wstring OlvarinProcess::waitForLogLine(const std::wstring& part, int timeoutMs) const {
    return waitForLogLine([&](const std::wstring& line) { return line.find(part) != std::wstring::npos; }, timeoutMs);
}

std::wstring OlvarinProcess::controlText(int controlId) const {
    wchar_t text[512] = {};
    InternalGetWindowText(GetDlgItem(window_, controlId), text, 512);
    return text;
}

WindowPixels OlvarinProcess::capture() const {
    WindowPixels result;
    RECT client{};
    if (!windowVisible() || !GetClientRect(window_, &client)) return result;
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return result;
    HDC screen = GetDC(nullptr);
    HDC memoryDc = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = paint_test::topDownBitmap(width, height, &bits);
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memoryDc, bitmap);
        if (BitBlt(memoryDc, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
            GdiFlush();
            result.width = width;
            result.height = height;
            keepPixels(result, bits);
        }
        SelectObject(memoryDc, previous);
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memoryDc);
    ReleaseDC(nullptr, screen);
    return result;
}

bool OlvarinProcess::waitForExit(int timeoutMs) {
    return started() && WaitForSingleObject(process_.get(), static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

DWORD OlvarinProcess::exitCode() const {
    DWORD code = STILL_ACTIVE;
    if (started()) GetExitCodeProcess(process_.get(), &code);
    return code;
}

int OlvarinProcess::threadsLeft() const {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        snapshot.release();
        return -1;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    int n = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == processId_) ++n;
    return n;
}

}  // namespace olvarin::test

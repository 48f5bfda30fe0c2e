// The main window's dialogs among events and other windows: a dialog an event asks for while another
// one is open, the fields' fonts across a DPI change, and the focus after a dialog or another window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/popup_menu.h"
#include "support/view_dialogs.h"
#include "toolkit/painter.h"
#include "view/view_impl.h"

namespace olvarin {
namespace {

using namespace test;

// Dispatches this thread's messages until done reports true or the time is up.
void pumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    MSG msg;
    while (!done() && GetTickCount64() < end) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

int formDialogCount() {
    int count = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM counter) {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring(name) == formDialogClassName) ++*reinterpret_cast<int*>(counter);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

struct Seen {
    std::wstring title;
    std::wstring message;
    int dialogs = 0;
    bool ownerEnabled = false;
};

Step see(std::vector<Seen>& seen, HWND owner) {
    return [&seen, owner](HWND, FormDialog& s) {
        seen.push_back({s.spec.title, s.spec.message, formDialogCount(), IsWindowEnabled(owner) != FALSE});
    };
}

TEST(EventDialogs, AnUpdateOfferWhileADialogIsOpenWaitsForItAndThenOpensOnce) {
    DialogHost host;
    std::vector<Seen> seen;
    const ScriptRun run = host.run(
        [&] {
            host.command(IdBlockAddressButton);
            pumpUntil([&] { return seen.size() >= 2 && formDialogCount() == 0; }, 3000);
        },
        {check([&](HWND, FormDialog&) {
             // Two automatic checks report while the user types an address.
             host.view().showUpdateAvailable(L"9.9.1");
             host.view().showUpdateAvailable(L"9.9.2");
         }),
         see(seen, host.window()), key(VK_ESCAPE), see(seen, host.window()), key(VK_ESCAPE)});
    EXPECT_TRUE(run.finished());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, L"Block address");
    EXPECT_EQ(seen[0].dialogs, 1);
    EXPECT_EQ(seen[1].title, L"Update available");
    EXPECT_NE(seen[1].message.find(L"9.9.2"), std::wstring::npos) << "only the latest offer opens";
    EXPECT_EQ(seen[1].dialogs, 1);
    EXPECT_FALSE(seen[1].ownerEnabled);
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(formDialogCount(), 0) << "the offer opened once";
    EXPECT_TRUE(IsWindowEnabled(host.window()));
    EXPECT_TRUE(host.requests.empty());
}

TEST(EventDialogs, AKeyCreatedWhileAPopupMenuIsOpenOpensItsDialogAfterTheMenu) {
    DialogHost host;
    CreatedKey created;
    created.user = L"alice";
    created.privateKeyPath = L"C:\\Users\\alice\\.ssh\\id_ed25519";
    created.publicKey = L"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOqUuPzGdfVh2u9p5T0JZxU2aYkPyvA4o6C1zQ5WkW7H alice@pc";
    created.fingerprint = L"SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
    std::vector<Seen> seen;
    std::vector<bool> menuOpen;
    const ScriptRun run = host.run(
        [&] {
            {
                MenuAnswerer menus;  // closes the menu with Escape
                menus.whileOpen = [&] { host.view().showCreatedKey(created); };
                host.impl().showPopupMenu({{11, L"Copy", true, false, IconCopy}}, {300, 300}, 0);
            }
            pumpUntil([&] { return !seen.empty() && formDialogCount() == 0; }, 3000);
        },
        {check([&](HWND, FormDialog&) { menuOpen.push_back(openPopupMenu() != nullptr); }), see(seen, host.window()),
         key(VK_ESCAPE)});
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(menuOpen, std::vector<bool>{false});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, L"Key pair created");
    EXPECT_TRUE(IsWindowEnabled(host.window()));
}

CreatedKey createdKey() {
    CreatedKey created;
    created.user = L"alice";
    created.privateKeyPath = L"C:\\Users\\alice\\.ssh\\id_ed25519";
    created.publicKey = L"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOqUuPzGdfVh2u9p5T0JZxU2aYkPyvA4o6C1zQ5WkW7H alice@pc";
    created.fingerprint = L"SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
    return created;
}

HWND otherWindow() {
    return CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, 400, 300, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

TEST(EventDialogs, AnAutomaticOfferOverAMinimisedWindowWaitsUntilTheUserRestoresIt) {
    DialogHost host;
    ShowWindow(host.window(), SW_MINIMIZE);
    HWND other = otherWindow();  // the user works in another program meanwhile
    SetForegroundWindow(other);
    host.pump();
    ASSERT_TRUE(IsIconic(host.window()));
    ASSERT_EQ(GetForegroundWindow(), other);

    struct WhileMinimised {
        bool iconic = false;
        bool foreground = true;
        int dialogs = -1;
    } waited;
    std::vector<Seen> seen;
    const ScriptRun run = host.run(
        [&] {
            host.view().showUpdateAvailable(L"9.9.1");
            pumpUntil([] { return false; }, 300);
            waited = {IsIconic(host.window()) != FALSE, GetForegroundWindow() == host.window(), formDialogCount()};
            // A second check reports before the user comes back: still one offer.
            host.view().showUpdateAvailable(L"9.9.2");
            ShowWindow(host.window(), SW_RESTORE);
            SetForegroundWindow(host.window());
            pumpUntil([&] { return !seen.empty() && formDialogCount() == 0; }, 3000);
        },
        {see(seen, host.window()), key(VK_ESCAPE)});
    EXPECT_TRUE(run.finished());
    EXPECT_TRUE(waited.iconic) << "the window stays minimised";
    EXPECT_FALSE(waited.foreground) << "the keyboard stays with the other program";
    EXPECT_EQ(waited.dialogs, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, L"Update available");
    EXPECT_NE(seen[0].message.find(L"9.9.2"), std::wstring::npos);
    EXPECT_EQ(seen[0].dialogs, 1);
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(formDialogCount(), 0) << "the offer opened once";
    EXPECT_FALSE(IsIconic(host.window()));
    EXPECT_TRUE(IsWindowEnabled(host.window()));
    DestroyWindow(other);
}

TEST(EventDialogs, ADialogTheUserOpensOverAMinimisedWindowStillRestoresIt) {
    DialogHost host;
    ShowWindow(host.window(), SW_MINIMIZE);
    host.pump();
    ASSERT_TRUE(IsIconic(host.window()));
    std::vector<bool> iconic;
    host.impl().updateState = 2;
    host.impl().updateVersion = L"9.9.1";
    EXPECT_TRUE(host.run(IdVersionItem, {check([&](HWND, FormDialog&) { iconic.push_back(IsIconic(host.window())); }),
                                         key(VK_ESCAPE)})
                    .finished());
    EXPECT_EQ(iconic, std::vector<bool>{false});
}

// The system's own modal loops of the main window, which it learns of by messages only.
struct SystemLoop {
    const char* name;
    WPARAM command;  // the WM_SYSCOMMAND that starts it
    LPARAM key;
    DWORD flag;  // of GUITHREADINFO while it runs
    std::function<void(HWND)> end;
};

DWORD guiFlags() {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetCurrentThreadId(), &info);
    return info.flags;
}

// Runs inside the loop from a thread timer: once the loop runs, the event arrives; a few ticks
// later the loop ends.
struct InsideLoop {
    static inline InsideLoop* active = nullptr;
    DWORD flag = 0;
    std::function<void()> event;
    std::function<void()> end;
    int ticksInside = 0;
    bool sawLoop = false;

    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        InsideLoop* self = active;
        if (!self || !(guiFlags() & self->flag) || self->ticksInside < 0) return;
        self->sawLoop = true;
        if (self->ticksInside++ == 0) {
            self->event();
        } else if (self->ticksInside > 5) {
            self->ticksInside = -1;
            self->end();
        }
    }
};

TEST(EventDialogs, AKeyCreatedWhileTheSystemRunsAModalLoopOfTheWindowOpensItsDialogAfterIt) {
    const SystemLoop loops[] = {
        {"the window menu (Alt+Space)", SC_KEYMENU, ' ', GUI_INMENUMODE, [](HWND) { EndMenu(); }},
        {"moving the window from the keyboard", SC_MOVE, 0, GUI_INMOVESIZE,
         [](HWND window) { PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1); }},
        {"sizing the window by its lower right corner", SC_SIZE | WMSZ_BOTTOMRIGHT, 0, GUI_INMOVESIZE,
         [](HWND window) { PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1); }},
    };
    for (const SystemLoop& loop : loops) {
        SCOPED_TRACE(loop.name);
        DialogHost host;
        std::vector<Seen> seen;
        std::vector<bool> loopEndedAtOpen;
        InsideLoop inside;
        inside.flag = loop.flag;
        inside.event = [&] { host.view().showCreatedKey(createdKey()); };
        inside.end = [&] { loop.end(host.window()); };
        InsideLoop::active = &inside;
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, InsideLoop::tick);
        const ScriptRun run = host.run(
            [&] {
                SendMessageW(host.window(), WM_SYSCOMMAND, loop.command, loop.key);
                pumpUntil([&] { return !seen.empty() && formDialogCount() == 0; }, 3000);
            },
            {check([&](HWND, FormDialog&) { loopEndedAtOpen.push_back(inside.ticksInside < 0); }),
             see(seen, host.window()), key(VK_ESCAPE)});
        KillTimer(nullptr, timer);
        InsideLoop::active = nullptr;
        EXPECT_TRUE(inside.sawLoop);
        EXPECT_TRUE(run.finished());
        EXPECT_EQ(loopEndedAtOpen, std::vector<bool>{true}) << "the dialog waited for the loop to end";
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, L"Key pair created");
        EXPECT_TRUE(IsWindowEnabled(host.window()));
    }
}

TEST(DialogFonts, ADpiChangeOfTheMainWindowLeavesTheOpenDialogsFontsAlone) {
    DialogHost host;
    std::vector<int> heights;
    std::vector<bool> exists;
    const ScriptRun run = host.run(
        IdBlockAddressButton,
        {check([&](HWND, FormDialog&) { host.setDpi(144); }),  // the main window moved to a 150% monitor
         check([&](HWND, FormDialog& s) {
             HFONT font = reinterpret_cast<HFONT>(SendMessageW(s.edits[0], WM_GETFONT, 0, 0));
             LOGFONTW logFont{};
             exists.push_back(GetObjectW(font, sizeof logFont, &logFont) == sizeof logFont);
             heights.push_back(logFont.lfHeight);
         }),
         type(L"203.0.113.9"), key(VK_ESCAPE)});
    host.setDpi(96);
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(exists, std::vector<bool>{true});
    EXPECT_EQ(heights, std::vector<int>{-13});
}

// The Block address button of Activity > Blocked addresses, shown and focused.
HWND focusedOpener(DialogHost& host) {
    host.impl().selectPage(3);
    host.impl().selectActivityTab(2);
    HWND button = host.control(IdBlockAddressButton);
    SetFocus(button);
    return button;
}

TEST(MainWindowFocus, AClosedDialogGivesTheFocusBackToTheButtonThatOpenedIt) {
    DialogHost host;
    HWND button = focusedOpener(host);
    ASSERT_EQ(GetFocus(), button);
    EXPECT_TRUE(host.run(IdBlockAddressButton, {key(VK_ESCAPE)}).finished());
    EXPECT_EQ(GetActiveWindow(), host.window());
    EXPECT_EQ(GetFocus(), button);
}

TEST(MainWindowFocus, AfterAnotherWindowWasActiveTheControlHasTheFocusAgain) {
    DialogHost host;
    HWND button = focusedOpener(host);
    ASSERT_EQ(GetFocus(), button);
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, 400, 300,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    host.pump();
    EXPECT_NE(GetFocus(), button);
    SetForegroundWindow(host.window());
    host.pump();
    EXPECT_EQ(GetActiveWindow(), host.window());
    EXPECT_EQ(GetFocus(), button);
    DestroyWindow(other);
}

}  // namespace
}  // namespace olvarin

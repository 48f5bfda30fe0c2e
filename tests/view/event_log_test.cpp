// The event log with its levels, badge and selection; the clipboard read back after each copy; the
// texts the Copy buttons put there.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/system.h"
#include "support/clipboard.h"
#include "support/view_host.h"
#include "view/formatters.h"

namespace olvarin {
namespace {

using test::clipboardText;
using test::ViewHost;

// Another window of the test holds the clipboard open while it lives.
struct HeldClipboard {
    HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    bool held = OpenClipboard(window) != FALSE;
    ~HeldClipboard() {
        if (held) CloseClipboard();
        DestroyWindow(window);
    }
};

int itemCount(ViewHost& host, int id) { return static_cast<int>(SendMessageW(host.control(id), LVM_GETITEMCOUNT, 0, 0)); }

TEST(EventLog, LevelFromTheWords) {
    struct Case {
        const wchar_t* line;
        int level;
    } cases[] = {
        {L"Error: Access denied.", LogError},
        {L"ERROR in the first word", LogError},
        {L"Warning: sshd.log is missing", LogError},
        {L"wArNiNg in any case", LogError},
        {L"A warning later in the line", LogInfo},
        {L"The self-test FAILED", LogError},
        {L"Ready, but the check failed", LogError},  // the error rules come first
        {L"Cannot open port 22", LogError},
        {L"It says it cannot", LogInfo},  // no blank after it
        {L"The self-test passed.", LogSuccess},
        {L"Ready. Turn the SSH server on or off on Overview.", LogSuccess},
        {L"Account ann created.", LogSuccess},
        {L"Created the account", LogInfo},  // no blank before the word
        {L"Enabling the SSH server\u2026", LogInfo},
        {L"", LogInfo},
        // Only A to Z are lowered: U+0130 is not an I, and U+212A (Kelvin) is not a K.
        {L"FA\u0130LED to start", LogInfo},
        {L"WAR\u212AING", LogInfo},
        {L"\u00c9rror", LogInfo},
    };
    for (const Case& c : cases) EXPECT_EQ(logLevel(c.line), c.level) << testing::PrintToString(c.line);
}

TEST(EventLog, AppendStampsTimeAndLevelAndFillsTheList) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    v.appendEvent(L"Enabling the SSH server\u2026");
    v.appendEvent(L"The self-test passed.");
    ASSERT_EQ(v.events.size(), 2u);
    const std::wstring& time = v.events[0].time;
    ASSERT_EQ(time.size(), 8u);
    for (size_t i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(iswdigit(time[i])) << time;
    EXPECT_EQ(time[2], L':');
    EXPECT_EQ(time[5], L':');
    EXPECT_EQ(v.events[1].level, LogSuccess);
    EXPECT_EQ(itemCount(host, IdEventsList), 2);
    EXPECT_EQ(v.eventAt(0)->text, L"The self-test passed.") << "newest first";
}

TEST(EventLog, ErrorElsewhereSetsTheBadge) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    v.selectPage(3);
    v.appendEvent(L"Error: shown on the Activity page");
    EXPECT_FALSE(v.activityBadge);
    v.selectPage(0);
    v.appendEvent(L"Progress line");
    EXPECT_FALSE(v.activityBadge);
    v.appendEvent(L"Error: seen from the Overview");
    EXPECT_TRUE(v.activityBadge);
    v.clearEvents();
    EXPECT_TRUE(v.activityBadge) << "clearing leaves the badge";
    v.selectPage(3);
    EXPECT_FALSE(v.activityBadge);
}

TEST(EventLog, KeepsTheNewest2000AndTheSelectedEvent) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    v.selectPage(3);
    for (int i = 0; i < 5; ++i) v.appendEvent(L"line " + std::to_wstring(i));
    v.selectRow(IdEventsList, 1);  // "line 3"
    v.appendEvent(L"line 5");
    EXPECT_EQ(v.selectedIndex(IdEventsList), 2);
    EXPECT_EQ(v.eventAt(2)->text, L"line 3") << "the selected event moves down with its row";

    for (int i = 6; i < 2000; ++i) v.appendEvent(L"line " + std::to_wstring(i));
    ASSERT_EQ(v.events.size(), 2000u);
    v.selectRow(IdEventsList, 1999);  // the oldest, "line 0"
    v.appendEvent(L"line 2000");
    EXPECT_EQ(v.events.size(), 2000u);
    EXPECT_EQ(itemCount(host, IdEventsList), 2000);
    EXPECT_EQ(v.events.front().text, L"line 1");
    EXPECT_EQ(v.selectedIndex(IdEventsList), 1999) << "the bottom row stays selected";
    EXPECT_EQ(v.eventAt(1999)->text, L"line 1");
}

TEST(EventLog, ClearEmptiesListAndSelection) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    v.selectPage(3);
    v.appendEvent(L"one");
    v.appendEvent(L"two");
    v.selectRow(IdEventsList, 0);
    v.clearEvents();
    EXPECT_TRUE(v.events.empty());
    EXPECT_EQ(itemCount(host, IdEventsList), 0);
    EXPECT_EQ(v.selectedIndex(IdEventsList), -1);
    EXPECT_EQ(v.statusMessage, L"Events cleared.");
    EXPECT_EQ(v.eventsText(), L"");
}

TEST(Clipboard, CopiesAndReportsTheFirstLine) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    EXPECT_TRUE(v.copyToClipboard(L"ssh ann@203.0.113.7"));
    EXPECT_EQ(clipboardText(), L"ssh ann@203.0.113.7");
    EXPECT_EQ(v.statusMessage, L"Copied: ssh ann@203.0.113.7");

    EXPECT_TRUE(v.copyToClipboard(L"first line\nsecond line"));
    EXPECT_EQ(clipboardText(), L"first line\nsecond line");
    EXPECT_EQ(v.statusMessage, L"Copied: first line \u2026");
    EXPECT_TRUE(v.copyToClipboard(L"one\r\ntwo"));
    EXPECT_EQ(v.statusMessage, L"Copied: one \u2026");
}

TEST(Clipboard, CopyAllPutsEveryLineOldestFirst) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    ASSERT_TRUE(test::putOnClipboard(L"before"));
    v.copyAllEvents();
    EXPECT_EQ(v.statusMessage, L"There are no events to copy.");
    EXPECT_EQ(clipboardText(), L"before");

    for (const wchar_t* line : {L"first", L"Error: second", L"third"}) v.appendEvent(line);
    v.copyAllEvents();
    const std::wstring expected = L"[" + v.events[0].time + L"] first\r\n[" + v.events[1].time + L"] Error: second\r\n[" +
                                  v.events[2].time + L"] third";
    EXPECT_EQ(v.eventsText(), expected);
    EXPECT_EQ(clipboardText(), expected);
    EXPECT_EQ(v.statusMessage, L"Copied 3 events.");

    v.clearEvents();
    v.appendEvent(L"only");
    v.copyAllEvents();
    EXPECT_EQ(v.statusMessage, L"Copied 1 event.");
}

TEST(Clipboard, HeldClipboardCopiesNothing) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    ASSERT_TRUE(test::putOnClipboard(L"before"));
    v.appendEvent(L"a line");
    {
        HeldClipboard holder;
        ASSERT_TRUE(holder.held);
        EXPECT_FALSE(v.copyToClipboard(L"new text"));
        EXPECT_EQ(v.statusMessage, L"The clipboard is busy. Try again.");
        v.copyAllEvents();
        EXPECT_EQ(v.statusMessage, L"The clipboard is busy. Try again.") << "the count is not reported";
    }
    EXPECT_EQ(clipboardText(), L"before");
}

// The real calls, with one of them failing (error 8: not enough memory).
struct FailingClipboard {
    std::wstring failing;
    int frees = 0;
    int closes = 0;
    ClipboardCalls calls;
    explicit FailingClipboard(std::wstring step) : failing(std::move(step)) {
        const ClipboardCalls& real = systemClipboard();
        calls = real;
        calls.alloc = [this, real](UINT flags, SIZE_T bytes) -> HGLOBAL {
            if (failing == L"alloc") return fail<HGLOBAL>();
            return real.alloc(flags, bytes);
        };
        calls.lock = [this, real](HGLOBAL block) -> void* {
            if (failing == L"lock") return fail<void*>();
            return real.lock(block);
        };
        calls.setData = [this, real](UINT format, HANDLE block) -> HANDLE {
            if (failing == L"setData") return fail<HANDLE>();
            return real.setData(format, block);
        };
        calls.free = [this, real](HGLOBAL block) {
            ++frees;
            return real.free(block);
        };
        calls.close = [this, real] {
            ++closes;
            return real.close();
        };
    }
    template <typename T>
    static T fail() {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
};

TEST(Clipboard, AFailedCopySaysNothingWasCopied) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    const std::wstring failed = L"Nothing was copied to the clipboard: " + windowsErrorText(ERROR_NOT_ENOUGH_MEMORY);
    struct Case {
        const wchar_t* step;
        int frees;  // a block the clipboard did not take is freed
    } cases[] = {{L"alloc", 0}, {L"lock", 1}, {L"setData", 1}};
    for (const Case& c : cases) {
        FailingClipboard clipboard(c.step);
        v.setStatus(L"");
        EXPECT_FALSE(v.copyToClipboard(L"lost text", clipboard.calls)) << c.step;
        EXPECT_EQ(v.statusMessage, failed) << c.step;
        EXPECT_EQ(clipboard.frees, c.frees) << c.step;
        EXPECT_EQ(clipboard.closes, 1) << c.step;
        EXPECT_NE(clipboardText(), L"lost text") << c.step;
    }
    FailingClipboard working(L"none");
    EXPECT_TRUE(v.copyToClipboard(L"kept text", working.calls));
    EXPECT_EQ(working.frees, 0) << "the clipboard owns a block it took";
    EXPECT_EQ(clipboardText(), L"kept text");

}

Session session(const wchar_t* user, uint16_t port) {
    Session s;
    s.user = user;
    s.address = L"192.0.2.10";
    s.port = port;
    return s;
}

TEST(SessionDetails, OneLinePerState) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    const int64_t minute = 600'000'000;
    const int64_t now = nowFileTime();

    SessionsSnapshot snapshot;
    Session live = session(L"ann", 50001);
    live.started = now - 5 * minute;
    live.localAddress = L"192.0.2.1";
    live.localPort = 22;
    live.method = L"publickey";
    snapshot.live = {live};
    snapshot.blocked = {BlockedAddress{L"192.0.2.99", 0, true}};
    v.setSessions(snapshot);

    const std::wstring dash = L"\u2014";
    struct Case {
        Session s;
        std::wstring expected;
    };
    std::vector<Case> cases;
    Session refusedUser = session(L"root", 40000);
    refusedUser.result = SessionStatus::failed;
    refusedUser.invalidUser = true;
    refusedUser.failures = 3;
    cases.push_back({refusedUser, L"root from 192.0.2.10:40000, started " + dash + L", refused (no such user)"});
    Session refused = session(L"bob", 40001);
    refused.result = SessionStatus::failed;
    refused.failures = 3;
    refused.method = L"password";
    cases.push_back({refused, L"bob from 192.0.2.10:40001, started " + dash + L", refused (3 attempts), Password"});
    refused.failures = 1;
    refused.method = L"";
    cases.push_back({refused, L"bob from 192.0.2.10:40001, started " + dash + L", refused (1 attempt)"});
    refused.failures = 0;
    cases.push_back({refused, L"bob from 192.0.2.10:40001, started " + dash + L", refused"});
    cases.push_back({live, L"ann from 192.0.2.10:50001, started " + formatTimestamp(live.started) +
                               L", connected for 5 min, Public key"});
    Session historyOfLive = live;  // a history row finds its live connection by address and port
    historyOfLive.localAddress.clear();
    historyOfLive.result = SessionStatus::ended;
    historyOfLive.ended = now;
    cases.push_back({historyOfLive, L"ann from 192.0.2.10:50001, started " + formatTimestamp(live.started) +
                                        L", connected for 5 min, Public key"});
    Session ended = session(L"", 50002);
    ended.result = SessionStatus::ended;
    cases.push_back({ended, L"unknown user from 192.0.2.10:50002, started " + dash + L", ended"});
    ended.started = now - 90 * minute;
    ended.ended = now - 10 * minute;
    ended.method = L"keyboard-interactive";
    cases.push_back({ended, L"unknown user from 192.0.2.10:50002, started " + formatTimestamp(ended.started) +
                                L", ended after 1 h 20 min, Keyboard"});
    Session blocked = session(L"eve", 1);
    blocked.address = L"::ffff:192.0.2.99";
    blocked.result = SessionStatus::failed;
    cases.push_back({blocked, L"eve from ::ffff:192.0.2.99:1, started " + dash + L", refused, blocked"});

    for (const Case& c : cases) EXPECT_EQ(v.sessionDetailsText(c.s), c.expected);
}

TEST(AuthorizedKeyLine, AsTheFileHoldsIt) {
    struct Case {
        const wchar_t *options, *comment, *expected;
    } cases[] = {
        {L"", L"", L"ssh-ed25519 AAAAC3Nz"},
        {L"", L"ann@laptop", L"ssh-ed25519 AAAAC3Nz ann@laptop"},
        {L"no-pty,from=\"192.0.2.*\"", L"", L"no-pty,from=\"192.0.2.*\" ssh-ed25519 AAAAC3Nz"},
        {L"no-pty", L"a comment with blanks", L"no-pty ssh-ed25519 AAAAC3Nz a comment with blanks"},
    };
    for (const Case& c : cases) {
        KeyEntry key;
        key.type = L"ssh-ed25519";
        key.blob = L"AAAAC3Nz";
        key.options = c.options;
        key.comment = c.comment;
        EXPECT_EQ(authorizedKeyLine(key), c.expected);
    }
}

}  // namespace
}  // namespace olvarin

// The update texts, button states and icons for every state, the update action and the link guard,
// with a recording request sink and a recording shell in place of the browser.
#include "view/update_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "support/update_status.h"
#include "toolkit/icons.h"

namespace olvarin {
namespace {

using test::ActionRecorder;

const std::wstring kSetup = std::wstring(updateBaseUrl) + L"Olvarin-1.2.0-setup.exe";

// Each row runs updateButtonState with the same idle label and checks the label, enabled and
// primary flags, naming the row in every failure message. States are passed as raw ints. Going by
// the case names, 0 is idle, 1 is checking, 2 is an offer, 3 is downloading and 4 is installing.
// The next two arguments read as installed and elevated, and a fifth as failed. Any state outside
// 0 to 4 renders like idle.
TEST(UpdateButtonState, EveryStateAndInstallContext) {
    // An offer with installed left at its default is a portable copy. Giving it a setup address is
    // what lets "Download setup" be enabled; without one the same row is disabled.
    UpdateStatus withSetup = test::updateStatusOf(2, L"1.2.0");
    withSetup.info.setupUrl = kSetup;
    // The copy differs only by the failed flag. This shows that a failure never hides a portable
    // offer or disables it.
    UpdateStatus failedWithSetup = withSetup;
    failedWithSetup.info.failed = true;
    // From the table: only offers are primary. Busy states are disabled and not primary. An
    // installed offer is enabled only when elevated. A portable offer is enabled only with a setup
    // address.
    const struct {
        const char* name;
        UpdateStatus status;
        const wchar_t* label;
        bool enabled;
        bool primary;
    } cases[] = {
        {"idle", test::updateStatusOf(0), L"Check now", true, false},
        {"idle after a failure", test::updateStatusOf(0, L"", false, false, true), L"Try again", true, false},
        {"checking", test::updateStatusOf(1), L"Checking\u2026", false, false},
        {"newer, installed and elevated", test::updateStatusOf(2, L"1.2.0", true, true), L"Update now", true, true},
        {"newer, installed, not elevated", test::updateStatusOf(2, L"1.2.0", true, false), L"Update now", false, true},
        {"newer, portable, setup known", withSetup, L"Download setup", true, true},
        {"newer, portable, no setup", test::updateStatusOf(2, L"1.2.0"), L"Download setup", false, true},
        {"failed install still offers it", test::updateStatusOf(2, L"1.2.0", true, true, true), L"Update now", true, true},
        {"failed, portable", failedWithSetup, L"Download setup", true, true},
        {"downloading", test::updateStatusOf(3, L"1.2.0", true, true), L"Downloading\u2026", false, false},
        {"installing", test::updateStatusOf(4, L"1.2.0", true, true), L"Installing\u2026", false, false},
        {"unknown state", test::updateStatusOf(9), L"Check now", true, false},
        {"unknown state after a failure", test::updateStatusOf(-1, L"", false, false, true), L"Try again", true, false},
    };
    for (const auto& c : cases) {
        const UpdateButtonState b = updateButtonState(c.status, L"Check now");
        EXPECT_EQ(b.label, c.label) << c.name;
        EXPECT_EQ(b.enabled, c.enabled) << c.name;
        EXPECT_EQ(b.primary, c.primary) << c.name;
    }
    // The idle label comes from the caller, so a different text shows through unchanged when there
    // is no failure. After a failure the label is "Try again" whatever the caller passes.
    EXPECT_EQ(updateButtonState(test::updateStatusOf(0), L"Check for updates").label, L"Check for updates");
}

// The icon depends only on the state. Checking gets the clock. States 2 to 4 get the download
// icon. Idle, 5 and any negative or unknown state get refresh. The three icon constants are also
// pinned to their numeric ids, so renumbering the icon table fails here.
TEST(UpdateIcon, ClockWhileCheckingDownloadForAnOfferRefreshOtherwise) {
    // Indexed by state, so expected[3] is the icon for downloading.
    const int expected[] = {IconRefresh, IconClock, IconDownload, IconDownload, IconDownload, IconRefresh};
    for (int state = 0; state <= 5; ++state) EXPECT_EQ(updateIcon(test::updateStatusOf(state)), expected[state]) << state;
    EXPECT_EQ(updateIcon(test::updateStatusOf(-1)), IconRefresh);
    EXPECT_EQ(IconClock, 29);
    EXPECT_EQ(IconDownload, 58);
    EXPECT_EQ(IconRefresh, 4);
}

TEST(UpdateStatusLine, EveryCaseInBothThemes) {
    // Idle with a stamp, a message and the upToDate flag shows the message with the check icon.
    UpdateStatus upToDate = test::updateStatusOf(0);
    upToDate.info.lastChecked = L"2026-12-13 09:05";
    upToDate.info.message = L"You have the latest version (1.1.32).";
    upToDate.info.upToDate = true;
    // Same stamp, but with the flag cleared and another message: the message is still shown, with
    // the info icon instead of the check.
    UpdateStatus checkedNotUpToDate = upToDate;
    checkedNotUpToDate.info.upToDate = false;
    checkedNotUpToDate.info.message = L"No release is published on the update server yet.";
    UpdateStatus downloading = test::updateStatusOf(3, L"1.2.0", true, true);
    downloading.percent = 42;

    using Colour = COLORREF Palette::*;
    // Colour is a pointer to a COLORREF member of Palette. One table can then be checked against
    // both the light and dark palettes built in the loop.
    const struct {
        const char* name;
        UpdateStatus status;
        std::wstring text;
        Colour colour;
        int icon;
    } cases[] = {
        {"checking", test::updateStatusOf(1), L"Checking olvarin.example for a newer version\u2026", &Palette::secondaryText,
         IconClock},
        {"offer failed", test::updateStatusOf(2, L"1.2.0", true, true, true), L"Update failed: the download was cut off.",
         &Palette::error, IconAlertCircle},
        {"offer, elevated", test::updateStatusOf(2, L"1.2.0", true, true), L"Version 1.2.0 is available (you have 1.1.32).",
         &Palette::accent, IconDownload},
        {"offer, not elevated", test::updateStatusOf(2, L"1.2.0", true, false),
         L"Version 1.2.0 is available. Run Olvarin as administrator to install it.", &Palette::accent, IconDownload},
        {"offer, portable", test::updateStatusOf(2, L"1.2.0", false, true),
         L"Version 1.2.0 is available. Install Olvarin with its setup to get updates.", &Palette::accent,
         IconDownload},
        {"offer without a version", test::updateStatusOf(2, L"", true, true), L"Version  is available (you have 1.1.32).", &Palette::accent,
         IconDownload},
        {"downloading", downloading, L"Downloading version 1.2.0\u2026  42%", &Palette::accent, IconDownload},
        {"installing", test::updateStatusOf(4, L"1.2.0"), L"Installing version 1.2.0. Olvarin closes and starts again by itself.",
         &Palette::accent, IconDownload},
        {"idle, failed check", test::updateStatusOf(0, L"", false, false, true), L"Update failed: the download was cut off.",
         &Palette::error, IconAlertCircle},
        {"idle, up to date", upToDate, L"You have the latest version (1.1.32).", &Palette::text, IconCheckCircle},
        {"idle, checked, not up to date", checkedNotUpToDate, L"No release is published on the update server yet.",
         &Palette::text, IconInfo},
        {"never checked", test::updateStatusOf(0), L"Updates have not been checked yet", &Palette::text, IconInfo},
        {"unknown state, never checked", test::updateStatusOf(7), L"Updates have not been checked yet", &Palette::text, IconInfo},
    };
    // Text and icon must be the same in both themes; only the colour is resolved per palette.
    for (bool dark : {false, true}) {
        const Palette palette = makePalette(dark);
        for (const auto& c : cases) {
            // From the rows: a failure wins over an offer and shows the error colour with the
            // alert icon, even though the button still offers the install. The version is inserted
            // as it stands, so an empty one leaves two spaces. Idle without a stamp, and any
            // unknown state, read as never checked.
            const UpdateStatusLine line = updateStatusLine(c.status, palette);
            EXPECT_EQ(line.text, c.text) << c.name;
            // palette.*c.colour reads the member the row names from the palette of this pass, so
            // light and dark values are both compared.
            EXPECT_EQ(line.colour, palette.*c.colour) << c.name << (dark ? " dark" : " light");
            EXPECT_EQ(line.icon, c.icon) << c.name;
        }
    }
}

// The percent is printed as it stands after two spaces, from 0 up to 100, with no clamping or
// rounding visible at either end.
TEST(UpdateStatusLine, DownloadPercentAtItsEnds) {
    const Palette palette = makePalette(false);
    UpdateStatus s = test::updateStatusOf(3, L"2.0.0");
    s.percent = 0;
    EXPECT_EQ(updateStatusLine(s, palette).text, L"Downloading version 2.0.0\u2026  0%");
    s.percent = 100;
    EXPECT_EQ(updateStatusLine(s, palette).text, L"Downloading version 2.0.0\u2026  100%");
}

// With an explicit today, "today at" is used only when the stamp is today's date followed by a
// space and a non-empty time. Any other stamp is repeated whole after "Last checked", including a
// bare date or a date with a trailing space. An empty stamp gives "Not checked yet".
TEST(LastCheckedText, TodayOtherDaysAndNever) {
    const struct {
        const wchar_t* stamp;
        const wchar_t* today;
        const wchar_t* text;
    } cases[] = {
        {L"", L"2026-12-13", L"Not checked yet"},
        {L"2026-12-13 09:05", L"2026-12-13", L"Last checked today at 09:05"},
        {L"2026-12-12 23:59", L"2026-12-13", L"Last checked 2026-12-12 23:59"},
        {L"2026-12-13 09:05", L"2026-12-14", L"Last checked 2026-12-13 09:05"},
        {L"2026-12-13", L"2026-12-13", L"Last checked 2026-12-13"},  // no time part: not "today at"
        {L"2026-12-13 ", L"2026-12-13", L"Last checked 2026-12-13 "},
    };
    for (const auto& c : cases) {
        UpdateInfo info;
        info.lastChecked = c.stamp;
        EXPECT_EQ(lastCheckedText(info, c.today), c.text) << c.stamp;
    }
}

// The overload without a date compares against the local date from GetLocalTime. A stamp built
// from the current local date in the same zero-padded form must read as today, while an old stamp
// must not.
TEST(LastCheckedText, UsesTheLocalDateOfToday) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%04u-%02u-%02u 07:30", unsigned{now.wYear}, unsigned{now.wMonth}, unsigned{now.wDay});
    UpdateInfo info;
    info.lastChecked = stamp;
    EXPECT_EQ(lastCheckedText(info), L"Last checked today at 07:30");
    info.lastChecked = L"1999-01-02 07:30";
    EXPECT_EQ(lastCheckedText(info), L"Last checked 1999-01-02 07:30");
}

// The owner handle is only compared: the opener must receive exactly this value for every link it
// opens.
const HWND kOwner = reinterpret_cast<HWND>(0x1234);

// Idle sends one CheckForUpdates request whether or not the last check failed. Every other request
// field stays empty or false, and no link is opened.
TEST(ActivateUpdateAction, IdleSendsACheck) {
    for (bool failed : {false, true}) {
        ActionRecorder r;
        activateUpdateAction(test::updateStatusOf(0, L"", false, false, failed), r.sink(), kOwner, r.opener());
        ASSERT_EQ(r.requests.size(), 1u);
        EXPECT_EQ(r.requests[0].kind, RequestKind::CheckForUpdates);
        EXPECT_FALSE(r.requests[0].flag);
        EXPECT_EQ(r.requests[0].name, L"");
        EXPECT_TRUE(r.requests[0].label.empty() && r.requests[0].password.empty() && r.requests[0].path.empty());
        EXPECT_TRUE(r.opened.empty());
    }
}

// An installed, elevated offer sends InstallUpdate carrying the offered version in name. Without
// elevation nothing is sent or opened, matching the disabled button.
TEST(ActivateUpdateAction, AnOfferInstallsInPlaceOnlyWhenElevated) {
    ActionRecorder r;
    activateUpdateAction(test::updateStatusOf(2, L"1.2.0", true, true), r.sink(), kOwner, r.opener());
    ASSERT_EQ(r.requests.size(), 1u);
    EXPECT_EQ(r.requests[0].kind, RequestKind::InstallUpdate);
    EXPECT_EQ(r.requests[0].name, L"1.2.0");
    EXPECT_FALSE(r.requests[0].flag);

    ActionRecorder notElevated;
    activateUpdateAction(test::updateStatusOf(2, L"1.2.0", true, false), notElevated.sink(), kOwner, notElevated.opener());
    EXPECT_TRUE(notElevated.requests.empty());
    EXPECT_TRUE(notElevated.opened.empty());
}

// A portable offer opens its setup address with the owner and sends no request. An empty address,
// or one on another host, is refused by the link guard. In that case nothing opens and nothing is
// sent in its place.
TEST(ActivateUpdateAction, APortableCopyOpensTheSetupPageAndSendsNothing) {
    UpdateStatus s = test::updateStatusOf(2, L"1.2.0");
    s.info.setupUrl = kSetup;
    ActionRecorder r;
    activateUpdateAction(s, r.sink(), kOwner, r.opener());
    EXPECT_TRUE(r.requests.empty());
    ASSERT_EQ(r.opened.size(), 1u);
    EXPECT_EQ(r.opened[0].first, kOwner);
    EXPECT_EQ(r.opened[0].second, kSetup);

    for (const wchar_t* url : {L"", L"https://elsewhere.example/downloads/olvarin/setup.exe"}) {
        s.info.setupUrl = url;
        ActionRecorder refused;
        activateUpdateAction(s, refused.sink(), kOwner, refused.opener());
        EXPECT_TRUE(refused.requests.empty());
        EXPECT_TRUE(refused.opened.empty()) << url;
    }
}

// Checking, downloading, installing, state 5 and -1 do nothing, even with install, elevation and a
// setup address all present.
TEST(ActivateUpdateAction, BusyStatesDoNothing) {
    for (int state : {1, 3, 4, 5, -1}) {
        UpdateStatus s = test::updateStatusOf(state, L"1.2.0", true, true);
        s.info.setupUrl = kSetup;
        ActionRecorder r;
        activateUpdateAction(s, r.sink(), kOwner, r.opener());
        EXPECT_TRUE(r.requests.empty()) << state;
        EXPECT_TRUE(r.opened.empty()) << state;
    }
}

// Default-constructed sink and opener with no expectations. The test passes only if
// activateUpdateAction reaches neither of them in a way that fails, both for the check it would
// send and for the install.
TEST(ActivateUpdateAction, AnEmptySinkIsNotCalled) {
    activateUpdateAction(test::updateStatusOf(0), RequestSink(), kOwner, LinkOpener());
    activateUpdateAction(test::updateStatusOf(2, L"1.2.0", true, true), RequestSink(), kOwner, LinkOpener());
}

// Accepted links are the maker site and the contact mail link exactly, plus any single file name
// directly under updateBaseUrl, down to one letter. Each must pass isTrustedLink and reach the
// opener unchanged with the owner.
TEST(TrustedLinks, TheSiteTheMailLinkAndFilesOfTheUpdateFolder) {
    const std::wstring base = updateBaseUrl;
    for (const std::wstring& url : {std::wstring(makerSiteUrl), std::wstring(contactMailLink), base + L"setup.exe",
                                    base + L"Olvarin-1.2.0_x64.exe", base + L"a"}) {
        // Each wchar_t is narrowed to a char, which keeps the message readable for these ASCII
        // addresses.
        EXPECT_TRUE(isTrustedLink(url)) << std::string(url.begin(), url.end());
        ActionRecorder r;
        openTrustedLink(kOwner, url, r.opener());
        ASSERT_EQ(r.opened.size(), 1u);
        EXPECT_EQ(r.opened[0].second, url);
        EXPECT_EQ(r.opened[0].first, kOwner);
    }
}

// Refused links cover several groups. The site and mail link must match exactly: a trailing slash,
// path, case or query differs. Also refused are user info and text continuing past the folder, the
// bare folder, dot segments and subfolders. So are backslashes, control characters, an embedded
// NUL, queries and fragments. The rest are percent escapes, spaces, non-ASCII letters, a scheme
// inside the name, file paths and script links.
TEST(TrustedLinks, EverythingElseIsRefused) {
    const std::wstring base = updateBaseUrl;
    // Dropping the trailing "/" checks that a plain prefix match without the folder boundary is
    // not enough.
    const std::wstring baseWithoutSlash = base.substr(0, base.size() - 1);
    const std::wstring refused[] = {
        L"",
        L"https://olvarin.example/",                      // the site, but not exactly
        std::wstring(makerSiteUrl) + L"/other",
        L"HTTPS://OLVARIN.EXAMPLE",                       // comparisons are case-sensitive
        std::wstring(contactMailLink) + L"?subject=x",
        L"mailto:someone@elsewhere.example",
        L"https://elsewhere.example/downloads/olvarin/setup.exe",  // another host
        L"https://olvarin.example@elsewhere.example/downloads/olvarin/setup.exe",  // user info
        L"https://host@other/",
        baseWithoutSlash + L".elsewhere.example/setup.exe",  // the base without its "/" and more host text
        baseWithoutSlash + L"x/setup.exe",
        base,                                             // no file name
        base + L"..",
        base + L"../../evil.exe",
        base + L"a..b.exe",
        base + L"sub/setup.exe",
        base + L"..\\evil.exe",
        base + L"setup\\evil.exe",
        base + L"setup.exe\r\n",
        base + L"set\tup.exe",
        base + std::wstring(1, L'\0') + L"x",
        base + L"setup.exe?x=1",
        base + L"setup.exe#top",
        base + L"%2e%2e/evil.exe",
        base + L"se tup.exe",
        base + L"setup\u00E9.exe",
        base + L"file:evil.exe",
        L"file:///C:/Windows/System32/calc.exe",
        L"C:\\Windows\\System32\\calc.exe",
        L"javascript:alert(1)",
    };
    // Each string must fail the predicate, and openTrustedLink must then never reach the opener.
    for (const std::wstring& url : refused) {
        EXPECT_FALSE(isTrustedLink(url)) << std::string(url.begin(), url.end());
        ActionRecorder r;
        openTrustedLink(kOwner, url, r.opener());
        EXPECT_TRUE(r.opened.empty()) << std::string(url.begin(), url.end());
    }
}

// The file-name rule relies on the update folder using https and ending in its download folder.
// The mail link must be "mailto:" plus the contact address. The domain and the address are at most
// 63 characters. The wide and narrow version strings and the user agent must agree.
TEST(TrustedLinks, TheConfiguredAddressesHaveTheirPromisedForm) {
    const std::wstring base = updateBaseUrl;
    EXPECT_TRUE(base.starts_with(L"https://"));
    EXPECT_TRUE(base.ends_with(L"/downloads/olvarin/"));
    EXPECT_EQ(std::wstring(contactMailLink), L"mailto:" + std::wstring(contactAddress));
    EXPECT_LE(std::wstring(makerDomain).size(), 63u);
    EXPECT_LE(std::wstring(contactAddress).size(), 63u);
    EXPECT_EQ(std::wstring(runningVersion), L"1.1.32");
    EXPECT_EQ(std::string(programVersion), "1.1.32");
    EXPECT_EQ(std::wstring(userAgent), L"Olvarin/1.1.32");
}

}  // namespace
}  // namespace olvarin

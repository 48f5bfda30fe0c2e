// The About panel as a real child window of a host window of the test's own: its texts, layout at
// 96 and 144 dpi, its painting read back in both themes (the run repeats with GDI only), and what its
// button and links send, with a recording request sink and a recording shell.
#include "view/about_panel.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "support/text_table.h"
#include "support/update_status.h"
#include "support/view_host.h"
#include "toolkit/canvas.h"
#include "toolkit/icons.h"
#include "view/view_impl.h"

namespace olvarin {
namespace {

using paint_test::Canvas;
using paint_test::closeTo;
using paint_test::hex;

const std::wstring kSetup = std::wstring(updateBaseUrl) + L"Olvarin-1.2.0-setup.exe";

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The main window's answer to WM_QUERYUISTATE: whether focus cues are hidden.
LRESULT uiState = 0;

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_QUERYUISTATE) return uiState;
    return DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window standing in for the main window. Shown only where the keyboard focus matters:
// under Wine a shown window takes two seconds to go away.
class Host {
public:
    Host(int width, int height, bool shown = false) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = hostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"OlvarinAboutTestHost";
        RegisterClassExW(&wc);
        RECT frame{0, 0, width, height};
        AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
        window = CreateWindowExW(0, wc.lpszClassName, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                 frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (shown) {
            ShowWindow(window, SW_SHOW);
            SetForegroundWindow(window);
        }
        pump();
    }
    ~Host() {
        if (IsWindow(window)) DestroyWindow(window);
        pump();
    }
    HWND window = nullptr;
};

UpdateStatus status(int state, const std::wstring& version = L"", bool canInstall = false, bool elevated = false,
                    bool failed = false) {
    return test::updateStatusOf(state, version, canInstall, elevated, failed);
}

UpdateStatus downloading(int percent) {
    UpdateStatus s = status(3, L"1.2.0", true, true);
    s.percent = percent;
    return s;
}

// One panel in its host, placed over the host's client area.
struct PanelRun {
    test::ActionRecorder recorder;
    Host host;
    std::unique_ptr<AboutPanel> about;
    int dpi;

    PanelRun(int dpi, bool dark, const UpdateStatus& s, SIZE size = {800, 600}, bool placeIt = true,
             bool shown = false)
        : host(size.cx, size.cy, shown), dpi(dpi) {
        painter().setDpi(dpi);
        about = std::make_unique<AboutPanel>(host.window, IdAboutPanel, recorder.sink(), recorder.opener());
        about->update(makePalette(dark), dpi, s);
        if (placeIt) about->place({0, 0, size.cx, size.cy}, true);
        pump();
    }
    ~PanelRun() {
        about.reset();
        painter().setDpi(96);
    }

    HWND panel() const { return GetDlgItem(host.window, IdAboutPanel); }
    HWND child(int id) const { return GetDlgItem(panel(), id); }
    AboutPanel::Impl& impl() const {
        return *reinterpret_cast<AboutPanel::Impl*>(GetWindowLongPtrW(panel(), GWLP_USERDATA));
    }
    RECT childRect(int id) const {
        RECT r{};
        GetWindowRect(child(id), &r);
        MapWindowPoints(HWND_DESKTOP, panel(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    std::wstring text(int id) const {
        wchar_t buffer[256] = {};
        GetWindowTextW(child(id), buffer, 256);
        return buffer;
    }
    void click(int id) {
        SendMessageW(child(id), BM_CLICK, 0, 0);
        pump();
    }
    // A BN_CLICKED as the panel receives it, also for a disabled button.
    void command(int id, int code = BN_CLICKED) {
        SendMessageW(panel(), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(child(id)));
    }
    // The panel's own painting (children excluded) read back from a memory bitmap.
    void printInto(Canvas& canvas) {
        SendMessageW(panel(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
        GdiFlush();
    }
    // One owner-drawn button drawn into a canvas of its size.
    void drawButtonInto(Canvas& canvas, int id, UINT state) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(id);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = state;
        item.hwndItem = child(id);
        item.hDC = canvas.dc();
        item.rcItem = {0, 0, canvas.width(), canvas.height()};
        EXPECT_EQ(SendMessageW(panel(), WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item)), 1);
        GdiFlush();
    }
    SIZE childSize(int id) const {
        RECT r{};
        GetClientRect(child(id), &r);
        return {r.right, r.bottom};
    }
};

std::string text(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}
#define EXPECT_RECT(actual, l, t, r, b) EXPECT_EQ(text(actual), text(RECT{l, t, r, b})) << #actual

// Pixels clearly redder than grey: the error colour in both themes, not grey text.
int reddish(const Canvas& canvas, RECT area) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF c = canvas.pixel(x, y);
            n += GetRValue(c) - GetGValue(c) > 30;
        }
    return n;
}

// Pixels within tolerance of a colour in an area.
int countClose(const Canvas& canvas, COLORREF colour, RECT area, int tolerance) {
    int n = 0;
    for (int y = std::max(0, static_cast<int>(area.top)); y < std::min(canvas.height(), static_cast<int>(area.bottom)); ++y)
        for (int x = std::max(0, static_cast<int>(area.left)); x < std::min(canvas.width(), static_cast<int>(area.right)); ++x)
            if (closeTo(canvas.pixel(x, y), colour, tolerance)) ++n;
    return n;
}

// ---- Texts ----

TEST(FormatBuildDate, DayMonthNameYearOrTheTextUnchanged) {
    const test::TextCase cases[] = {
        {L"2026-12-13", L"13 Dec 2026"},
        {L"2026-01-05", L"5 Jan 2026"},
        {L"1999-07-31", L"31 Jul 1999"},
        {L"2026- 3-+7", L"7 Mar 2026"},  // leading blanks and signs are read as numbers are
        {L"2026-13-01", L"2026-13-01"},
        {L"2026-00-10", L"2026-00-10"},
        {L"2026-12-32", L"2026-12-32"},
        {L"2026-12-00", L"2026-12-00"},
        {L"2026-1-13", L"2026-1-13"},  // nine characters
        {L"2026-12-133", L"2026-12-133"},
        {L"", L""},
        {L"abcdefghij", L"abcdefghij"},
    };
    test::expectEachText(cases, formatBuildDate);
}

TEST(AsciiToWide, OneCodeUnitPerByte) {
    EXPECT_EQ(asciiToWide("2026-12-13"), L"2026-12-13");
    EXPECT_EQ(asciiToWide(""), L"");
    EXPECT_EQ(asciiToWide(programBuildDate), L"2026-12-13");
}

TEST(RightsLine, YearAndMakerName) {
    EXPECT_EQ(rightsLine(L"2026"), L"\u00A9 2026 Olvarin");
    EXPECT_EQ(rightsLine(L""), L"\u00A9 Olvarin");
}

TEST(ReflowLicence, OneParagraphPerBlockAndNoBreakAtEitherEnd) {
    const struct {
        const char* name;
        const wchar_t* licence;
        const wchar_t* text;
    } cases[] = {
        {"hard-wrapped block", L"one\r\ntwo\r\nthree", L"one two three"},
        {"two blocks", L"a\r\nb\r\n\r\nc\r\nd", L"a b\r\n\r\nc d"},
        {"several blank lines are one break", L"a\r\n\r\n\r\n\r\nb", L"a\r\n\r\nb"},
        {"lines of blanks and tabs are blank", L"a\r\n \t \r\n\t\r\nb", L"a\r\n\r\nb"},
        {"a final line break adds nothing", L"a\r\nb\r\n", L"a b"},
        {"final blank lines add nothing", L"a\r\n\r\n\r\n  \r\n", L"a"},
        {"leading blank lines add nothing", L"\r\n\r\n  \r\na", L"a"},
        {"LF alone ends lines too", L"a\nb\n\nc\n", L"a b\r\n\r\nc"},
        {"lines are not trimmed", L"  a  \r\nb ", L"  a   b "},
        {"a CR inside a line is dropped", L"a\rb", L"ab"},
        {"empty", L"", L""},
        {"only blank lines", L"\r\n \r\n\t\r\n", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(reflowLicence(c.licence), c.text) << c.name;
}

const std::wstring kHeader =
    L"Olvarin 1.1.32\r\n"
    L"\u00A9 2026 Olvarin\r\n"
    L"\r\n"
    L"THIRD-PARTY COMPONENTS\r\n"
    L"\r\n"
    L"Feather icons (https://feathericons.com), MIT License:\r\n"
    L"\r\n";

TEST(BuildLicenceText, HeaderThenTheReflowedLicence) {
    EXPECT_EQ(buildLicenceText(L"1.1.32", L"2026", std::string("Line one\r\nline two\r\n\r\nNext \xC3\x84.\r\n")),
              kHeader + L"Line one line two\r\n\r\nNext \u00C4.");
    EXPECT_EQ(buildLicenceText(L"1.1.32", L"2026", std::string()), kHeader);
    EXPECT_EQ(buildLicenceText(L"1.1.32", L"2026", std::nullopt),
              kHeader + L"(The licence text is embedded in Olvarin.exe.)");
    EXPECT_TRUE(buildLicenceText(L"2.0.0", L"", std::nullopt).starts_with(L"Olvarin 2.0.0\r\n\u00A9 Olvarin\r\n\r\n"));
}

TEST(BuildLicenceText, TheProgramsOwnResource) {
    const std::wstring text = buildLicenceText(L"1.1.32", L"2026");
    ASSERT_TRUE(text.starts_with(kHeader));
    const std::wstring licence = text.substr(kHeader.size());
    EXPECT_TRUE(licence.starts_with(L"The MIT License (MIT)\r\n\r\nCopyright (c) 2013-2023 Cole Bemis\r\n\r\n"))
        << std::string(licence.begin(), licence.begin() + 60);
    EXPECT_NE(licence.find(L"to any person obtaining a copy of this software and associated documentation files"),
              std::wstring::npos);
    EXPECT_TRUE(licence.ends_with(L"OTHER DEALINGS IN THE SOFTWARE."));
    EXPECT_EQ(licence.find(L"\r\n\r\n\r\n"), std::wstring::npos);
    // Five paragraphs: title, copyright, grant, condition, warranty.
    size_t breaks = 0;
    for (size_t at = licence.find(L"\r\n\r\n"); at != std::wstring::npos; at = licence.find(L"\r\n\r\n", at + 4))
        ++breaks;
    EXPECT_EQ(breaks, 4u);
}

// ---- The window ----

TEST(AboutPanelWindow, UpdateCreatesAHiddenChildWithItsControls) {
    PanelRun run(96, false, status(0), {800, 600}, false);
    HWND panel = run.panel();
    ASSERT_NE(panel, nullptr);
    wchar_t name[64] = {};
    GetClassNameW(panel, name, 64);
    EXPECT_EQ(std::wstring(name), L"Olvarin.AboutPanel");
    GetWindowTextW(panel, name, 64);
    EXPECT_EQ(std::wstring(name), L"About");
    EXPECT_FALSE(IsWindowVisible(panel));
    EXPECT_TRUE(GetWindowLongW(panel, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    EXPECT_TRUE(GetWindowLongW(panel, GWL_STYLE) & WS_CLIPCHILDREN);
    EXPECT_EQ(run.impl().panel, panel);
    EXPECT_EQ(run.impl().parent, run.host.window);

    const struct {
        int id;
        const wchar_t* className;
        std::wstring caption;
    } controls[] = {
        {300, L"Button", L"Check for updates"},
        {301, L"Button", makerDomain},
        {302, L"Button", contactAddress},
        {303, L"Edit", L""},  // filled by the first layout
    };
    for (const auto& c : controls) {
        HWND control = run.child(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        GetClassNameW(control, name, 64);
        EXPECT_EQ(lstrcmpiW(name, c.className), 0) << c.id;
        const int length = GetWindowTextLengthW(control);
        std::wstring caption(static_cast<size_t>(length) + 1, L'\0');
        GetWindowTextW(control, caption.data(), length + 1);
        caption.resize(static_cast<size_t>(length));
        EXPECT_EQ(caption, c.caption) << c.id;
        EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) << c.id;
        EXPECT_EQ(run.impl().child(c.id), control);
    }
    for (int id : {300, 301, 302}) EXPECT_EQ(GetWindowLongW(run.child(id), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    const LONG editStyle = GetWindowLongW(run.child(303), GWL_STYLE);
    EXPECT_TRUE((editStyle & ES_READONLY) && (editStyle & ES_MULTILINE) && (editStyle & WS_VSCROLL));
    EXPECT_FALSE(editStyle & WS_HSCROLL);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(run.child(303), WM_GETFONT, 0, 0)), painter().font(MonoSmall));
    EXPECT_EQ(run.impl().child(999), nullptr);

    // A second update only stores; it makes no second window.
    run.about->update(makePalette(true), 96, status(1));
    int panels = 0;
    for (HWND w = GetWindow(run.host.window, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) ++panels;
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(run.impl().panel, panel);
    EXPECT_TRUE(run.impl().palette.dark);
    EXPECT_EQ(run.text(300), L"Check for updates") << "update does not refresh the button";

    // Placed, the text box holds the program's notice and the licence.
    run.about->place({0, 0, 800, 600}, true);
    const int length = GetWindowTextLengthW(run.child(303));
    std::wstring licence(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(run.child(303), licence.data(), length + 1);
    licence.resize(static_cast<size_t>(length));
    EXPECT_EQ(licence, buildLicenceText(L"1.1.32", L"2026"));
}

TEST(AboutPanelWindow, PlaceShowsAtTheRectangleOrHidesOffScreen) {
    PanelRun run(96, false, status(0), {800, 600}, false);
    run.about->place({10, 20, 610, 520}, true);
    pump();
    EXPECT_TRUE(GetWindowLongW(run.panel(), GWL_STYLE) & WS_VISIBLE);
    RECT r{};
    GetWindowRect(run.panel(), &r);
    MapWindowPoints(HWND_DESKTOP, run.host.window, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_RECT(r, 10, 20, 610, 520);
    for (int id : {300, 301, 302, 303}) EXPECT_TRUE(GetWindowLongW(run.child(id), GWL_STYLE) & WS_VISIBLE) << id;

    run.about->place({10, 20, 610, 520}, false);
    pump();
    EXPECT_FALSE(GetWindowLongW(run.panel(), GWL_STYLE) & WS_VISIBLE);
    GetWindowRect(run.panel(), &r);
    MapWindowPoints(HWND_DESKTOP, run.host.window, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, -32000);
    EXPECT_EQ(r.top, -32000);
    EXPECT_EQ(r.right - r.left, 600) << "the size is kept";
}

struct LayoutCase {
    int dpi;
    SIZE size;
    RECT header, tile, info, rows[3], licenceCard, licenceText, edit;
    int buttonTop, buttonHeight, buttonRightGap, minButton, labelPad;
    RECT progress;  // right edge is relative to the button's left edge
    int linkPad, linkRight, linkTops[2], linkBottoms[2];
};

TEST(AboutPanelLayout, At96And144Dpi) {
    const LayoutCase cases[] = {
        {96, {800, 600},
         {0, 0, 800, 108}, {20, 22, 84, 86}, {0, 120, 800, 264},
         {{0, 120, 800, 168}, {0, 168, 800, 216}, {0, 216, 800, 264}},
         {0, 276, 800, 599}, {16, 322, 784, 583}, {26, 330, 774, 575},
         38, 32, 20, 160, 56,
         {102, 90, -24, 93},
         8, 784, {132, 180}, {156, 204}},
        {144, {1200, 900},
         {0, 0, 1200, 162}, {30, 33, 126, 129}, {0, 180, 1200, 396},
         {{0, 180, 1200, 252}, {0, 252, 1200, 324}, {0, 324, 1200, 396}},
         {0, 414, 1200, 899}, {24, 483, 1176, 875}, {39, 495, 1161, 863},
         57, 48, 30, 240, 84,
         {153, 135, -36, 140},
         12, 1176, {198, 270}, {234, 306}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.dpi);
        PanelRun run(c.dpi, false, downloading(40), c.size);
        const AboutPanel::Impl& impl = run.impl();
        const int R = c.size.cx;
        EXPECT_RECT(impl.headerRect, c.header.left, c.header.top, c.header.right, c.header.bottom);
        EXPECT_RECT(impl.appTileRect, c.tile.left, c.tile.top, c.tile.right, c.tile.bottom);
        EXPECT_RECT(impl.infoCardRect, c.info.left, c.info.top, c.info.right, c.info.bottom);
        for (int k = 0; k < 3; ++k)
            EXPECT_RECT(impl.cardRowRects[k], c.rows[k].left, c.rows[k].top, c.rows[k].right, c.rows[k].bottom);
        EXPECT_RECT(impl.licenceCardRect, c.licenceCard.left, c.licenceCard.top, c.licenceCard.right,
                    c.licenceCard.bottom);
        EXPECT_RECT(impl.licenceTextRect, c.licenceText.left, c.licenceText.top, c.licenceText.right,
                    c.licenceText.bottom);
        EXPECT_RECT(run.childRect(303), c.edit.left, c.edit.top, c.edit.right, c.edit.bottom);

        const int w = std::max(c.minButton, c.labelPad + painter().textWidth(L"Downloading\u2026", Body));
        const int buttonLeft = R - w - c.buttonRightGap;
        EXPECT_RECT(run.childRect(300), buttonLeft, c.buttonTop, R - c.buttonRightGap, c.buttonTop + c.buttonHeight);
        EXPECT_RECT(impl.progressRect, c.progress.left, c.progress.top, buttonLeft + c.progress.right,
                    c.progress.bottom);

        const std::wstring captions[2] = {makerDomain, contactAddress};
        for (int k = 0; k < 2; ++k) {
            const int width = c.linkPad + painter().textWidth(captions[k], Body);
            EXPECT_RECT(run.childRect(301 + k), c.linkRight - width, c.linkTops[k], c.linkRight, c.linkBottoms[k]);
        }

        // Out of the download the progress track goes away.
        run.about->setUpdateStatus(status(0));
        EXPECT_TRUE(isEmptyRect(impl.progressRect));
        EXPECT_EQ(run.childRect(300).right - run.childRect(300).left,
                  std::max(c.minButton, c.labelPad + painter().textWidth(L"Check for updates", Body)));
    }
}

TEST(AboutPanelLayout, TheUpdateButtonFollowsItsLabel) {
    PanelRun run(96, false, status(0));
    UpdateStatus portable = status(2, L"1.2.0");
    portable.info.setupUrl = kSetup;
    for (const UpdateStatus& s : {status(0), status(0, L"", false, false, true), status(1),
                                  status(2, L"1.2.0", true, true), portable, downloading(5), status(4, L"1.2.0")}) {
        run.about->setUpdateStatus(s);
        const std::wstring label = updateButtonState(s, L"Check for updates").label;
        EXPECT_EQ(run.text(300), label);
        const RECT r = run.childRect(300);
        EXPECT_EQ(r.right - r.left, std::max(160, 56 + painter().textWidth(label, Body))) << run.text(300).size();
        EXPECT_EQ(r.right, 780);
    }
}

TEST(AboutPanelLayout, ASmallPanelStillGivesTheLicenceCard150Dip) {
    PanelRun run(96, false, status(0), {500, 300});
    EXPECT_RECT(run.impl().licenceCardRect, 0, 276, 500, 426);
    EXPECT_RECT(run.impl().licenceTextRect, 16, 322, 484, 410);
}

TEST(AboutPanelLayout, ADpiChangeLaysOutAgainWithTheNewFont) {
    PanelRun run(96, false, status(0), {1200, 900});
    EXPECT_EQ(run.impl().headerRect.bottom, 108);
    painter().setDpi(144);
    run.about->setDpi(144);
    EXPECT_EQ(run.impl().dpi, 144);
    EXPECT_EQ(run.impl().headerRect.bottom, 162);
    EXPECT_EQ(run.impl().licenceCardRect.top, 414);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(run.child(303), WM_GETFONT, 0, 0)), painter().font(MonoSmall));
}

// ---- Painting ----

class AboutPanelPaint : public testing::TestWithParam<bool> {};

TEST_P(AboutPanelPaint, CardsTileTextsAndLicenceFrame) {
    const bool dark = GetParam();
    const Palette palette = makePalette(dark);
    PanelRun run(96, dark, status(0));
    const AboutPanel::Impl& impl = run.impl();
    Canvas canvas(800, 600);
    run.printInto(canvas);
    const int R = 800;

    // Page background between the cards, card fill inside them.
    EXPECT_EQ(hex(canvas.pixel(R / 2, 114)), hex(palette.windowBackground));
    EXPECT_EQ(hex(canvas.pixel(R / 2, 270)), hex(palette.windowBackground));
    EXPECT_EQ(hex(canvas.pixel(R / 2, 10)), hex(palette.card));
    EXPECT_EQ(hex(canvas.pixel(R / 2, 140)), hex(palette.card));
    EXPECT_EQ(hex(canvas.pixel(R / 2, 290)), hex(palette.card));
    EXPECT_TRUE(closeTo(canvas.pixel(R / 2, 0), palette.border, 24)) << hex(canvas.pixel(R / 2, 0));
    EXPECT_TRUE(closeTo(canvas.pixel(R / 2, 107), palette.border, 24)) << hex(canvas.pixel(R / 2, 107));

    // The accent tile with the terminal icon in the on-accent colour.
    EXPECT_EQ(hex(canvas.pixel(impl.appTileRect.left + 4, 54)), hex(palette.accent));
    EXPECT_GT(countClose(canvas, palette.onAccent, {35, 37, 69, 71}, 40), 10);
    EXPECT_EQ(countClose(canvas, palette.onAccent, {24, 36, 34, 72}, 40), 0) << "the icon stays inside its inset";

    // Name, version line and description in the text column; nothing in the error colour.
    const int column = 102, columnEnd = run.childRect(300).left - 20;
    EXPECT_GT(countClose(canvas, palette.text, {column, 20, columnEnd, 46}, 60), 20);
    EXPECT_GT(canvas.countNot(palette.card, {column, 47, columnEnd, 65}), 20);
    EXPECT_GT(countClose(canvas, palette.secondaryText, {column, 66, columnEnd, 86}, 60), 20);
    EXPECT_EQ(reddish(canvas, {column, 66, columnEnd, 86}), 0);
    EXPECT_EQ(canvas.countNot(palette.card, {columnEnd + 1, 8, R - 8, 100}), 0)
        << "the button's place is left to the button";

    // Rows: a divider above rows 1 and 2 only, an icon and caption each, the rights line in row 2 only.
    EXPECT_EQ(hex(canvas.pixel(R / 2, 168)), hex(palette.border));
    EXPECT_EQ(hex(canvas.pixel(R / 2, 216)), hex(palette.border));
    EXPECT_EQ(hex(canvas.pixel(8, 168)), hex(palette.card));
    EXPECT_EQ(hex(canvas.pixel(R / 2, 144)), hex(palette.card));
    for (int k = 0; k < 3; ++k) {
        const RECT& row = impl.cardRowRects[k];
        const int cy = (row.top + row.bottom) / 2;
        EXPECT_GT(canvas.countNot(palette.card, {16, cy - 10, 36, cy + 10}), 10) << "icon of row " << k;
        EXPECT_GT(countClose(canvas, palette.text, {52, row.top + 1, 200, row.bottom}, 60), 10) << "caption " << k;
    }
    EXPECT_EQ(canvas.countNot(palette.card, {R - 220, 121, R - 8, 167}), 0) << "row 0's link is a child window";
    EXPECT_EQ(canvas.countNot(palette.card, {R - 220, 169, R - 8, 215}), 0) << "row 1's link is a child window";
    const RECT rights{R - 220, 217, R - 16, 263};
    EXPECT_GT(countClose(canvas, palette.secondaryText, rights, 60), 10);
    const RECT ink = [&] {
        RECT r{R, 263, 0, 217};
        for (int y = rights.top; y < rights.bottom; ++y)
            for (int x = rights.left; x < rights.right; ++x)
                if (canvas.pixel(x, y) != palette.card) {
                    r.left = std::min<LONG>(r.left, x);
                    r.right = std::max<LONG>(r.right, x + 1);
                }
        return r;
    }();
    EXPECT_GE(ink.right, R - 20) << "the rights line ends at the links' right edge";
    EXPECT_GT(ink.left, R - 200);

    // The licence card: heading and the frame of the text box in the box's own colour.
    const COLORREF box = dark ? RGB(0x27, 0x27, 0x27) : RGB(0xFB, 0xFB, 0xFB);
    EXPECT_GT(countClose(canvas, palette.text, {52, 288, 300, 312}, 60), 10);
    EXPECT_GT(canvas.countNot(palette.card, {16, 290, 36, 310}), 10) << "the file icon";
    EXPECT_EQ(hex(canvas.pixel(20, 450)), hex(box));
    EXPECT_EQ(hex(canvas.pixel(400, 326)), hex(box));
    EXPECT_TRUE(closeTo(canvas.pixel(16, 450), palette.border, 30)) << hex(canvas.pixel(16, 450));
    EXPECT_EQ(hex(canvas.pixel(400, 590)), hex(palette.card)) << "below the box, inside the card";
}

TEST_P(AboutPanelPaint, AFailedCheckShowsItsMessageInTheErrorColour) {
    const bool dark = GetParam();
    PanelRun run(96, dark, status(0, L"", false, false, true));
    Canvas canvas(800, 600);
    run.printInto(canvas);
    const RECT line{102, 66, run.childRect(300).left - 20, 86};
    EXPECT_GT(reddish(canvas, line), 20);
    EXPECT_EQ(run.text(300), L"Try again");

    // After a good check the header keeps its description: no message, nothing in the error colour.
    UpdateStatus checked = status(0);
    checked.info.lastChecked = L"2026-12-13 09:05";
    checked.info.message = L"You have the latest version (1.1.32). This sentence is long enough to be seen.";
    checked.info.upToDate = true;
    run.about->setUpdateStatus(checked);
    Canvas after(800, 600);
    run.printInto(after);
    EXPECT_EQ(reddish(after, line), 0);
    Canvas description(800, 600);
    run.about->setUpdateStatus(status(0));
    run.printInto(description);
    int differing = 0;
    for (int y = line.top; y < line.bottom; ++y)
        for (int x = line.left; x < line.right; ++x) differing += after.pixel(x, y) != description.pixel(x, y);
    EXPECT_EQ(differing, 0) << "the same description either way";
}

TEST_P(AboutPanelPaint, TheDownloadTrackAndItsFill) {
    const bool dark = GetParam();
    const Palette palette = makePalette(dark);
    PanelRun run(96, dark, downloading(50));
    const RECT track = run.impl().progressRect;
    ASSERT_FALSE(isEmptyRect(track));
    const int mid = (track.left + track.right) / 2;
    Canvas half(800, 600);
    run.printInto(half);
    EXPECT_EQ(hex(half.pixel(track.left + 3, 91)), hex(palette.accent));
    EXPECT_EQ(hex(half.pixel(mid - 3, 91)), hex(palette.accent));
    EXPECT_EQ(hex(half.pixel(mid + 3, 91)), hex(palette.border));
    EXPECT_EQ(hex(half.pixel(track.right - 3, 91)), hex(palette.border));
    EXPECT_EQ(hex(half.pixel(mid, 88)), hex(palette.card)) << "3 DIP tall";
    EXPECT_EQ(hex(half.pixel(mid, 94)), hex(palette.card));
    EXPECT_GT(countClose(half, palette.accent, {102, 66, track.right, 86}, 60), 20) << "the downloading line";

    const int width = track.right - track.left;
    const struct {
        int percent;
        int accentUpTo;  // the fill's right edge; no fill when 0
    } fills[] = {
        {0, 0}, {-20, 0}, {300 / width, 0}, {100, track.right}, {250, track.right}, {10, track.left + width / 10},
    };
    for (const auto& f : fills) {
        run.about->setUpdateStatus(downloading(f.percent));
        Canvas canvas(800, 600);
        run.printInto(canvas);
        const int accents = countClose(canvas, palette.accent, {track.left, track.top, track.right, track.bottom}, 0);
        if (f.accentUpTo == 0) {
            EXPECT_EQ(accents, 0) << f.percent << "% draws no fill narrower than 3 DIP";
        } else {
            EXPECT_EQ(hex(canvas.pixel(f.accentUpTo - 3, 91)), hex(palette.accent)) << f.percent;
            if (f.accentUpTo < track.right) {
                EXPECT_EQ(hex(canvas.pixel(f.accentUpTo + 2, 91)), hex(palette.border));
            }
        }
    }
    run.about->setUpdateStatus(status(4, L"1.2.0"));
    Canvas installing(800, 600);
    run.printInto(installing);
    EXPECT_EQ(countClose(installing, palette.border, {track.left + 4, track.top, track.right - 4, track.bottom}, 0), 0)
        << "no track outside the download";
}

TEST_P(AboutPanelPaint, TheButtonsFaceFollowsItsState) {
    const bool dark = GetParam();
    const Palette palette = makePalette(dark);
    PanelRun run(96, dark, status(2, L"1.2.0", true, true));
    const SIZE size = run.childSize(300);
    Canvas offer(size.cx, size.cy);
    run.drawButtonInto(offer, 300, 0);
    EXPECT_EQ(hex(offer.pixel(6, size.cy / 2)), hex(palette.accent)) << "the offer has the accent face";
    EXPECT_GT(countClose(offer, palette.buttonTextColor(ButtonAccent, false, false), {0, 0, size.cx, size.cy}, 40), 10);

    run.about->setUpdateStatus(status(0));
    Canvas idle(size.cx, size.cy);
    run.drawButtonInto(idle, 300, 0);
    Canvas face(size.cx, size.cy);
    face.paint(palette.card, [&](Painter& p) {
        p.drawButtonFace(palette, {0, 0, size.cx, size.cy}, ButtonStandard, false, false, false);
    });
    EXPECT_EQ(hex(idle.pixel(6, size.cy / 2)), hex(face.pixel(6, size.cy / 2))) << "standard face when idle";

    // The focus ring, unless the main window hides focus cues.
    uiState = 0;
    Canvas focused(size.cx, size.cy);
    run.drawButtonInto(focused, 300, ODS_FOCUS);
    EXPECT_TRUE(closeTo(focused.pixel(size.cx / 2, 1), palette.text, 80)) << hex(focused.pixel(size.cx / 2, 1));
    uiState = UISF_HIDEFOCUS;
    Canvas hidden(size.cx, size.cy);
    run.drawButtonInto(hidden, 300, ODS_FOCUS);
    EXPECT_EQ(hex(hidden.pixel(size.cx / 2, 1)), hex(idle.pixel(size.cx / 2, 1)));
    uiState = 0;
}

TEST_P(AboutPanelPaint, LinksUnderlineWhenHoveredOrFocused) {
    const bool dark = GetParam();
    const Palette palette = makePalette(dark);
    PanelRun run(96, dark, status(0));
    const SIZE size = run.childSize(301);
    const int textWidth = painter().textWidth(makerDomain, Body);
    const int underline = size.cy - 3;

    Canvas plain(size.cx, size.cy);
    run.drawButtonInto(plain, 301, 0);
    EXPECT_GT(countClose(plain, palette.accent, {0, 0, size.cx, size.cy}, 40), 10);
    EXPECT_EQ(plain.countNot(palette.card, {0, underline, size.cx, underline + 1}), 0);
    EXPECT_EQ(plain.countNot(palette.card, {0, 0, size.cx - textWidth - 1, size.cy}), 0) << "right-aligned";

    run.impl().hoveredId = 301;
    Canvas hovered(size.cx, size.cy);
    run.drawButtonInto(hovered, 301, 0);
    const COLORREF hoverColour = blendColor(palette.accent, palette.text, 25);
    for (int x : {size.cx - textWidth, size.cx / 2 + 4, size.cx - 1})
        EXPECT_EQ(hex(hovered.pixel(x, underline)), hex(hoverColour)) << x;
    EXPECT_EQ(hex(hovered.pixel(size.cx - textWidth - 1, underline)), hex(palette.card));
    EXPECT_EQ(hex(hovered.pixel(size.cx / 2, underline + 1)), hex(palette.card)) << "one pixel tall at 96 dpi";
    run.impl().hoveredId = 0;

    uiState = 0;
    Canvas focused(size.cx, size.cy);
    run.drawButtonInto(focused, 301, ODS_FOCUS);
    EXPECT_EQ(hex(focused.pixel(size.cx - 2, underline)), hex(palette.accent));
    uiState = UISF_HIDEFOCUS;
    Canvas cuesHidden(size.cx, size.cy);
    run.drawButtonInto(cuesHidden, 301, ODS_FOCUS);
    EXPECT_EQ(cuesHidden.countNot(palette.card, {0, underline, size.cx, underline + 1}), 0);
    uiState = 0;
}

TEST_P(AboutPanelPaint, AThemeChangeRecoloursTheTextBox) {
    const bool dark = GetParam();
    PanelRun run(96, dark, status(0));
    run.about->setPalette(makePalette(!dark));
    const Palette palette = makePalette(!dark);
    Canvas canvas(800, 600);
    run.printInto(canvas);
    EXPECT_EQ(hex(canvas.pixel(400, 10)), hex(palette.card));

    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(run.panel(), WM_CTLCOLORSTATIC,
                                                             reinterpret_cast<WPARAM>(dc.get()),
                                                             reinterpret_cast<LPARAM>(run.child(303))));
    const COLORREF box = !dark ? RGB(0x27, 0x27, 0x27) : RGB(0xFB, 0xFB, 0xFB);
    LOGBRUSH logBrush{};
    ASSERT_EQ(GetObjectW(brush, sizeof(logBrush), &logBrush), static_cast<int>(sizeof(logBrush)));
    EXPECT_EQ(hex(logBrush.lbColor), hex(box));
    EXPECT_EQ(hex(GetBkColor(dc.get())), hex(box));
    EXPECT_EQ(hex(GetTextColor(dc.get())), hex(palette.secondaryText));
    EXPECT_EQ(brush, reinterpret_cast<HBRUSH>(SendMessageW(run.panel(), WM_CTLCOLOREDIT,
                                                           reinterpret_cast<WPARAM>(dc.get()), 0)));
}

INSTANTIATE_TEST_SUITE_P(Themes, AboutPanelPaint, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

TEST(AboutPanelPaint, AnOnScreenPaintGoesThroughItsBackBuffer) {
    PanelRun run(96, false, status(0));
    InvalidateRect(run.panel(), nullptr, TRUE);
    UpdateWindow(run.panel());
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(run.panel(), &update, FALSE)) << "WM_PAINT validated the panel";
}

// ---- Links and the update button ----

TEST(AboutPanelActions, LinksOpenTheMakersSiteAndMailWithTheMainWindowAsOwner) {
    PanelRun run(96, false, status(0));
    run.click(301);
    run.click(302);
    ASSERT_EQ(run.recorder.opened.size(), 2u);
    EXPECT_EQ(run.recorder.opened[0].first, run.host.window);
    EXPECT_EQ(run.recorder.opened[0].second, makerSiteUrl);
    EXPECT_EQ(run.recorder.opened[1].first, run.host.window);
    EXPECT_EQ(run.recorder.opened[1].second, contactMailLink);
    EXPECT_TRUE(run.recorder.requests.empty());

    // Other notifications of the buttons do nothing.
    run.recorder.clear();
    for (int code : {BN_SETFOCUS, BN_KILLFOCUS, BN_DOUBLECLICKED}) run.command(301, code);
    run.command(999);
    EXPECT_TRUE(run.recorder.opened.empty());
    EXPECT_TRUE(run.recorder.requests.empty());
}

TEST(AboutPanelActions, WhatTheUpdateButtonDoesInEachState) {
    UpdateStatus portable = status(2, L"1.2.0");
    portable.info.setupUrl = kSetup;
    UpdateStatus foreignSetup = portable;
    foreignSetup.info.setupUrl = L"https://elsewhere.example/downloads/olvarin/setup.exe";
    const struct {
        const char* name;
        UpdateStatus status;
        const wchar_t* label;
        bool enabled;
        int requestKind;  // -1 none
        const wchar_t* opened;
    } cases[] = {
        {"idle", status(0, L""), L"Check for updates", true, 5, nullptr},
        {"failed check", status(0, L"", false, false, true), L"Try again", true, 5, nullptr},
        {"checking", status(1), L"Checking\u2026", false, -1, nullptr},
        {"offer, elevated", status(2, L"1.2.0", true, true), L"Update now", true, 6, nullptr},
        {"offer, not elevated", status(2, L"1.2.0", true, false), L"Update now", false, -1, nullptr},
        {"offer, portable", portable, L"Download setup", true, -1, kSetup.c_str()},
        {"offer, portable, no setup", status(2, L"1.2.0"), L"Download setup", false, -1, nullptr},
        {"offer, foreign setup", foreignSetup, L"Download setup", true, -1, nullptr},
        {"downloading", downloading(30), L"Downloading\u2026", false, -1, nullptr},
        {"installing", status(4, L"1.2.0", true, true), L"Installing\u2026", false, -1, nullptr},
    };
    PanelRun run(96, false, status(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run.about->setUpdateStatus(c.status);
        EXPECT_EQ(run.text(300), c.label);
        EXPECT_EQ(IsWindowEnabled(run.child(300)) != FALSE, c.enabled);
        run.recorder.clear();
        if (c.enabled)
            run.click(300);
        else
            run.command(300);
        if (c.requestKind < 0) {
            EXPECT_TRUE(run.recorder.requests.empty());
        } else {
            ASSERT_EQ(run.recorder.requests.size(), 1u);
            EXPECT_EQ(static_cast<int>(run.recorder.requests[0].kind), c.requestKind);
            EXPECT_EQ(run.recorder.requests[0].name, c.status.version);
            EXPECT_FALSE(run.recorder.requests[0].flag);
        }
        if (c.opened) {
            ASSERT_EQ(run.recorder.opened.size(), 1u);
            EXPECT_EQ(run.recorder.opened[0].second, c.opened);
            EXPECT_EQ(run.recorder.opened[0].first, run.host.window);
        } else {
            EXPECT_TRUE(run.recorder.opened.empty());
        }
    }
}

TEST(AboutPanelActions, AButtonThatBecomesDisabledHandsTheFocusToTheSiteLink) {
    PanelRun run(96, false, status(0), {800, 600}, true, true);
    SetFocus(run.child(300));
    ASSERT_EQ(GetFocus(), run.child(300));
    run.about->setUpdateStatus(downloading(10));
    EXPECT_EQ(GetFocus(), run.child(301));
    EXPECT_FALSE(IsWindowEnabled(run.child(300)));

    // Focus elsewhere stays where it is.
    run.about->setUpdateStatus(status(0));
    SetFocus(run.child(302));
    run.about->setUpdateStatus(status(1));
    EXPECT_EQ(GetFocus(), run.child(302));
}

TEST(AboutPanelActions, TabMovesAmongTheButtonsAndTheTextBox) {
    PanelRun run(96, false, status(0), {800, 600}, true, true);
    SetFocus(run.child(300));
    ASSERT_EQ(GetFocus(), run.child(300));
    for (int next : {301, 302, 303}) {
        MSG msg{GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
        EXPECT_TRUE(IsDialogMessageW(run.host.window, &msg));
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), next);
    }
}

TEST(AboutPanelActions, SpaceOnAFocusedLinkClicksIt) {
    PanelRun run(96, false, status(0), {800, 600}, true, true);
    SetFocus(run.child(302));
    ASSERT_EQ(GetFocus(), run.child(302));
    SendMessageW(run.child(302), WM_KEYDOWN, VK_SPACE, 1);
    SendMessageW(run.child(302), WM_KEYUP, VK_SPACE, 0xC0000001);
    pump();
    ASSERT_EQ(run.recorder.opened.size(), 1u);
    EXPECT_EQ(run.recorder.opened[0].second, contactMailLink);
}

// A key pressed on the focused window and taken through the main window's loop, which hands dialog
// keys to IsDialogMessage; with shift, Shift is held down meanwhile.
void pressKey(test::ViewHost& host, UINT vk, bool shift = false) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    PostMessageW(GetFocus(), WM_KEYDOWN, vk, 1);
    PostMessageW(GetFocus(), WM_KEYUP, vk, 0xC0000001);
    host.pump();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    host.pump();
}

TEST(AboutPanelKeys, EscapeInTheLicenceTextKeepsThePageAndTabLeavesIt) {
    test::ViewHost host(1120, 720);
    host.show();
    host.view().selectPage(4);
    host.pump();
    host.requests.clear();
    HWND panel = GetDlgItem(host.window(), IdAboutPanel);
    HWND licence = GetDlgItem(panel, AboutLicenceText);
    ASSERT_TRUE(licence);
    SetFocus(licence);
    ASSERT_EQ(GetFocus(), licence);

    // The box posts WM_CLOSE to the panel on Escape; the page must stay as it was.
    pressKey(host, VK_ESCAPE);
    EXPECT_TRUE(IsWindow(panel));
    EXPECT_TRUE(IsWindowVisible(panel));
    EXPECT_EQ(GetDlgItem(panel, AboutLicenceText), licence);
    EXPECT_EQ(GetFocus(), licence);
    EXPECT_EQ(host.impl().page, 4);
    EXPECT_TRUE(host.requests.empty());

    // Tab leaves the box for the window's next tab stop, the first navigation item; Shift+Tab
    // comes back to the box, and from it to the mail link before it.
    pressKey(host, VK_TAB);
    EXPECT_EQ(GetFocus(), host.control(IdOverviewNav));
    pressKey(host, VK_TAB, true);
    EXPECT_EQ(GetFocus(), licence);
    pressKey(host, VK_TAB, true);
    EXPECT_EQ(GetFocus(), GetDlgItem(panel, AboutMailLink));
    pressKey(host, VK_TAB);
    EXPECT_EQ(GetFocus(), licence);
    EXPECT_TRUE(host.requests.empty());
}

TEST(AboutPanelActions, HoverFollowsTheMouseAndTheHandShowsOverEnabledButtons) {
    PanelRun run(96, false, status(1));
    SendMessageW(run.child(301), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(run.impl().hoveredId, 301);
    SendMessageW(run.child(302), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(run.impl().hoveredId, 302);
    SendMessageW(run.child(301), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(run.impl().hoveredId, 302) << "only the hovered button's leave counts";
    SendMessageW(run.child(302), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(run.impl().hoveredId, 0);

    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    SetCursor(nullptr);
    EXPECT_EQ(SendMessageW(run.child(301), WM_SETCURSOR, reinterpret_cast<WPARAM>(run.child(301)),
                           MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              1);
    EXPECT_EQ(GetCursor(), hand);
    SetCursor(nullptr);
    SendMessageW(run.child(300), WM_SETCURSOR, reinterpret_cast<WPARAM>(run.child(300)),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_NE(GetCursor(), hand) << "the checking button is disabled";
    EXPECT_EQ(SendMessageW(run.child(301), WM_ERASEBKGND, 0, 0), 1);
}

// ---- Life cycle ----

TEST(AboutPanelLifeCycle, TheMainWindowGoingFirstLeavesNoDeadHandles) {
    PanelRun run(96, false, status(0));
    AboutPanel::Impl* impl = &run.impl();
    run.impl().hoveredId = 301;
    DestroyWindow(run.host.window);
    pump();
    EXPECT_EQ(impl->panel, nullptr);
    EXPECT_EQ(impl->licenceEdit, nullptr);
    EXPECT_EQ(impl->hoveredId, 0);
    EXPECT_TRUE(impl->children.empty());
    // Still usable: stores, draws nothing, and is destroyed without touching the dead windows.
    run.about->setUpdateStatus(downloading(20));
    run.about->setDpi(120);
    run.about->setPalette(makePalette(true));
    run.about->place({0, 0, 100, 100}, true);
    EXPECT_EQ(impl->status.state, 3);
    EXPECT_EQ(impl->dpi, 120);
    EXPECT_TRUE(impl->palette.dark);
}

TEST(AboutPanelLifeCycle, DestroyingThePanelDestroysItsWindow) {
    Host host(400, 300);
    auto about = std::make_unique<AboutPanel>(host.window, IdAboutPanel, RequestSink());
    about->update(makePalette(false), 96, status(0));
    HWND panel = GetDlgItem(host.window, IdAboutPanel);
    ASSERT_NE(panel, nullptr);
    HWND edit = GetDlgItem(panel, AboutLicenceText);
    about.reset();
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_FALSE(IsWindow(edit));
}

TEST(AboutPanelLifeCycle, WithoutAWindowEveryCallOnlyStores) {
    Host host(400, 300);
    HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 1, 1, host.window, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    AboutPanel about(gone, IdAboutPanel, RequestSink());
    about.update(makePalette(false), 96, status(0));
    about.place({0, 0, 100, 100}, true);
    about.setUpdateStatus(status(1));
    about.setDpi(144);
    about.setPalette(makePalette(true));
    EXPECT_EQ(GetDlgItem(host.window, IdAboutPanel), nullptr);

    // A later update with a live parent still can create it.
    AboutPanel second(host.window, IdAboutPanel, RequestSink());
    second.update(makePalette(false), 96, status(0));
    EXPECT_NE(GetDlgItem(host.window, IdAboutPanel), nullptr);
}

}  // namespace
}  // namespace olvarin

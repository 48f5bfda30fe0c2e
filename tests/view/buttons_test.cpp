// The owner-drawn faces read back from memory bitmaps: icon-only buttons, focus rings, links, the
// navigation badge, tab underlines, the version item and switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/view_host.h"
#include "toolkit/canvas.h"

namespace olvarin {
namespace {

using paint_test::Canvas;
using paint_test::closeTo;
using paint_test::hex;
using test::ViewHost;

// Test fixture: a hosted view held in the light theme, with a window subclass that answers
// WM_QUERYUISTATE, so each test decides whether focus cues count as shown.
struct Faces {
    ViewHost host{1120, 720};
    View::Impl& v = host.impl();

    // The control is dereferenced without a check, so the id must exist. It is returned by value,
    // so a test can change caption, hover or checked on its copy without touching the view's own
    // control.
    Control control(int id) { return *v.findControl(id); }
    COLORREF background(const Control& c) { return v.controlBackground(c); }

    // One control painted into a canvas of its own size, as WM_DRAWITEM does.
    void paint(Canvas& canvas, const Control& c, UINT state) {
        // The canvas bounds serve as the item rectangle, so each control is painted at the origin
        // at the canvas's size, and the test's chosen width drives the layout.
        const RECT rect = canvas.bounds();
        canvas.paint(background(c), [&](Painter& p) {
            // Switches have their own paint path; every other kind goes through paintButton.
            if (c.kind == ControlSwitch)
                v.paintSwitch(p, c, rect, state);
            else
                v.paintButton(p, c, rect, state);
        });
    }
    // Wine keeps no keyboard-cue state (WM_QUERYUISTATE always answers 0), so the window answers
    // for itself here as Windows would before and after keyboard use.
    bool cuesHidden = false;
    Faces() {
        // The subclass stores this pointer as its reference data, so this Faces must stay at the
        // same address while it lives; the destructor removes the subclass with the same id 9.
        SetWindowSubclass(host.window(), uiState, 9, reinterpret_cast<DWORD_PTR>(this));
        // The light theme, whatever the shared prefix's Theme value says now.
        v.themeSetting = 1;
        // Applied after themeSetting is set, so the palette that the tests compare against is the
        // light one before anything is painted.
        v.applyTheme();
    }
    ~Faces() { RemoveWindowSubclass(host.window(), uiState, 9); }
    // Only WM_QUERYUISTATE is answered: UISF_HIDEFOCUS while cues are hidden, otherwise 0, meaning
    // nothing is hidden. Every other message goes on down the subclass chain.
    static LRESULT CALLBACK uiState(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
        if (m == WM_QUERYUISTATE) return reinterpret_cast<Faces*>(self)->cuesHidden ? UISF_HIDEFOCUS : 0;
        return DefSubclassProc(w, m, wp, lp);
    }
    // cuesHidden starts false, so cues count as shown until a test hides them.
    void focusCues(bool shown) { cuesHidden = !shown; }
};

// Walks a's size and reads b at the same points, so b must be at least as large as a. A result of
// 0 means the two faces are identical.
int differing(const Canvas& a, const Canvas& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

// The darkest channel value of the ink in an area: how dark the text colour is.
int darkest(const Canvas& canvas, COLORREF background, RECT area) {
    // Starting at 255 means an area with no ink reports 255. That passes the lower-bound checks
    // and fails the upper-bound ones. An ink pixel of (120, 130, 140) lowers the result to 120.
    int low = 255;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF c = canvas.pixel(x, y);
            // Only exact background pixels are skipped, so anti-aliased edges count as ink.
            if (c == background) continue;
            low = std::min({low, static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)),
                            static_cast<int>(GetBValue(c))});
        }
    return low;
}

TEST(Buttons, NarrowOrCaptionlessButtonsShowTheirIconAlone) {
    Faces f;
    Control copy = f.control(IdCopyAddressButton);  // subtle: no face unless hovered
    // A captioned button only 30 px wide and a captionless one 120 px wide must both draw just the
    // 16 px icon, centred.
    for (const auto& [caption, width] : {std::pair{std::wstring(L"Copy address"), 30}, {std::wstring(L""), 120}}) {
        copy.caption = caption;
        Canvas canvas(width, 28);
    f.paint(canvas, copy, 0);
        const RECT ink = canvas.inkBounds(f.background(copy));
        // The icon box for a 28 px height: with width 30 it runs from 7 to 23 across and 6 to 22
        // down. Each edge allows 1 px of slack.
        const RECT box{(width - 16) / 2, 14 - 8, (width + 16) / 2, 14 + 8};
        EXPECT_FALSE(IsRectEmpty(&ink)) << width;
        EXPECT_GE(ink.left, box.left - 1) << width;
        EXPECT_LE(ink.right, box.right + 1) << width;
        EXPECT_GE(ink.top, box.top - 1) << width;
        EXPECT_LE(ink.bottom, box.bottom + 1) << width;
    }
    copy.caption = L"Copy address";
    Canvas wide(160, 28);
    f.paint(wide, copy, 0);
    // More than 60 px of ink is more than the 16 px icon alone could produce, so the caption must
    // be drawn.
    EXPECT_GT(wide.inkBounds(f.background(copy)).right - wide.inkBounds(f.background(copy)).left, 60)
        << "a wide button shows its caption";
}

TEST(Buttons, FocusRingsShowOnlyAfterKeyboardUse) {
    Faces f;
    struct Case {
        int id;
        int width;
        // True where ODS_NOFOCUSRECT still leaves a ring once cues are shown.
        bool ringDespiteNoFocusRect;
    };
    const Case cases[] = {{IdRefreshButton, 120, true},    {IdAddUserButton, 120, true},
                          {IdShellDropdown, 190, false},   {IdViewHistoryLink, 120, false},
                          {IdSessionsTab, 110, false},     {IdServerSwitch, 96, false},
                          {IdSshNav, 208, false},          {IdVersionItem, 208, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Control control = f.control(c.id);
        // ODS_FOCUS with cues hidden must paint exactly like no focus; with cues shown it must
        // change pixels.
        f.focusCues(false);
        Canvas plain(c.width, 32);
        f.paint(plain, control, 0);
        Canvas hidden(c.width, 32);
        f.paint(hidden, control, ODS_FOCUS);
        EXPECT_EQ(differing(plain, hidden), 0) << "cues hidden";
        f.focusCues(true);
        Canvas focused(c.width, 32);
        f.paint(focused, control, ODS_FOCUS);
        EXPECT_GT(differing(plain, focused), 0) << "cues shown";
        Canvas noRect(c.width, 32);
        f.paint(noRect, control, ODS_FOCUS | ODS_NOFOCUSRECT);
        // Whether ODS_NOFOCUSRECT suppresses the ring is checked per control against
        // ringDespiteNoFocusRect.
        EXPECT_EQ(differing(plain, noRect) > 0, c.ringDespiteNoFocusRect);
    }
}

TEST(Buttons, DisabledLinkHasNoHoverColourOrUnderline) {
    Faces f;
    Control link = f.control(IdViewHistoryLink);
    link.hover = true;
    Canvas hovered(140, 32);
    f.paint(hovered, link, ODS_DISABLED);
    link.hover = false;
    Canvas still(140, 32);
    f.paint(still, link, ODS_DISABLED);
    // A disabled link ignores hover completely.
    EXPECT_EQ(differing(hovered, still), 0);
    const COLORREF card = f.background(link);
    // Ink no darker than the tertiary red channel minus 8 means the disabled link is drawn in
    // tertiary text, not in text or accent. Only the red channel is compared.
    EXPECT_GE(darkest(still, card, still.bounds()), GetRValue(f.v.palette.tertiaryText) - 8) << "tertiary text";

    link.hover = true;
    Canvas active(140, 32);
    f.paint(active, link, 0);
    // The expected underline spans the Body caption width plus 24, centred in 140 px. For an 80 px
    // caption, w is 104 and x is 18. It is sampled every 7 px on row 24, and must not extend one
    // pixel past its end.
    const int w = painter().textWidth(link.caption, Body) + 24;
    const int x = (140 - w) / 2;
    const COLORREF underline = blendColor(f.v.palette.accent, f.v.palette.text, 25);
    for (int i = x; i < x + w; i += 7) EXPECT_EQ(active.pixel(i, 32 - 8), underline) << i;
    EXPECT_NE(active.pixel(x + w + 1, 32 - 8), underline);
}

TEST(Buttons, ActivityBadgeShowsWhileTheActivityPageIsNotShown) {
    Faces f;
    const Control activity = f.control(IdActivityNav);
    auto badge = [&] {
        Canvas canvas(208, 38);
        f.paint(canvas, activity, 0);
        // Samples 16 px in from the right edge at the item's vertical centre, allowing a tolerance
        // of 8 against the error colour.
        return closeTo(canvas.pixel(208 - 16, 19), f.v.palette.error, 8);
    };
    EXPECT_FALSE(badge());
    f.v.activityBadge = true;
    EXPECT_TRUE(badge());
    // With page 3 the item paints as selected, and the badge must go even though activityBadge is
    // still true.
    f.v.page = 3;
    EXPECT_FALSE(badge()) << "selected";
}

TEST(Buttons, TabUnderlineIsAsWideAsTheBoldCaptionAndIcon) {
    Faces f;
    f.v.activityTab = 1;
    const Control tab = f.control(IdSessionsTab);
    const int captionWidth = painter().textWidth(tab.caption, BodyStrong);
    // The canvas is 4 px wider than caption plus icon. The underline on row 38 must run from 0 to
    // captionWidth + 23, so it follows the content rather than the canvas.
    const int width = captionWidth + 24 + 4;
    Canvas canvas(width, 40);
    f.paint(canvas, tab, 0);
    const COLORREF bg = f.background(tab);
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
        if (canvas.pixel(x, 40 - 2) != bg) {
            if (first < 0) first = x;
            last = x;
        }
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, captionWidth + 24 - 1);
    EXPECT_TRUE(closeTo(canvas.pixel(width / 2, 40 - 2), f.v.palette.accent, 4));
    f.v.activityTab = 0;
    Canvas unselected(width, 40);
    f.paint(unselected, tab, 0);
    EXPECT_EQ(unselected.pixel(width / 2, 40 - 2), bg);
}

TEST(Buttons, VersionItemShowsTheUpdateProgress) {
    Faces f;
    const Control item = f.control(IdVersionItem);
    EXPECT_EQ(f.v.updateStatusText(), L"Version 1.1.32");
    const COLORREF bg = f.background(item);
    Canvas idle(208, 32);
    f.paint(idle, item, 0);
    // Near the left edge at mid-height, the idle item shows plain background.
    EXPECT_EQ(idle.pixel(4, 16), bg) << "no fill when idle";
    EXPECT_LE(darkest(idle, bg, idle.bounds()), GetRValue(f.v.palette.secondaryText) + 8);

    f.v.updateState = 3;
    f.v.updateVersion = L"1.2.0";
    f.v.updatePercent = 45;
    EXPECT_EQ(f.v.updateStatusText(), L"Downloading 1.2.0 \u00B7 45%");
    Canvas downloading(208, 32);
    f.paint(downloading, item, 0);
    // The downloading pill fills with card blended toward accent. Its right edge is expected at 40
    // plus the SmallStrong status width, capped at 208. It is probed 2 px inside that edge and,
    // when room remains, 2 px outside.
    const COLORREF fill = blendColor(f.v.palette.card, f.v.palette.accent, 12);
    EXPECT_EQ(downloading.pixel(4, 16), fill) << hex(downloading.pixel(4, 16));
    const int pillRight = std::min(40 + painter().textWidth(f.v.updateStatusText(), SmallStrong), 208);
    EXPECT_EQ(downloading.pixel(pillRight - 2, 16), fill);
    if (pillRight + 2 < 208) {
        EXPECT_EQ(downloading.pixel(pillRight + 2, 16), bg);
    }

    const std::pair<int, std::wstring> texts[] = {{1, L"Checking for updates\u2026"},
                                                  {2, L"Update to 1.2.0"},
                                                  {4, L"Installing 1.2.0\u2026"},
                                                  {9, L"Version 1.1.32"}};
    // State 9 falls back to the plain version text, like the idle state.
    for (const auto& [state, text] : texts) {
        f.v.updateState = state;
        EXPECT_EQ(f.v.updateStatusText(), text);
    }
}

TEST(Buttons, SwitchShowsItsStateWord) {
    Faces f;
    Control server = f.control(IdServerSwitch);
    const COLORREF card = f.background(server);
    // The word area is the 42 px left of the track's 42 px plus a 12 px gap.
    const RECT words{0, 0, 96 - 42 - 12, 32};
    server.checked = true;
    Canvas disabledOn(96, 32);
    f.paint(disabledOn, server, ODS_DISABLED);
    EXPECT_GE(darkest(disabledOn, card, words), GetRValue(f.v.palette.tertiaryText) - 8) << "tertiary";
    server.checked = false;
    Canvas off(96, 32);
    f.paint(off, server, 0);
    // The enabled word's red channel must come within 24 of the text colour; the disabled one
    // stays at tertiary.
    EXPECT_LE(darkest(off, card, words), GetRValue(f.v.palette.text) + 24) << "text colour";
    EXPECT_NE(differing(disabledOn, off), 0);
    // The track sits at the right: nothing is drawn in its last 2 pixels.
    EXPECT_EQ(off.pixel(95, 16), card);
}

}  // namespace
}  // namespace olvarin

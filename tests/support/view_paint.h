// Reading back what the main window view paints: its window area and its list rows, drawn into
// memory bitmaps, and the colours found there.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/view_host.h"
#include "toolkit/canvas.h"
#include "toolkit/icons.h"

namespace olvarin::test {

using paint_test::Canvas;

// A theme and a DPI the painting tests run in.
struct Look {
    bool dark = false;
    int dpi = 96;
};

inline auto allLooks() { return testing::Values(Look{false, 96}, Look{true, 96}, Look{false, 144}, Look{true, 144}); }

inline std::string lookName(const testing::TestParamInfo<Look>& info) {
    return std::string(info.param.dark ? "Dark" : "Light") + std::to_string(info.param.dpi);
}

// The whole client area as the window's paint handler draws it.
// A host of a size given at 96 dpi, scaled to the look's DPI, in the look's theme.
inline void applyLook(ViewHost& host, const Look& look) {
    if (look.dpi != 96) host.setDpi(look.dpi);
    host.impl().themeSetting = look.dark ? 2 : 1;
    host.impl().applyTheme();
}

// Back to the state of a view just made: no data, idle, the Overview shown.
inline void resetView(ViewHost& host) {
    View::Impl& v = host.impl();
    if (v.spinnerRunning) KillTimer(host.window(), 1);
    v.spinnerRunning = false;
    v.spinnerAngle = 0;
    v.busy = false;
    v.statusMessage.clear();
    v.updateState = 0;
    v.updateVersion.clear();
    v.updatePercent = 0;
    v.updateInfo = {};
    v.events.clear();
    SendMessageW(host.control(IdEventsList), LVM_SETITEMCOUNT, 0, 0);
    v.activityBadge = false;
    v.detectingPublicIp = false;
    v.addressSettings = {};
    v.storedPreferredAddress.clear();
    v.setSessions(SessionsSnapshot{});
    v.receivedHistory.clear();
    v.sentHistory.clear();
    v.lastSampleTick = 0;
    v.setUsers({});
    v.setAuthAndKeys(KeyInventory{});
    v.page = 0;
    v.sshTab = 0;
    v.settingsTab = 0;
    v.activityTab = 0;
    v.setServerState(ServerState{});
    host.requests.clear();
}

// Making a view costs seconds under Wine: the painting tests share one per look and size, reset
// before each test. Each host holds an activation context, so they go in the reverse order of
// their making; the fixtures release them when their suite ends.
using HostKey = std::tuple<bool, int, int, int>;
inline std::vector<std::pair<HostKey, std::unique_ptr<ViewHost>>>& sharedHosts() {
    static std::vector<std::pair<HostKey, std::unique_ptr<ViewHost>>> hosts;
    return hosts;
}

// A popup host whose client area is width96 x height96 at 96 dpi, scaled to the look's DPI.
inline ViewHost& sharedHost(const Look& look, int width96, int height96) {
    const HostKey key{look.dark, look.dpi, width96, height96};
    ViewHost* host = nullptr;
    for (auto& [k, h] : sharedHosts())
        if (k == key) host = h.get();
    if (!host) {
        auto made = std::make_unique<ViewHost>(MulDiv(width96, look.dpi, 96), MulDiv(height96, look.dpi, 96), WS_POPUP);
        applyLook(*made, look);
        host = made.get();
        sharedHosts().emplace_back(key, std::move(made));
    }
    // The painter is one for the process; its DPI is the view's while the view paints.
    painter().setDpi(host->impl().dpi);
    resetView(*host);
    return *host;
}

inline void releaseSharedHosts() {
    while (!sharedHosts().empty()) sharedHosts().pop_back();
}

inline void paintClient(ViewHost& host, Canvas& canvas) {
    host.impl().paintWindow(canvas.dc(), {0, 0, canvas.width(), canvas.height()});
    GdiFlush();
}

inline RECT rowRect(ViewHost& host, int listId, int row) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageW(host.control(listId), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return r;
}

// One row as the list's custom draw paints it, through the main window's notification handler,
// into the canvas at the row's own list coordinates. Returns the handler's answer.
inline LRESULT paintRow(ViewHost& host, int listId, int row, Canvas& canvas) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = host.control(listId);
    draw.nmcd.hdr.idFrom = static_cast<UINT_PTR>(listId);
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    draw.nmcd.hdc = canvas.dc();
    draw.nmcd.rc = rowRect(host, listId, row);
    const LRESULT result = SendMessageW(host.window(), WM_NOTIFY, static_cast<WPARAM>(listId), reinterpret_cast<LPARAM>(&draw));
    GdiFlush();
    return result;
}

// The canvas a list's rows fit in: its columns plus room, rows rows high.
inline SIZE rowsSize(ViewHost& host, int listId, int rows) {
    const RECT first = rowRect(host, listId, 0);
    return {first.right + host.impl().d(40), (first.bottom - first.top) * rows};
}

// The first rows of a list painted into a canvas at their list coordinates.
inline std::unique_ptr<Canvas> paintRows(ViewHost& host, int listId, int count) {
    const SIZE size = rowsSize(host, listId, count);
    auto canvas = std::make_unique<Canvas>(size.cx, size.cy);
    for (int row = 0; row < count; ++row) EXPECT_EQ(paintRow(host, listId, row, *canvas), CDRF_SKIPDEFAULT);
    return canvas;
}

inline int channelDistance(COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
           std::abs(GetBValue(a) - GetBValue(b));
}

// The pixel of an area that differs most from the background: the core of a text or an icon.
inline COLORREF inkColour(const Canvas& canvas, RECT area, COLORREF background) {
    COLORREF best = background;
    int bestDistance = 0;
    for (int y = std::max(0, static_cast<int>(area.top)); y < std::min(canvas.height(), static_cast<int>(area.bottom)); ++y)
        for (int x = std::max(0, static_cast<int>(area.left)); x < std::min(canvas.width(), static_cast<int>(area.right)); ++x) {
            const int distance = channelDistance(canvas.pixel(x, y), background);
            if (distance > bestDistance) {
                bestDistance = distance;
                best = canvas.pixel(x, y);
            }
        }
    return best;
}

// The box around the clearly inked pixels of an area (left >= right when there are none).
inline RECT inkBox(const Canvas& canvas, RECT area, COLORREF background) {
    RECT r{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (channelDistance(canvas.pixel(x, y), background) > 60) {
                r.left = std::min<LONG>(r.left, x);
                r.right = std::max<LONG>(r.right, x + 1);
                r.top = std::min<LONG>(r.top, y);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

// Whether an area's ink is nearer to one colour than to another.
inline bool inkNearer(const Canvas& canvas, RECT area, COLORREF background, COLORREF expected, COLORREF other) {
    const COLORREF ink = inkColour(canvas, area, background);
    return ink != background && channelDistance(ink, expected) < channelDistance(ink, other);
}

inline int countClose(const Canvas& canvas, COLORREF colour, RECT area, int tolerance) {
    int n = 0;
    for (int y = std::max(0, static_cast<int>(area.top)); y < std::min(canvas.height(), static_cast<int>(area.bottom)); ++y)
        for (int x = std::max(0, static_cast<int>(area.left)); x < std::min(canvas.width(), static_cast<int>(area.right)); ++x)
            if (paint_test::closeTo(canvas.pixel(x, y), colour, tolerance)) ++n;
    return n;
}

inline std::string rectText(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

}  // namespace olvarin::test

#include "view/about_panel.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <cwchar>

#include "app/settings.h"
#include "app/text.h"
#include "app/update_check.h"
#include "toolkit/icons.h"
#include "view/formatters.h"

namespace olvarin {

namespace {

constexpr int kLicenceResource = 210;
constexpr wchar_t kDescription[] = L"Turns the Windows OpenSSH Server on and off, and manages who can sign in.";

bool classRegistered = false;

// The licence box and its frame share one background.
COLORREF editBackground(const Palette& palette) {
    return palette.dark ? RGB(0x27, 0x27, 0x27) : RGB(0xFB, 0xFB, 0xFB);
}

RECT shrunk(const RECT& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy}; }

// Resource 210 of the program's own module: the icon set's licence as UTF-8.
std::optional<std::string> licenceResource() {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kLicenceResource), RT_RCDATA);
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return std::nullopt;
    return std::string(static_cast<const char*>(bytes), SizeofResource(module, found));
}

bool isBlankLine(const std::wstring& line) {
    return line.find_first_not_of(L" \t") == std::wstring::npos;
}

}  // namespace

// ---- Texts ----

std::wstring asciiToWide(const char* text) { return update::bytesToWide(text); }

std::wstring rightsLine(const std::wstring& year) {
    return L"\u00A9 " + (year.empty() ? std::wstring() : year + L" ") + makerName;
}

std::wstring formatBuildDate(const std::wstring& date) {
    if (date.size() != 10) return date;
    // Read as the C library reads a number: leading blanks and a sign are accepted.
    auto number = [&](size_t at) { return std::wcstol(date.substr(at, 2).c_str(), nullptr, 10); };
    const long month = number(5);
    const long day = number(8);
    if (month < 1 || month > 12 || day < 1 || day > 31) return date;
    return std::to_wstring(day) + L" " + monthAbbreviation(static_cast<int>(month)) + L" " + date.substr(0, 4);
}

std::wstring reflowLicence(const std::wstring& licence) {
    std::wstring out;
    bool breakPending = false;
    size_t start = 0;
    while (start <= licence.size()) {
        size_t end = licence.find(L'\n', start);
        if (end == std::wstring::npos) end = licence.size();
        std::wstring line = licence.substr(start, end - start);
        std::erase(line, L'\r');
        start = end + 1;
        if (isBlankLine(line)) {
            breakPending = !out.empty();
            continue;
        }
        if (breakPending)
            out += L"\r\n\r\n";
        else if (!out.empty())
            out += L' ';
        breakPending = false;
        out += line;
    }
    return out;
}

std::wstring buildLicenceText(const std::wstring& version, const std::wstring& year) {
    return buildLicenceText(version, year, licenceResource());
}

std::wstring buildLicenceText(const std::wstring& version, const std::wstring& year,
                              const std::optional<std::string>& licence) {
    std::wstring text = L"Olvarin " + version + L"\r\n" + rightsLine(year) + L"\r\n\r\n";
    text += L"THIRD-PARTY COMPONENTS\r\n\r\n";
    text += L"Feather icons (" + std::wstring(iconSetUrl) + L"), MIT License:\r\n\r\n";
    if (!licence) return text + L"(The licence text is embedded in Olvarin.exe.)";
    return text + reflowLicence(utf8ToWide(*licence));
}

// ---- The front ----

AboutPanel::AboutPanel(HWND parent, int controlId, RequestSink sink)
    : AboutPanel(parent, controlId, std::move(sink), shellOpenLink) {}

AboutPanel::AboutPanel(HWND parent, int controlId, RequestSink sink, LinkOpener openLink)
    : impl_(std::make_unique<Impl>(parent, controlId, std::move(sink), std::move(openLink))) {}

AboutPanel::~AboutPanel() = default;

void AboutPanel::update(const Palette& palette, int dpi, const UpdateStatus& status) {
    impl_->palette = palette;
    impl_->dpi = dpi;
    impl_->status = status;
    if (!impl_->panel) impl_->createWindow();
}

void AboutPanel::place(const RECT& rect, bool visible) {
    HWND panel = impl_->panel;
    if (!panel) return;
    if (visible)
        SetWindowPos(panel, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOCOPYBITS | SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
    else
        SetWindowPos(panel, nullptr, -32000, -32000, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

void AboutPanel::setUpdateStatus(const UpdateStatus& status) {
    impl_->status = status;
    if (!impl_->panel) return;
    impl_->refreshUpdateButton();
    impl_->layout();
    InvalidateRect(impl_->panel, nullptr, FALSE);
}

void AboutPanel::setDpi(int dpi) {
    if (dpi == impl_->dpi) return;
    impl_->dpi = dpi;
    if (!impl_->panel) return;
    // The painter's fonts were made again for the new DPI; the old handle is gone.
    if (impl_->licenceEdit)
        SendMessageW(impl_->licenceEdit, WM_SETFONT, reinterpret_cast<WPARAM>(painter().font(MonoSmall)), TRUE);
    impl_->layout();
    RedrawWindow(impl_->panel, nullptr, nullptr, RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

void AboutPanel::setPalette(const Palette& palette) {
    impl_->palette = palette;
    if (impl_->panel) impl_->applyPalette();
}

// ---- The window ----

AboutPanel::Impl::Impl(HWND parent, int controlId, RequestSink sink, LinkOpener openLink)
    : parent(parent),
      controlId(controlId),
      sink(std::move(sink)),
      openLink(std::move(openLink)),
      version(runningVersion),
      buildDate(asciiToWide(programBuildDate)),
      rightsYear(buildDate.size() >= 4 ? buildDate.substr(0, 4) : std::wstring()) {}

AboutPanel::Impl::~Impl() {
    if (panel) DestroyWindow(panel);
}

void AboutPanel::Impl::createWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!classRegistered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = aboutPanelWndProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = aboutPanelClassName;
        classRegistered = RegisterClassExW(&wc) != 0;
    }
    // The window stores itself in panel at WM_NCCREATE.
    if (!CreateWindowExW(WS_EX_CONTROLPARENT, aboutPanelClassName, L"About", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 10,
                         10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), instance, this))
        return;
    addButton(AboutUpdateButton, L"Check for updates");
    addButton(AboutSiteLink, makerDomain);
    addButton(AboutMailLink, contactAddress);
    // The text comes with the first layout: wrapped to a 10-pixel box it would take the EDIT a second
    // to break into lines, and again for the font.
    licenceEdit = CreateWindowExW(
        0, L"EDIT", L"",
        WS_CHILD | WS_VSCROLL | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE, 0, 0, 10, 10, panel,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(AboutLicenceText)), instance, nullptr);
    if (licenceEdit) {
        SendMessageW(licenceEdit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
        SendMessageW(licenceEdit, WM_SETFONT, reinterpret_cast<WPARAM>(painter().font(MonoSmall)), TRUE);
        children[AboutLicenceText] = licenceEdit;
    }
    applyPalette();
    refreshUpdateButton();
}

void AboutPanel::Impl::addButton(int id, const std::wstring& caption) {
    HWND button = CreateWindowExW(0, L"BUTTON", caption.c_str(), WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 10, 10,
                                  panel, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                  nullptr);
    if (!button) return;
    SetWindowSubclass(button, aboutButtonSubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
    children[id] = button;
}

HWND AboutPanel::Impl::child(int id) const {
    const auto found = children.find(id);
    return found == children.end() ? nullptr : found->second;
}

void AboutPanel::Impl::applyPalette() {
    editBrush.reset(CreateSolidBrush(editBackground(palette)));
    // The theme makes the box's scroll bar follow the palette.
    if (licenceEdit) SetWindowTheme(licenceEdit, palette.dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    RedrawWindow(panel, nullptr, nullptr, RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

UpdateButtonState AboutPanel::Impl::buttonState() const { return updateButtonState(status, L"Check for updates"); }

void AboutPanel::Impl::refreshUpdateButton() {
    HWND button = child(AboutUpdateButton);
    if (!button) return;
    const UpdateButtonState state = buttonState();
    SetWindowTextW(button, state.label.c_str());
    // A disabled window keeps the focus it had, and the keyboard would then reach nothing.
    if (!state.enabled && GetFocus() == button) SetFocus(child(AboutSiteLink));
    EnableWindow(button, state.enabled);
    InvalidateRect(button, nullptr, FALSE);
}

void AboutPanel::Impl::layout() {
    if (!panel) return;
    RECT client{};
    GetClientRect(panel, &client);
    const int R = client.right;
    Painter& p = painter();
    constexpr UINT show = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;

    headerRect = {0, 0, R, d(108)};
    appTileRect = {d(20), d(22), d(20) + d(64), d(22) + d(64)};
    const int w = std::max(d(160), d(56) + p.textWidth(buttonState().label, Body));
    if (HWND button = child(AboutUpdateButton))
        SetWindowPos(button, nullptr, R - w - d(20), (headerRect.top + headerRect.bottom) / 2 - d(16), w, 2 * d(16),
                     show);
    progressRect = status.state == 3 ? RECT{appTileRect.right + d(18), d(90), R - d(24) - w - d(20), d(93)} : RECT{};

    const int infoTop = headerRect.bottom + d(12);
    infoCardRect = {0, infoTop, R, infoTop + 3 * d(48)};
    for (int k = 0; k < 3; ++k) cardRowRects[k] = {0, infoTop + k * d(48), R, infoTop + (k + 1) * d(48)};
    const std::pair<int, const wchar_t*> links[2] = {{AboutSiteLink, makerDomain}, {AboutMailLink, contactAddress}};
    for (int k = 0; k < 2; ++k) {
        HWND link = child(links[k].first);
        if (!link) continue;
        const RECT& row = cardRowRects[k];
        const int width = d(8) + p.textWidth(links[k].second, Body);
        const int top = row.top + d(12);
        SetWindowPos(link, nullptr, R - d(16) - width, top, width, row.bottom - d(12) - top, show);
    }

    const int licenceTop = infoCardRect.bottom + d(12);
    licenceCardRect = {0, licenceTop, R, std::max(licenceTop + d(150), static_cast<int>(client.bottom) - 1)};
    licenceTextRect = {licenceCardRect.left + d(16), licenceCardRect.top + d(46), licenceCardRect.right - d(16),
                       licenceCardRect.bottom - d(16)};
    if (licenceEdit) {
        const RECT box = shrunk(licenceTextRect, d(10), d(8));
        SetWindowPos(licenceEdit, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top, show);
        if (GetWindowTextLengthW(licenceEdit) == 0)
            SetWindowTextW(licenceEdit, buildLicenceText(version, rightsYear).c_str());
    }
}

void AboutPanel::Impl::paint(HDC dc, const RECT& client) {
    Painter& p = painter();
    p.begin(dc, client, {0, 0});
    p.blendBackground = palette.windowBackground;
    p.fillRect(client, palette.windowBackground, 1);
    p.blendBackground = palette.card;
    paintHeader();
    paintInfoCard();
    paintLicenceCard();
    p.end();
}

void AboutPanel::Impl::paintHeader() {
    Painter& p = painter();
    p.fillRoundRectBordered(headerRect, radius(8), palette.card, palette.border);
    p.fillRoundRect(appTileRect, radius(14), palette.accent, 1);
    p.drawIcon(IconTerminal, shrunk(appTileRect, d(15), d(15)), palette.onAccent, 2.2f);

    const int left = appTileRect.right + d(18);
    int right = headerRect.right;
    if (HWND button = child(AboutUpdateButton)) {
        RECT r{};
        GetWindowRect(button, &r);
        MapWindowPoints(HWND_DESKTOP, panel, reinterpret_cast<POINT*>(&r), 2);
        right = r.left;
    }
    right -= d(20);
    constexpr unsigned flags = TextVCenter | TextEllipsis;
    p.drawText(L"Olvarin", {left, d(20), right, d(46)}, Title, palette.text, flags);
    std::wstring versionLine = L"Version " + version;
    if (!buildDate.empty()) versionLine += L" \u00B7 Built " + formatBuildDate(buildDate);
    p.drawText(versionLine, {left, d(47), right, d(65)}, Small, palette.secondaryText, flags);
    // Idle after a good check the header keeps the description: the Settings page shows the result.
    if (status.state == 0 && !status.info.failed) {
        p.drawText(kDescription, {left, d(66), right, d(86)}, Small, palette.secondaryText, flags);
    } else {
        const UpdateStatusLine line = updateStatusLine(status, palette);
        p.drawText(line.text, {left, d(66), right, d(86)}, Small, line.colour, flags);
    }

    if (status.state == 3 && !isEmptyRect(progressRect)) {
        p.fillRoundRect(progressRect, radius(1.5f), palette.border, 1);
        const int percent = std::clamp(status.percent, 0, 100);
        RECT fill = progressRect;
        fill.right = fill.left + (progressRect.right - progressRect.left) * percent / 100;
        if (fill.right - fill.left > d(3)) p.fillRoundRect(fill, radius(1.5f), palette.accent, 1);
    }
}

void AboutPanel::Impl::paintInfoCard() {
    Painter& p = painter();
    p.fillRoundRectBordered(infoCardRect, radius(8), palette.card, palette.border);
    static const int icons[3] = {IconGlobe, IconMail, IconRightsMark};
    static const wchar_t* const captions[3] = {L"Website", L"Support", L"Copyright"};
    for (int k = 0; k < 3; ++k) {
        const RECT& row = cardRowRects[k];
        if (k > 0) p.fillRect({row.left + d(16), row.top, row.right - d(16), row.top + 1}, palette.border, 1);
        const int cy = (row.top + row.bottom) / 2;
        p.drawIcon(icons[k], {row.left + d(16), cy - d(10), row.left + d(36), cy + d(10)}, palette.text, 1.6f);
        p.drawText(captions[k], {row.left + d(52), row.top, row.right - d(220), row.bottom}, Body, palette.text,
                   TextVCenter | TextEllipsis);
    }
    // Where the other rows have their link, the rights row has the rights line.
    const RECT& rights = cardRowRects[2];
    p.drawText(rightsLine(rightsYear), {rights.right - d(220), rights.top, rights.right - d(16), rights.bottom}, Body,
               palette.secondaryText, TextRight | TextVCenter | TextEllipsis);
}

void AboutPanel::Impl::paintLicenceCard() {
    Painter& p = painter();
    const RECT& card = licenceCardRect;
    p.fillRoundRectBordered(card, radius(8), palette.card, palette.border);
    p.drawIcon(IconFileText, {card.left + d(16), card.top + d(14), card.left + d(36), card.top + d(34)}, palette.text,
               1.6f);
    p.drawText(L"Licence agreement", {card.left + d(52), card.top + d(12), card.right - d(16), card.top + d(36)},
               BodyStrong, palette.text, TextVCenter | TextEllipsis);
    p.fillRoundRect(licenceTextRect, radius(4), editBackground(palette), 1);
    p.strokeRoundRect(licenceTextRect, radius(4), palette.border, 1, 1);
}

void AboutPanel::Impl::drawButton(const DRAWITEMSTRUCT& item) {
    const int id = static_cast<int>(item.CtlID);
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool hover = id == hoveredId && !disabled;
    const bool focusCues = (SendMessageW(parent, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) == 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0 && focusCues;
    wchar_t caption[64] = {};
    GetWindowTextW(item.hwndItem, caption, 64);
    const std::wstring text = caption;
    const RECT& rect = item.rcItem;

    Painter& p = painter();
    p.begin(item.hDC, rect, {0, 0});
    p.blendBackground = palette.card;
    p.fillRect(rect, palette.card, 1);
    if (id == AboutSiteLink || id == AboutMailLink) {
        const COLORREF c = hover ? blendColor(palette.accent, palette.text, 25) : palette.accent;
        p.drawText(text, rect, Body, c, TextRight | TextVCenter);
        if (hover || focused)
            p.fillRect({rect.right - p.textWidth(text, Body), rect.bottom - d(3), rect.right, rect.bottom - d(2)}, c, 1);
    } else {
        const int kind = buttonState().primary ? ButtonAccent : ButtonStandard;
        const bool pressed = (item.itemState & ODS_SELECTED) != 0;
        p.drawButtonFace(palette, rect, kind, hover, pressed, disabled);
        p.drawIconLabel(rect, updateIcon(status), text, Body, palette.buttonTextColor(kind, pressed, disabled), 16);
        if (focused) p.strokeRoundRect(shrunk(rect, 1, 1), radius(4), palette.text, 1.5f, 1);
    }
    p.end();
}

void AboutPanel::Impl::moveFocus(WPARAM wParam, LPARAM lParam) {
    const HWND root = GetAncestor(panel, GA_ROOT);
    HWND target = reinterpret_cast<HWND>(wParam);
    if (!LOWORD(lParam)) target = GetNextDlgTabItem(root, GetFocus(), wParam != 0);
    if (!target) return;
    // As IsDialogMessage does for Tab elsewhere: keyboard use shows the focus cues.
    SendMessageW(root, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    SetFocus(target);
}

void AboutPanel::Impl::onCommand(int id, int code) {
    if (code != BN_CLICKED) return;
    switch (id) {
    case AboutUpdateButton:
        activateUpdateAction(status, sink, parent, openLink);
        break;
    case AboutSiteLink:
        openTrustedLink(parent, makerSiteUrl, openLink);
        break;
    case AboutMailLink:
        openTrustedLink(parent, contactMailLink, openLink);
        break;
    default:
        break;
    }
}

LRESULT AboutPanel::Impl::windowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND window = panel;
    switch (message) {
    case WM_SIZE:
        layout();
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT:
        paintThroughBackBuffer(window, [this](HDC dc, const RECT& client) { paint(dc, client); });
        return 0;
    // The same picture into a caller's DC (PrintWindow, and the tests' read-back).
    case WM_PRINTCLIENT: {
        RECT client{};
        GetClientRect(window, &client);
        if (!isEmptyRect(client)) paint(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_DRAWITEM:
        drawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return 1;
    case WM_ERASEBKGND:
        return 1;
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, palette.secondaryText);
        SetBkColor(dc, editBackground(palette));
        return reinterpret_cast<LRESULT>(editBrush.get());
    }
    // The licence box is a multi-line EDIT, and the main window's loop runs IsDialogMessage: on
    // Escape the box posts WM_CLOSE to its parent, which would destroy the panel, and on Tab it
    // sends WM_NEXTDLGCTL, which only a dialog answers. Escape does nothing here, as elsewhere in
    // the window; Tab goes on through the window's tab order.
    case WM_CLOSE:
        return 0;
    case WM_NEXTDLGCTL:
        moveFocus(wParam, lParam);
        return 0;
    case WM_NCDESTROY:
        panel = nullptr;
        licenceEdit = nullptr;
        hoveredId = 0;
        children.clear();
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK aboutPanelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    AboutPanel::Impl* impl = nullptr;
    if (message == WM_NCCREATE) {
        impl = static_cast<AboutPanel::Impl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
        impl->panel = window;
    } else {
        impl = reinterpret_cast<AboutPanel::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (!impl) return DefWindowProcW(window, message, wParam, lParam);
    return impl->windowProc(message, wParam, lParam);
}

LRESULT CALLBACK aboutButtonSubclassProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR data) {
    auto* impl = reinterpret_cast<AboutPanel::Impl*>(data);
    const int id = GetDlgCtrlID(button);
    switch (message) {
    case WM_SETCURSOR:
        if (IsWindowEnabled(button)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return 1;
        }
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        if (id != impl->hoveredId) {
            if (HWND previous = impl->child(impl->hoveredId)) InvalidateRect(previous, nullptr, FALSE);
            impl->hoveredId = id;
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof(track);
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = button;
            TrackMouseEvent(&track);
            InvalidateRect(button, nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
        if (id == impl->hoveredId) {
            impl->hoveredId = 0;
            InvalidateRect(button, nullptr, FALSE);
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(button, aboutButtonSubclassProc, 1);
        break;
    default:
        break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace olvarin

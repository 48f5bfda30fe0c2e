// The About page: a child window of its own with the program's tile, version and build date, the
// update status and button, links to the maker's site and help address, the rights line and a
// scrolling box with the notices of the components the program carries.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/painter.h"
#include "toolkit/palette.h"
#include "view/update_texts.h"

namespace olvarin {

inline constexpr wchar_t aboutPanelClassName[] = L"Olvarin.AboutPanel";

// Control ids inside the panel.
enum AboutControlId : int {
    AboutUpdateButton = 300,
    AboutSiteLink = 301,
    AboutMailLink = 302,
    AboutLicenceText = 303,
};

class AboutPanel {
public:
    AboutPanel(HWND parent, int controlId, RequestSink sink);
    // The same with the function that hands trusted links to the shell.
    AboutPanel(HWND parent, int controlId, RequestSink sink, LinkOpener openLink);
    ~AboutPanel();
    AboutPanel(const AboutPanel&) = delete;
    AboutPanel& operator=(const AboutPanel&) = delete;

    // Stores the three; creates the (hidden) window when there is none yet.
    void update(const Palette& palette, int dpi, const UpdateStatus& status);
    // Shows the panel at rect, or hides it off-screen.
    void place(const RECT& rect, bool visible);
    void setUpdateStatus(const UpdateStatus& status);
    void setDpi(int dpi);
    void setPalette(const Palette& palette);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The panel's state. The window keeps a pointer to it in its user data.
struct AboutPanel::Impl {
    HWND parent = nullptr;
    HWND panel = nullptr;
    HWND licenceEdit = nullptr;
    int32_t controlId = 0;
    RequestSink sink;
    LinkOpener openLink;
    Palette palette = makePalette(false);
    int32_t dpi = 96;
    int32_t hoveredId = 0;
    UpdateStatus status;
    UniqueBrush editBrush;
    std::map<int, HWND> children;
    RECT headerRect{}, infoCardRect{}, cardRowRects[3]{}, licenceCardRect{}, appTileRect{}, progressRect{},
        licenceTextRect{};
    std::wstring version;
    std::wstring buildDate;
    std::wstring rightsYear;

    Impl(HWND parent, int controlId, RequestSink sink, LinkOpener openLink);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void createWindow();
    void addButton(int id, const std::wstring& caption);
    HWND child(int id) const;
    void applyPalette();
    void refreshUpdateButton();
    UpdateButtonState buttonState() const;
    void layout();
    // The whole client area into dc (WM_PAINT's back buffer, or WM_PRINTCLIENT's DC).
    void paint(HDC dc, const RECT& client);
    void paintHeader();
    void paintInfoCard();
    void paintLicenceCard();
    void drawButton(const DRAWITEMSTRUCT& item);
    void onCommand(int id, int code);
    // WM_NEXTDLGCTL from the licence box: to the given window, or the next or previous tab stop of
    // the top-level window.
    void moveFocus(WPARAM wParam, LPARAM lParam);
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam);
    int d(int value) const { return MulDiv(value, dpi, 96); }
    float radius(float value) const { return dpi * value / 96.0f; }
};

LRESULT CALLBACK aboutPanelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK aboutButtonSubclassProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data);

// The text of the licence box: the program's name, version and rights line, then the icon set's
// licence from resource 210, re-flowed into paragraphs.
std::wstring buildLicenceText(const std::wstring& version, const std::wstring& year);
// The same with the licence's UTF-8 bytes given; nullopt stands for a missing resource.
std::wstring buildLicenceText(const std::wstring& version, const std::wstring& year,
                              const std::optional<std::string>& licence);
// Joins hard-wrapped lines with a blank so that the box can wrap them: one paragraph per block of
// lines, a run of blank lines is one paragraph break (CR LF CR LF), and no break stands before the
// first paragraph or after the last, so a final line break adds nothing.
std::wstring reflowLicence(const std::wstring& licence);
// "© 2026 Olvarin": the rights year and the maker's name; without a year just the name after ©.
std::wstring rightsLine(const std::wstring& year);
// "2026-12-13" gives "13 Dec 2026"; a text of another length, month or day comes back unchanged.
std::wstring formatBuildDate(const std::wstring& date);
// One UTF-16 code unit per byte.
std::wstring asciiToWide(const char* text);

}  // namespace olvarin

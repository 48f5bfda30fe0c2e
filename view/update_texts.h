// What the Settings page's update row and the About panel's header say about the self-update, the
// one action behind both update buttons, and the guard through which every web or mail link opens.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/app_records.h"
#include "toolkit/palette.h"

namespace olvarin {

// The view's request sink: the App's submit.
using RequestSink = std::function<void(const Request&)>;
// Hands a link to the shell; tests record it instead.
using LinkOpener = std::function<void(HWND owner, const std::wstring& url)>;

// One snapshot of the update machinery as the view holds it.
struct UpdateStatus {
    int32_t state = 0;  // 0 idle, 1 checking, 2 a newer version, 3 downloading, 4 installing
    std::wstring version;  // the offered version (states 2 to 4)
    int32_t percent = 0;   // download progress (state 3)
    UpdateInfo info;
    bool canInstallInPlace = false;
    bool elevated = false;
};

struct UpdateButtonState {
    std::wstring label;
    bool enabled = true;
    bool primary = false;  // accent face
};

struct UpdateStatusLine {
    std::wstring text;
    COLORREF colour = 0;
    int32_t icon = 0;  // IconId
};

// The Settings page passes "Check now", the About panel "Check for updates".
UpdateButtonState updateButtonState(const UpdateStatus& status, const std::wstring& defaultLabel);
int32_t updateIcon(const UpdateStatus& status);
UpdateStatusLine updateStatusLine(const UpdateStatus& status, const Palette& palette);
// "Not checked yet", "Last checked today at 09:05" or "Last checked 2026-12-12 09:05".
std::wstring lastCheckedText(const UpdateInfo& info);
// The same against a given local date, "YYYY-MM-DD".
std::wstring lastCheckedText(const UpdateInfo& info, const std::wstring& today);

// A click on an update button: a check, an install, or the offered installer's page in the browser.
void activateUpdateAction(const UpdateStatus& status, const RequestSink& sink, HWND owner);
void activateUpdateAction(const UpdateStatus& status, const RequestSink& sink, HWND owner, const LinkOpener& open);

// Opens url with the shell when it is one of the program's own trusted addresses; ignores any other.
void openTrustedLink(HWND owner, const std::wstring& url);
void openTrustedLink(HWND owner, const std::wstring& url, const LinkOpener& open);
// Exactly the maker's site, exactly the help mail link, or the update base address followed by a
// plain file name (letters, digits, "-", "_", "."; never ".."), so neither host nor path can move.
bool isTrustedLink(const std::wstring& url);
// ShellExecute "open" with owner as parent; failures are not reported.
void shellOpenLink(HWND owner, const std::wstring& url);

}  // namespace olvarin

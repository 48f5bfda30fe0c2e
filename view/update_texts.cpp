#include "view/update_texts.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>

#include "app/settings.h"
#include "app/update_check.h"
#include "toolkit/icons.h"

namespace olvarin {

UpdateButtonState updateButtonState(const UpdateStatus& status, const std::wstring& defaultLabel) {
    switch (status.state) {
    case 1:
        return {L"Checking\u2026", false, false};
    case 2:
        if (status.canInstallInPlace) return {L"Update now", status.elevated, true};
        return {L"Download setup", !status.info.setupUrl.empty(), true};
    case 3:
        return {L"Downloading\u2026", false, false};
    case 4:
        return {L"Installing\u2026", false, false};
    default:
        return {status.info.failed ? L"Try again" : defaultLabel, true, false};
    }
}

int32_t updateIcon(const UpdateStatus& status) {
    if (status.state == 1) return IconClock;
    if (status.state >= 2 && status.state <= 4) return IconDownload;
    return IconRefresh;
}

UpdateStatusLine updateStatusLine(const UpdateStatus& status, const Palette& palette) {
    const std::wstring& v = status.version;
    const std::wstring running = runningVersion;
    switch (status.state) {
    case 1:
        return {L"Checking " + std::wstring(makerDomain) + L" for a newer version\u2026", palette.secondaryText,
                IconClock};
    case 2:
        if (status.info.failed) return {status.info.message, palette.error, IconAlertCircle};
        if (status.canInstallInPlace && status.elevated)
            return {L"Version " + v + L" is available (you have " + running + L").", palette.accent, IconDownload};
        if (status.canInstallInPlace)
            return {L"Version " + v + L" is available. Run Olvarin as administrator to install it.", palette.accent,
                    IconDownload};
        return {L"Version " + v + L" is available. Install Olvarin with its setup to get updates.", palette.accent,
                IconDownload};
    case 3:
        return {L"Downloading version " + v + L"\u2026  " + std::to_wstring(status.percent) + L"%", palette.accent,
                IconDownload};
    case 4:
        return {L"Installing version " + v + L". Olvarin closes and starts again by itself.", palette.accent,
                IconDownload};
    default:
        if (status.info.failed) return {status.info.message, palette.error, IconAlertCircle};
        if (!status.info.lastChecked.empty())
            return {status.info.message, palette.text, status.info.upToDate ? IconCheckCircle : IconInfo};
        return {L"Updates have not been checked yet", palette.text, IconInfo};
    }
}

std::wstring lastCheckedText(const UpdateInfo& info) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t today[16];
    swprintf(today, 16, L"%04u-%02u-%02u", unsigned{now.wYear}, unsigned{now.wMonth}, unsigned{now.wDay});
    return lastCheckedText(info, today);
}

std::wstring lastCheckedText(const UpdateInfo& info, const std::wstring& today) {
    const std::wstring& stamp = info.lastChecked;
    if (stamp.empty()) return L"Not checked yet";
    if (stamp.size() > 11 && stamp.compare(0, 10, today) == 0) return L"Last checked today at " + stamp.substr(11);
    return L"Last checked " + stamp;
}

void activateUpdateAction(const UpdateStatus& status, const RequestSink& sink, HWND owner) {
    activateUpdateAction(status, sink, owner, shellOpenLink);
}

void activateUpdateAction(const UpdateStatus& status, const RequestSink& sink, HWND owner, const LinkOpener& open) {
    if (status.state == 0) {
        Request request;
        request.kind = RequestKind::CheckForUpdates;
        request.flag = false;
        request.name = status.version;
        if (sink) sink(request);
    } else if (status.state == 2) {
        if (!status.canInstallInPlace) {
            openTrustedLink(owner, status.info.setupUrl, open);
        } else if (status.elevated) {
            Request request;
            request.kind = RequestKind::InstallUpdate;
            request.name = status.version;
            if (sink) sink(request);
        }
    }
}

bool isTrustedLink(const std::wstring& url) {
    if (url.empty()) return false;
    if (url == makerSiteUrl || url == contactMailLink) return true;
    const std::wstring base = updateBaseUrl;
    if (url.size() <= base.size() || url.compare(0, base.size(), base) != 0) return false;
    std::string name;
    for (size_t i = base.size(); i < url.size(); ++i) {
        if (url[i] >= 0x80) return false;
        name += static_cast<char>(url[i]);
    }
    return update::isSafeFileName(name);
}

void openTrustedLink(HWND owner, const std::wstring& url) { openTrustedLink(owner, url, shellOpenLink); }

void openTrustedLink(HWND owner, const std::wstring& url, const LinkOpener& open) {
    if (isTrustedLink(url) && open) open(owner, url);
}

void shellOpenLink(HWND owner, const std::wstring& url) {
    // The shell may hand the link to extensions that need a single-threaded COM apartment; the
    // calling (UI) thread keeps it for its life, since the shell can still be at work after the call.
    static thread_local const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    (void)com;
    ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace olvarin

// The main window's user-interface layer: a thin front over View::Impl. The App builds it at
// WM_CREATE, hands it every message of the window and every back-end result, and receives each
// user action as a Request through the sink. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_records.h"

namespace olvarin {

class View {
public:
    View(HWND mainWindow, std::function<void(const Request&)> requestSink);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    void create();
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    bool isDark();
    void dpiChanged();
    void setInstallContext(bool canInstallInPlace, bool elevated);

    void selectPage(int page);
    void selectSshTab(int tab);
    void selectSettingsTab(int tab);
    void selectActivityTab(int tab);

    void log(const std::wstring& text);
    void setBusy(bool busy, const std::wstring& status);
    void setStatus(const std::wstring& text);
    void setServerState(const ServerState& state);
    void setUsers(const std::vector<Account>& accounts);
    void setAuthAndKeys(const KeyInventory& inventory);
    void setSessions(const SessionsSnapshot& snapshot);
    void showCreatedKey(const CreatedKey& key);
    void publicIpResult(const std::wstring& ip, bool ok, const std::wstring& text, bool userInitiated);

    int updateState();
    void setUpdateState(int state, const std::wstring& version, int percent);
    void setUpdateInfo(const UpdateInfo& info);
    void showUpdateAvailable(const std::wstring& version);

    struct Impl;
    // For tests: the state behind the front.
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace olvarin

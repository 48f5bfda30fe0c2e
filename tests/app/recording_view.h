// A stand-in for the main window's View in the App tests: it records every call the App makes (as
// one line of text, with the calling thread) and answers the App's questions (theme, update state,
// the "Update available" dialog) as the test says.
//
// It defines View's members, so exactly one .cpp of a test program includes it, and that program
// never links the real view.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "view/view.h"

namespace olvarin::test {

// What the "Update available" dialog does when it opens.
enum class UpdateDialogAnswer { later, install, skip };

struct ViewCall {
    std::wstring text;  // "name|argument|argument"
    DWORD thread = 0;
};

struct ViewRecord {
    std::vector<ViewCall> calls;
    bool dark = false;
    int updateState = 0;
    UpdateDialogAnswer dialogAnswer = UpdateDialogAnswer::later;
    std::function<void(const Request&)> sink;
    HWND window = nullptr;
    int views = 0;  // views that exist now

    // The last records handed over.
    ServerState state;
    std::vector<ServerState> states;
    SessionsSnapshot sessions;
    KeyInventory keys;
    CreatedKey createdKey;
    UpdateInfo updateInfo;

    void clear() { calls.clear(); }
    std::vector<std::wstring> texts(size_t from = 0) const {
        std::vector<std::wstring> out;
        for (size_t i = from; i < calls.size(); ++i) out.push_back(calls[i].text);
        return out;
    }
    size_t count(const std::wstring& prefix) const {
        size_t n = 0;
        for (const ViewCall& call : calls)
            if (call.text.rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

inline ViewRecord& viewRecord() {
    static ViewRecord record;
    return record;
}

inline std::wstring flagText(bool value) { return value ? L"1" : L"0"; }

inline void recordCall(std::wstring text) { viewRecord().calls.push_back({std::move(text), GetCurrentThreadId()}); }

}  // namespace olvarin::test

namespace olvarin {

struct View::Impl {
    HWND window = nullptr;
    std::function<void(const Request&)> sink;
};

View::View(HWND mainWindow, std::function<void(const Request&)> requestSink) : impl_(std::make_unique<Impl>()) {
    impl_->window = mainWindow;
    impl_->sink = std::move(requestSink);
    test::ViewRecord& record = test::viewRecord();
    record.window = mainWindow;
    record.sink = impl_->sink;
    ++record.views;
}

View::~View() {
    test::viewRecord().sink = nullptr;
    --test::viewRecord().views;
    test::recordCall(L"~View");
}

void View::create() { test::recordCall(L"create"); }

// Paints are recorded and left to the default procedure; only a shown window has them.
bool View::handleMessage(UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_PAINT) test::recordCall(L"paint");
    return false;
}

bool View::isDark() {
    test::recordCall(L"isDark");
    return test::viewRecord().dark;
}

void View::dpiChanged() { test::recordCall(L"dpiChanged"); }

void View::setInstallContext(bool canInstallInPlace, bool elevated) {
    test::recordCall(L"setInstallContext|" + test::flagText(canInstallInPlace) + L"|" + test::flagText(elevated));
}

void View::selectPage(int page) { test::recordCall(L"selectPage|" + std::to_wstring(page)); }
void View::selectSshTab(int tab) { test::recordCall(L"selectSshTab|" + std::to_wstring(tab)); }
void View::selectSettingsTab(int tab) { test::recordCall(L"selectSettingsTab|" + std::to_wstring(tab)); }
void View::selectActivityTab(int tab) { test::recordCall(L"selectActivityTab|" + std::to_wstring(tab)); }

void View::log(const std::wstring& text) { test::recordCall(L"log|" + text); }

void View::setBusy(bool busy, const std::wstring& status) {
    test::recordCall(L"setBusy|" + test::flagText(busy) + L"|" + status);
}

void View::setStatus(const std::wstring& text) { test::recordCall(L"setStatus|" + text); }

void View::setServerState(const ServerState& state) {
    test::viewRecord().state = state;
    test::viewRecord().states.push_back(state);
    test::recordCall(L"setServerState|running=" + test::flagText(state.running) +
                     L"|selfTest=" + std::to_wstring(state.selfTest.kind));
}

void View::setUsers(const std::vector<Account>& accounts) {
    std::wstring names;
    for (const Account& account : accounts) names += (names.empty() ? L"" : L",") + account.name;
    test::recordCall(L"setUsers|" + names);
}

void View::setAuthAndKeys(const KeyInventory& inventory) {
    test::viewRecord().keys = inventory;
    test::recordCall(L"setAuthAndKeys|keys=" + std::to_wstring(inventory.keys.size()));
}

void View::setSessions(const SessionsSnapshot& snapshot) {
    test::viewRecord().sessions = snapshot;
    test::recordCall(L"setSessions|live=" + std::to_wstring(snapshot.live.size()) +
                     L"|blocked=" + std::to_wstring(snapshot.blocked.size()));
}

void View::showCreatedKey(const CreatedKey& key) {
    test::viewRecord().createdKey = key;
    test::recordCall(L"showCreatedKey|" + key.user);
}

void View::publicIpResult(const std::wstring& ip, bool ok, const std::wstring& text, bool userInitiated) {
    test::recordCall(L"publicIpResult|" + ip + L"|" + test::flagText(ok) + L"|" + text + L"|" +
                     test::flagText(userInitiated));
}

int View::updateState() { return test::viewRecord().updateState; }

void View::setUpdateState(int state, const std::wstring& version, int percent) {
    test::viewRecord().updateState = state;
    test::recordCall(L"setUpdateState|" + std::to_wstring(state) + L"|" + version + L"|" + std::to_wstring(percent));
}

void View::setUpdateInfo(const UpdateInfo& info) {
    test::viewRecord().updateInfo = info;
    test::recordCall(L"setUpdateInfo|" + info.message + L"|failed=" + test::flagText(info.failed) +
                     L"|upToDate=" + test::flagText(info.upToDate) + L"|" + info.setupUrl);
}

void View::showUpdateAvailable(const std::wstring& version) {
    test::recordCall(L"showUpdateAvailable|" + version);
    Request request;
    request.name = version;
    switch (test::viewRecord().dialogAnswer) {
    case test::UpdateDialogAnswer::install:
        request.kind = RequestKind::InstallUpdate;
        impl_->sink(request);
        break;
    case test::UpdateDialogAnswer::skip:
        request.kind = RequestKind::SkipVersion;
        impl_->sink(request);
        break;
    case test::UpdateDialogAnswer::later:
        break;
    }
}

}  // namespace olvarin

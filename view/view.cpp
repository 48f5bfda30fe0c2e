// The View the App holds: a thin front that forwards to View::Impl.
#include "view/view.h"

#include "toolkit/modal_loop.h"
#include "view/view_impl.h"

namespace olvarin {

View::View(HWND mainWindow, std::function<void(const Request&)> requestSink)
    : impl_(std::make_unique<Impl>(mainWindow, std::move(requestSink))) {}

View::~View() = default;

void View::create() { impl_->create(); }

bool View::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    followModalLoopMessage(impl_->mainWindow, message, wParam);
    if (!impl_->built) return false;
    return impl_->handleMessage(message, wParam, lParam, result);
}

bool View::isDark() { return impl_->dark; }
void View::dpiChanged() { impl_->dpiChanged(); }
void View::setInstallContext(bool canInstallInPlace, bool elevated) {
    impl_->setInstallContext(canInstallInPlace, elevated);
}

void View::selectPage(int page) { impl_->selectPage(page); }
void View::selectSshTab(int tab) { impl_->selectSshTab(tab); }
void View::selectSettingsTab(int tab) { impl_->selectSettingsTab(tab); }
void View::selectActivityTab(int tab) { impl_->selectActivityTab(tab); }

void View::log(const std::wstring& text) { impl_->appendEvent(text); }
void View::setBusy(bool busy, const std::wstring& status) { impl_->setBusy(busy, status); }
void View::setStatus(const std::wstring& text) { impl_->setStatus(text); }
void View::setServerState(const ServerState& state) { impl_->setServerState(state); }
void View::setUsers(const std::vector<Account>& accounts) { impl_->setUsers(accounts); }
void View::setAuthAndKeys(const KeyInventory& inventory) { impl_->setAuthAndKeys(inventory); }
void View::setSessions(const SessionsSnapshot& snapshot) { impl_->setSessions(snapshot); }
// The two dialogs that events open wait for any open dialog or menu to close first, and for the
// user to bring a minimised window back.
void View::showCreatedKey(const CreatedKey& key) {
    Impl* impl = impl_.get();
    openWhenNoModalLoop(impl, 0, impl->mainWindow, [impl, key] { impl->showCreatedKey(key); });
}
void View::publicIpResult(const std::wstring& ip, bool ok, const std::wstring& text, bool userInitiated) {
    impl_->publicIpResult(ip, ok, text, userInitiated);
}

int View::updateState() { return impl_->updateState; }
void View::setUpdateState(int state, const std::wstring& version, int percent) {
    impl_->setUpdateState(state, version, percent);
}
void View::setUpdateInfo(const UpdateInfo& info) { impl_->setUpdateInfo(info); }
void View::showUpdateAvailable(const std::wstring& version) {
    Impl* impl = impl_.get();
    // Only the latest offer opens.
    openWhenNoModalLoop(impl, 1, impl->mainWindow, [impl, version] { impl->showUpdateAvailable(version); });
}

}  // namespace olvarin

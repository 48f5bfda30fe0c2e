// The main window's own painting: background, sidebar header, page header, pages and status bar.
#include <algorithm>

#include "view/view_impl.h"

namespace olvarin {

void View::Impl::onPaint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(mainWindow, &ps);
    if (HBRUSH brush = backgroundBrush(palette.windowBackground)) FillRect(dc, &ps.rcPaint, brush);
    EndPaint(mainWindow, &ps);
}

Notice View::Impl::sshNotice() const {
    if (!serverState.installed)
        return {L"OpenSSH Server is not installed. Turn on the SSH server on Overview first; then choose here how "
                L"people sign in.",
                NoticeWarning};
    if (!keys.errors.empty()) return {keys.errors.front(), NoticeError};
    if (keys.loaded && !keys.pubkeyAuthentication)
        return {L"Public key authentication is off, so authorized keys cannot sign in. They stay installed.",
                NoticeWarning};
    if (keys.loaded && !keys.passwordAuthentication)
        return {L"Password authentication is off: only authorized keys can sign in.", NoticeSuccess};
    if (sshTab == 1 && std::any_of(keys.keys.begin(), keys.keys.end(), [](const KeyEntry& k) { return k.ignored; }))
        return {L"Not used: the key is in an administrator's own authorized_keys file; administrators sign in with "
                L"administrators_authorized_keys.",
                NoticeInfo};
    return {};
}

Notice View::Impl::historyNotice() const {
    if (!sessions.historyError.empty()) return {sessions.historyError, NoticeError};
    if (sessions.loaded && sessions.logSources.empty())
        return {L"sshd's log has no sign-in lines yet, so user names are not known. Olvarin records the "
                L"connections it sees while it runs.",
                NoticeWarning};
    return {};
}

}  // namespace olvarin

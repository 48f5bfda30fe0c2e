// The address, block, session and update dialogs, and the tests behind them.
#include "view/dialogs.h"

#include "app/system.h"
#include "app/version.h"
#include "server/firewall_block.h"
#include "view/formatters.h"

namespace olvarin {

bool runViewDialog(View::Impl& view, const FormSpec& spec, FormResult& result) {
    // Timers and posted events keep running inside the dialog's loop; one of them may close the
    // main window, which deletes the view. Only this copy of the handle is read afterwards.
    const HWND owner = view.mainWindow;
    // runFormDialog blocks in its own message loop until the dialog closes, so anything in the
    // view may change before it returns.
    result = runFormDialog(owner, view.palette, view.dpi, spec);
    return IsWindow(owner) != FALSE;
}

// Format errors from validateAddressInput come first. The text is then parsed and normalised and
// compared with each listed entry's normalised text, so a repeat written differently is still
// caught. The message names the entry as it is stored. Text that passes the format check but does
// not parse is accepted.
std::wstring addAddressValidator(const View::Impl& view, const std::wstring& text) {
    std::wstring error = validateAddressInput(text);
    if (!error.empty()) return error;
    AddressEntry typed;
    if (!parseAddress(text, typed.address, typed.port)) return {};
    const std::wstring key = normalizedAddress(typed.addressText());
    for (const AddressEntry& entry : view.addresses)
        if (normalizedAddress(entry.addressText()) == key) return entry.addressText() + L" is already in the list.";
    return {};
}

// The format check runs first, then isBlocked, which compares canonical forms, so a differently
// written copy of a blocked address is reported.
std::wstring blockAddressValidator(const View::Impl& view, const std::wstring& text) {
    std::wstring error = validateBlockAddress(text);
    if (!error.empty()) return error;
    if (view.isBlocked(text)) return text + L" is already blocked.";
    return {};
}

void View::Impl::addAddressDialog() {
    FormSpec spec{.title = L"Add address",
                  .message = L"An IP address or a domain that reaches this PC, such as your router's public address "
                             L"or a DNS name. Add :port when SSH is forwarded from a port other than 22.",
                  .okLabel = L"Add address",
                  .width = 460,
                  .messageLines = 3,
                  .iconId = IconGlobe,
                  .okIcon = IconPlus};
    // Values come back in field order: values[0] is the address and values[1] the optional name.
    // The validator checks against the view's address list each time it runs.
    spec.fields = {
        {.label = L"Address",
         .placeholder = L"e.g. " + std::wstring(sampleDomain) + L" or 203.0.113.7:2222",
         .required = true,
         .maxLength = 280,
         .validator = [this](const std::wstring& text) { return addAddressValidator(*this, text); },
         .leadingIcon = IconGlobe},
        {.label = L"Name (optional)", .placeholder = L"e.g. Office router", .maxLength = 40, .leadingIcon = IconTag},
    };
    FormResult result;
    // Nothing is added when the window is gone or the user cancels.
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    addAddress(result.values[0], result.values[1]);
}

void View::Impl::blockAddressDialog() {
    FormSpec spec{.title = L"Block address",
                  .message = L"Windows Firewall blocks SSH (port 22) from this address on every network. Open "
                             L"sessions from it are disconnected.",
                  .okLabel = L"Block",
                  .iconId = IconBlocked,
                  .okIcon = IconBlocked};
    spec.fields = {
        {.label = L"IP address",
         .placeholder = L"e.g. 203.0.113.7",
         .required = true,
         .maxLength = 64,
         .validator = [this](const std::wstring& text) { return blockAddressValidator(*this, text); },
         .leadingIcon = IconGlobe},
    };
    FormResult result;
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    Request request;
    request.kind = RequestKind::BlockAddress;
    // The address is sent as typed. Only the validator compares canonical forms.
    request.name = result.values[0];
    requestSink(request);
}

void View::Impl::confirmBlockAddress(const std::wstring& address) {
    // The caller's text may live in a list that a refresh replaces while the dialog is open.
    const std::wstring target = address;
    // The address is checked again for format and for an existing block before asking. If either
    // check fails, no dialog is shown.
    if (!canBlockAddress(target)) return;
    const std::wstring canonical = canonicalAddress(target);
    // Live sessions are counted by canonical address, so the message can say how many will drop.
    // Example: 2 gives ", and its 2 open sessions are disconnected", and 0 leaves the tail empty.
    size_t open = 0;
    for (const Session& session : sessions.live)
        if (canonicalAddress(session.address) == canonical) ++open;
    std::wstring tail;
    if (open > 0)
        tail = L", and its " + std::to_wstring(open) + (open == 1 ? L" open session is" : L" open sessions are") +
               L" disconnected";
    const FormSpec spec{.title = L"Block " + target + L"?",
                        .message = L"Windows Firewall will block SSH (port 22) from " + target + tail +
                                   L". The block stays until you remove it on Activity \u203A Blocked addresses.",
                        .okLabel = L"Block",
                        .messageLines = 3,
                        .iconId = IconBlocked,
                        .okIcon = IconBlocked,
                        .danger = true};
    FormResult result;
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    Request request;
    request.kind = RequestKind::BlockAddress;
    // The request carries the copy made before the dialog, not the caller's reference.
    request.name = target;
    requestSink(request);
}

void View::Impl::confirmClearHistory() {
    const FormSpec spec{.title = L"Clear session history?",
                        .message = L"Removes all " + countPhrase(sessions.history.size(), L"session", L"sessions") +
                                   L" from Olvarin's history. Active sessions stay, and the Windows event log is not "
                                   L"changed. This cannot be undone.",
                        .okLabel = L"Clear history",
                        .messageLines = 3,
                        .iconId = IconTrash,
                        .okIcon = IconTrash,
                        .danger = true};
    FormResult result;
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    sendRequest(RequestKind::ClearHistory);
}

void View::Impl::confirmDisconnect(const Session& session) {
    // A copy: the live list may be refreshed while the dialog is open.
    const Session target = session;
    // IPv6 sessions and sessions without a local address return with no dialog. The title uses the
    // user name, or the address when the user is unknown.
    if (target.ipv6 || target.localAddress.empty()) return;
    const FormSpec spec{.title = L"Disconnect " + (target.user.empty() ? target.address : target.user) + L"?",
                        .message = L"Closes the SSH session from " + target.address + L":" +
                                   std::to_wstring(target.port) +
                                   L" now; programs running in it stop. The SSH server keeps running, so they can "
                                   L"connect again.",
                        .okLabel = L"Disconnect",
                        .iconId = IconLogOut,
                        .okIcon = IconLogOut,
                        .danger = true};
    FormResult result;
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    Request request;
    request.kind = RequestKind::DisconnectSession;
    // The request carries the session copied before the modal loop.
    request.session = target;
    requestSink(request);
}

void View::Impl::showUpdateAvailable(const std::wstring& version) {
    // The offered version is copied so that the request names the version the dialog showed.
    const std::wstring offered = version;
    const FormSpec spec{.title = L"Update available",
                        .message = L"Olvarin " + offered + L" is ready (you have " + std::wstring(L"" OLVARIN_VERSION) +
                                   L"). It downloads, checks the file and installs in the background; Olvarin closes "
                                   L"and starts again by itself.",
                        .okLabel = L"Update now",
                        .cancelLabel = L"Later",
                        .messageLines = 3,
                        .iconId = IconDownload,
                        .okIcon = IconDownload,
                        .cancelIcon = IconClock,
                        .switchLabel = L"Skip this version",
                        .switchDescription = L"Don't offer it again when Olvarin starts"};
    FormResult result;
    if (!runViewDialog(*this, spec, result)) return;
    // Update now sends InstallUpdate, even when the switch is on. Later with Skip this version on
    // sends SkipVersion. Later with the switch off sends nothing.
    if (!result.accepted && !result.switchOn) return;
    Request request;
    request.kind = result.accepted ? RequestKind::InstallUpdate : RequestKind::SkipVersion;
    request.name = offered;
    requestSink(request);
}

// A linear scan of the last refreshed blocked list, comparing canonical forms on both sides.
bool View::Impl::isBlocked(const std::wstring& address) const {
    const std::wstring canonical = canonicalAddress(address);
    for (const BlockedAddress& blocked : sessions.blocked)
        if (canonicalAddress(blocked.address) == canonical) return true;
    return false;
}

// True only when the text passes the block-address format check and is not already blocked.
bool View::Impl::canBlockAddress(const std::wstring& address) {
    return validateBlockAddress(address).empty() && !isBlocked(address);
}

}  // namespace olvarin

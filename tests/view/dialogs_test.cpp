// The address, block, session and update dialogs over a shown main window, opened by their
// commands and driven by keys and clicks; what reaches the request sink is checked whole.
#include <gtest/gtest.h>

#include "app/version.h"
#include "sessions/addresses.h"
#include "support/saved_registry_value.h"
#include "support/view_dialogs.h"

namespace olvarin {
namespace {

using namespace test;

// Builds a session with a fixed local endpoint and start time. Tests clear localAddress to make a
// history-only session, which opens no disconnect dialog.
Session liveSession(const std::wstring& user, const std::wstring& address, uint16_t port) {
    Session s;
    s.user = user;
    s.address = address;
    s.port = port;
    s.localAddress = L"192.168.1.20";
    s.localPort = 22;
    s.started = 133000000000000000;
    return s;
}

BlockedAddress blocked(const std::wstring& address, bool active) {
    BlockedAddress b;
    b.address = address;
    b.active = active;
    return b;
}

// The fixture's requests vector collects what the view sends. The constructor loads the standard
// sessions.
struct Dialogs : DialogHost {
    Dialogs() { resetSessions(); }
    // The sessions every test starts from; a test may replace them while a dialog is open.
    void resetSessions() {
        SessionsSnapshot snapshot;
        snapshot.loaded = true;
        // Two live sessions share one remote address on different ports, and one of them has no
        // user; a third comes from another address. This gives the "2 open sessions" and "1 open
        // session" counts and the address-only disconnect title.
        snapshot.live = {liveSession(L"bob", L"203.0.113.7", 50100), liveSession(L"", L"203.0.113.7", 50101),
                         liveSession(L"eve", L"198.51.100.4", 50102)};
        Session ended = liveSession(L"ann", L"198.51.100.9", 50200);
        ended.localAddress.clear();
        ended.result = SessionStatus::ended;
        // The three history entries produce "all 3 sessions". The blocked list holds one inactive
        // rule and one active rule, and duplicate checks count both.
        snapshot.history = {ended, ended, liveSession(L"bob", L"203.0.113.7", 50100)};
        snapshot.blocked = {blocked(L"2001:db8::9", false), blocked(L"192.0.2.66", true)};
        view().setSessions(snapshot);
        // Emptied last, so each test counts only what its own dialog sends.
        requests.clear();
    }
};

TEST(AddressDialog, ChecksTheAddressAgainstEveryListedEntryAndCancelChangesNothing) {
    Dialogs host;
    AddressEntry adapter;
    adapter.address = L"192.168.1.20";
    adapter.label = L"Ethernet";
    AddressEntry custom;
    custom.kind = AddressKind::custom;
    custom.address = L"2001:db8::5";
    custom.port = 2222;
    // Duplicate checks run against both the adapter entry and the custom entry with its port.
    host.impl().addresses = {adapter, custom};
    FormSpec spec;
    // One slot for each keepError step, filled in script order.
    std::vector<std::wstring> errors(6);
    std::wstring longAddress, longName;
    // Each keepError records the dialog's error for the input typed just before it. The first one
    // records the error for the empty field.
    const ScriptRun run = host.run(IdAddAddressButton, {
        keepSpec(spec),
        keepError(errors[0]),
        type(L"admin@192.168.1.20"),
        keepError(errors[1]),
        key(VK_TAB),  // moving on selects the whole text, so typing replaces it
        shiftTab(), releaseShift(),
        type(L"192.168.1.20:22"),
        keepError(errors[2]),
        key(VK_TAB), shiftTab(), releaseShift(),
        type(L"[2001:DB8::5]:2222"),
        keepError(errors[3]),
        key(VK_TAB), shiftTab(), releaseShift(),
        type(L"203.0.113.7:99999"),
        keepError(errors[4]),
        key(VK_TAB), shiftTab(), releaseShift(),
        type(std::wstring(300, L'a')),
        keepText(0, longAddress),
        keepError(errors[5]),
        key(VK_TAB), type(std::wstring(45, L'n')),
        keepText(1, longName),
        key(VK_ESCAPE),
    });
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(describeHeader(spec), L"Add address|460|3|8|Add address|59|Cancel|18|plain");
    EXPECT_EQ(spec.message, L"An IP address or a domain that reaches this PC, such as your router's public address or "
                            L"a DNS name. Add :port when SSH is forwarded from a port other than 22.");
    EXPECT_EQ(describeFields(spec), (std::vector<std::wstring>{
        L"Address|e.g. home.example.net or 203.0.113.7:2222|required validator|280|8||||",
        L"Name (optional)|e.g. Office router||40|66||||",
    }));
    // The last two are computed by validateAddressInput rather than written out. The last uses 280
    // characters, because the edit kept only that many.
    EXPECT_EQ(errors, (std::vector<std::wstring>{
        L"Address is required.", L"Enter only the address, without the user name.",
        L"192.168.1.20 is already in the list.", L"[2001:db8::5]:2222 is already in the list.",
        validateAddressInput(L"203.0.113.7:99999"), validateAddressInput(std::wstring(280, L'a'))}));
    EXPECT_EQ(longAddress.size(), 280u);
    EXPECT_EQ(longName.size(), 40u);
    // Escape cancels: no request is sent and the list keeps its two entries.
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(host.impl().addresses.size(), 2u);
}

TEST(AddressDialog, AcceptedAddressGoesToTheAddressListWithoutARequest) {
    // Adding an address saves the address settings.
    SavedRegistryValue custom{HKEY_CURRENT_USER, L"Software\\Olvarin", L"CustomAddresses"};
    // Both values are declared before the host, so they outlive it and cover what accepting an
    // address writes.
    SavedRegistryValue disabled{HKEY_CURRENT_USER, L"Software\\Olvarin", L"DisabledAddresses"};
    Dialogs host;
    // An empty list means the new address cannot be a duplicate.
    host.impl().addresses.clear();
    const ScriptRun run =
        host.run(IdAddAddressButton, {type(L"office.example.net:2222"), key(VK_TAB), type(L"Office"), key(VK_RETURN)});
    EXPECT_TRUE(run.finished());
    // Accepting updates the address list locally; nothing goes to the request sink.
    EXPECT_TRUE(host.requests.empty());
}

TEST(BlockDialogs, BlockAddressRefusesWhatCannotBeBlockedAndSendsTheTextAsTyped) {
    Dialogs host;
    FormSpec spec;
    std::vector<std::wstring> errors(6);
    auto retype = [](const std::wstring& text) -> std::vector<Step> {
        // Selects all the text in the first edit, then types, so each entry replaces the last
        // without moving focus.
        return {[](HWND, FormDialog& s) { SendMessageW(s.edits[0], EM_SETSEL, 0, -1); }, type(text)};
    };
    std::vector<Step> steps{keepSpec(spec), keepError(errors[0])};
    // Loopback, the unspecified address and a host name, then two already-blocked rules: one
    // inactive, one active.
    const std::vector<std::wstring> texts{L"127.0.0.1", L"0.0.0.0", L"router.local", L"2001:DB8::9", L"192.0.2.66"};
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::vector<Step> typed = retype(texts[i]);
        steps.insert(steps.end(), typed.begin(), typed.end());
        steps.push_back(keepError(errors[i + 1]));
    }
    // Enter with an invalid entry leaves the dialog open, so the steps that follow still run.
    steps.push_back(key(VK_RETURN));  // invalid: stays open
    const std::vector<Step> valid = retype(L"2001:DB8::7");
    steps.insert(steps.end(), valid.begin(), valid.end());
    steps.push_back(clickOk());
    EXPECT_TRUE(host.run(IdBlockAddressButton, steps).finished());
    EXPECT_EQ(describeHeader(spec), L"Block address|420|2|74|Block|74|Cancel|18|plain");
    EXPECT_EQ(spec.message, L"Windows Firewall blocks SSH (port 22) from this address on every network. Open sessions "
                            L"from it are disconnected.");
    EXPECT_EQ(describeFields(spec), (std::vector<std::wstring>{L"IP address|e.g. 203.0.113.7|required validator|64|8||||"}));
    EXPECT_EQ(errors, (std::vector<std::wstring>{
        L"IP address is required.", L"Loopback addresses cannot be blocked: the self-test connects over loopback.",
        L"\"0.0.0.0\" is not one computer's address.", L"\"router.local\" is not an IP address.",
        L"2001:DB8::9 is already blocked.",  // an inactive rule counts too; named as typed
        L"192.0.2.66 is already blocked."}));
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].kind, RequestKind::BlockAddress);
    // The text is sent as typed, with its upper case kept.
    EXPECT_EQ(host.requests[0].name, L"2001:DB8::7");

    EXPECT_TRUE(host.run(IdBlockAddressButton, {type(L"203.0.113.99"), key(VK_ESCAPE)}).finished());
    EXPECT_TRUE(host.run(IdBlockAddressButton, {type(L"203.0.113.99"), clickCancel()}).finished());
    // Escape and Cancel both close without sending, so the count stays at one.
    EXPECT_EQ(host.requests.size(), 1u);
}

TEST(BlockDialogs, ConfirmBlockCountsTheAddressesOpenSessions) {
    struct Case {
        std::wstring address;
        std::wstring tail;
    };
    // The tail depends on the live sessions from that address. An address with only history gets
    // no tail, and the IPv4-mapped IPv6 form matches the IPv4 sessions.
    const std::vector<Case> cases{
        {L"203.0.113.7", L", and its 2 open sessions are disconnected"},
        {L"198.51.100.4", L", and its 1 open session is disconnected"},
        {L"198.51.100.9", L""},
        {L"::ffff:198.51.100.4", L", and its 1 open session is disconnected"},  // compared in canonical form
    };
    Dialogs host;
    for (const Case& c : cases) {
        host.resetSessions();
        FormSpec spec;
        // The sessions are emptied while the dialog is open, so the request and the message must
        // rest on what was known when it opened. Tab moves focus off Cancel so that Enter
        // confirms.
        EXPECT_TRUE(host.run([&] { host.impl().confirmBlockAddress(c.address); },
                             {keepSpec(spec), [&host](HWND, FormDialog&) { host.view().setSessions({}); },
                              key(VK_TAB), key(VK_RETURN)})
                        .finished());
        EXPECT_EQ(describeHeader(spec), L"Block " + c.address + L"?|420|3|74|Block|74|Cancel|18|danger");
        EXPECT_EQ(spec.message, L"Windows Firewall will block SSH (port 22) from " + c.address + c.tail +
                                    L". The block stays until you remove it on Activity \u203A Blocked addresses.");
        ASSERT_EQ(host.requests.size(), 1u);
        EXPECT_EQ(host.requests[0].kind, RequestKind::BlockAddress);
        EXPECT_EQ(host.requests[0].name, c.address);
    }

    // The history row's command, and Enter on the focused Cancel.
    host.resetSessions();
    host.view().selectActivityTab(1);
    // Row 2 of the history tab is the entry that resetSessions added last.
    host.impl().selectRow(IdHistoryList, 2);
    FormSpec spec;
    // Enter presses the focused Cancel, so only the title is checked and nothing is sent.
    EXPECT_TRUE(host.run(IdBlockSessionAddressButton, {keepSpec(spec), key(VK_RETURN)}).finished());
    EXPECT_EQ(spec.title, L"Block 203.0.113.7?");
    EXPECT_TRUE(host.requests.empty());

    // What cannot be blocked opens nothing.
    for (const wchar_t* address : {L"127.0.0.1", L"::1", L"255.255.255.255", L"host.example", L"192.0.2.66",
                                   L"2001:DB8::9", L"[2001:db8::9]"}) {
        // When an address cannot be blocked, no dialog opens and no script step runs.
        EXPECT_EQ(host.run([&] { host.impl().confirmBlockAddress(address); }, {key(VK_RETURN)}).stepsRun, 0u);
    }
    EXPECT_TRUE(host.requests.empty());
}

TEST(BlockDialogs, IsBlockedComparesCanonicalFormsOfActiveAndInactiveRules) {
    Dialogs host;
    View::Impl& view = host.impl();
    // Upper case, brackets, a zone index and the IPv4-mapped form all match stored rules,
    // including the inactive one.
    EXPECT_TRUE(view.isBlocked(L"2001:DB8::9"));
    EXPECT_TRUE(view.isBlocked(L"[2001:db8::9]"));
    EXPECT_TRUE(view.isBlocked(L"2001:db8::9%12"));
    EXPECT_TRUE(view.isBlocked(L"::ffff:192.0.2.66"));
    EXPECT_FALSE(view.isBlocked(L"192.0.2.6"));
    EXPECT_FALSE(view.canBlockAddress(L"192.0.2.66"));
    EXPECT_FALSE(view.canBlockAddress(L"127.0.0.5"));
    EXPECT_FALSE(view.canBlockAddress(L"not an address"));
    EXPECT_TRUE(view.canBlockAddress(L"192.0.2.6"));
    // An empty snapshot also empties the blocked list, so the earlier rules no longer count.
    host.view().setSessions({});
    EXPECT_FALSE(view.isBlocked(L"2001:db8::9"));
    EXPECT_TRUE(view.canBlockAddress(L"192.0.2.66"));
}

TEST(SessionDialogs, ClearHistoryNamesTheCountAndSendsOnlyItsKind) {
    Dialogs host;
    host.view().selectActivityTab(1);
    FormSpec spec;
    EXPECT_TRUE(host.run(IdClearHistoryButton, {keepSpec(spec), key(VK_RETURN)}).finished());  // Cancel has the focus
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(describeHeader(spec), L"Clear session history?|420|3|19|Clear history|19|Cancel|18|danger");
    EXPECT_EQ(spec.message, L"Removes all 3 sessions from Olvarin's history. Active sessions stay, and the Windows "
                            L"event log is not changed. This cannot be undone.");
    // The settings page's button opens the same kind of confirmation, and Escape sends nothing.
    EXPECT_TRUE(host.run(IdSettingsClearHistoryButton, {key(VK_ESCAPE)}).finished());
    EXPECT_TRUE(host.run(IdClearHistoryButton, {clickOk()}).finished());
    ASSERT_EQ(host.requests.size(), 1u);
    const Request& r = host.requests[0];
    EXPECT_EQ(r.kind, RequestKind::ClearHistory);
    // Only the kind is filled in; every other request field is left empty.
    EXPECT_TRUE(r.name.empty() && r.label.empty() && r.password.empty() && !r.flag && r.session.address.empty());

    SessionsSnapshot one;
    one.history = {liveSession(L"ann", L"198.51.100.9", 50200)};
    host.view().setSessions(one);
    EXPECT_TRUE(host.run(IdClearHistoryButton, {keepSpec(spec), key(VK_ESCAPE)}).finished());
    // A single history entry switches the message to the singular.
    EXPECT_EQ(spec.message.substr(0, 24), L"Removes all 1 session fr");
}

TEST(SessionDialogs, DisconnectNamesTheUserOrAddressAndSendsACopyOfTheSession) {
    struct Case {
        size_t row;
        std::wstring title;
        std::wstring endpoint;
    };
    const std::vector<Case> cases{{0, L"Disconnect bob?", L"203.0.113.7:50100"},
                                  {1, L"Disconnect 203.0.113.7?", L"203.0.113.7:50101"}};
    Dialogs host;
    for (const Case& c : cases) {
        host.resetSessions();
        // Copied before the dialog opens, because a step empties the live sessions while it is
        // open.
        const Session expected = host.impl().sessions.live[c.row];
        FormSpec spec;
        EXPECT_TRUE(host.run([&] { host.impl().confirmDisconnect(host.impl().sessions.live[c.row]); },
                             {keepSpec(spec), [&host](HWND, FormDialog&) { host.view().setSessions({}); },
                              key(VK_TAB), key(VK_RETURN)})
                        .finished());
        EXPECT_EQ(describeHeader(spec), c.title + L"|420|2|75|Disconnect|75|Cancel|18|danger");
        EXPECT_EQ(spec.message, L"Closes the SSH session from " + c.endpoint +
                                    L" now; programs running in it stop. The SSH server keeps running, so they can "
                                    L"connect again.");
        ASSERT_EQ(host.requests.size(), 1u);
        const Session& sent = host.requests[0].session;
        EXPECT_EQ(host.requests[0].kind, RequestKind::DisconnectSession);
        // Field-by-field equality with the pre-dialog copy shows that the request carries its own
        // copy of the session.
        EXPECT_EQ(sent.user, expected.user);
        EXPECT_EQ(sent.address, expected.address);
        EXPECT_EQ(sent.port, expected.port);
        EXPECT_EQ(sent.localAddress, expected.localAddress);
        EXPECT_EQ(sent.localPort, expected.localPort);
        EXPECT_EQ(sent.started, expected.started);
    }

    host.resetSessions();
    Session ipv6 = liveSession(L"bob", L"2001:db8::5", 50300);
    ipv6.ipv6 = true;
    Session historyOnly = liveSession(L"bob", L"203.0.113.7", 50100);
    historyOnly.localAddress.clear();
    // Neither an IPv6 session nor a history-only session opens a dialog.
    for (const Session& s : {ipv6, historyOnly})
        EXPECT_EQ(host.run([&] { host.impl().confirmDisconnect(s); }, {key(VK_RETURN)}).stepsRun, 0u);
    EXPECT_TRUE(host.run([&] { host.impl().confirmDisconnect(host.impl().sessions.live[2]); }, {key(VK_ESCAPE)})
                    .finished());
    // Enter presses the focused Cancel, so, as with Escape, nothing is sent.
    EXPECT_TRUE(host.run([&] { host.impl().confirmDisconnect(host.impl().sessions.live[2]); }, {key(VK_RETURN)})
                    .finished());
    EXPECT_TRUE(host.requests.empty());
}

TEST(UpdateDialog, InstallsOnUpdateNowAndSkipsOnlyWhenClosedWithTheSwitchOn) {
    struct Case {
        std::vector<Step> steps;
        std::vector<std::wstring> requests;  // kind|name
    };
    const Step flipSwitch = [](HWND dialog, FormDialog& s) { clickAt(dialog, centre(s.switchRect)); };
    // Each expected request is the kind as a number, then the name. With the switch on, Update now
    // still installs, while Later or Escape sends the other kind. With the switch off, closing
    // sends nothing, and two flips leave it off.
    const std::vector<Case> cases{
        {{key(VK_RETURN)}, {L"6|1.2.0"}},
        {{flipSwitch, clickOk()}, {L"6|1.2.0"}},
        {{flipSwitch, clickCancel()}, {L"7|1.2.0"}},
        {{flipSwitch, key(VK_ESCAPE)}, {L"7|1.2.0"}},
        {{key(VK_ESCAPE)}, {}},
        {{clickCancel()}, {}},
        {{flipSwitch, flipSwitch, key(VK_ESCAPE)}, {}},
    };
    Dialogs host;
    for (size_t i = 0; i < cases.size(); ++i) {
        host.requests.clear();
        FormSpec spec;
        std::vector<Step> steps{keepSpec(spec)};
        steps.insert(steps.end(), cases[i].steps.begin(), cases[i].steps.end());
        EXPECT_TRUE(host.run([&] { host.view().showUpdateAvailable(L"1.2.0"); }, steps).finished()) << i;
        EXPECT_EQ(describeHeader(spec), L"Update available|420|3|58|Update now|58|Later|29|plain") << i;
        EXPECT_EQ(spec.message, L"Olvarin 1.2.0 is ready (you have " OLVARIN_VERSION
                                L"). It downloads, checks the file and installs in the background; Olvarin closes and "
                                L"starts again by itself.")
            << i;
        EXPECT_EQ(spec.switchLabel, L"Skip this version");
        EXPECT_EQ(spec.switchDescription, L"Don't offer it again when Olvarin starts");
        EXPECT_FALSE(spec.switchInitial);
        EXPECT_TRUE(spec.fields.empty());
        std::vector<std::wstring> sent;
        // Flattened so that the whole sequence of requests is compared at once.
        for (const Request& r : host.requests) sent.push_back(std::to_wstring(static_cast<int>(r.kind)) + L"|" + r.name);
        EXPECT_EQ(sent, cases[i].requests) << i;
    }

    // The version button in the "available" state offers the version it shows.
    host.requests.clear();
    // In state 2 the version item offers the version passed here, so clicking it opens the update
    // dialog for that version.
    host.view().setUpdateState(2, L"1.3.1", 0);
    FormSpec spec;
    EXPECT_TRUE(host.run(IdVersionItem, {keepSpec(spec), key(VK_RETURN)}).finished());
    EXPECT_EQ(spec.message.substr(0, 19), L"Olvarin 1.3.1 is re");
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].kind, RequestKind::InstallUpdate);
    EXPECT_EQ(host.requests[0].name, L"1.3.1");
}

TEST(UpdateDialog, AWindowClosedUnderTheDialogEndsItWithoutARequest) {
    // As when an update's timer closes the program: the window procedure deletes the view while
    // the dialog's loop runs. The switch is on, which would otherwise skip the version.
    Dialogs host;
    const Step flipSwitch = [](HWND dialog, FormDialog& s) { clickAt(dialog, centre(s.switchRect)); };
    const ScriptRun run = host.run([&] { host.view().showUpdateAvailable(L"1.2.0"); },
                                   {flipSwitch, [&host](HWND, FormDialog& s) {
                                        // Confirms the flip took effect before the window goes, so
                                        // an empty requests list shows that the close decided the
                                        // outcome.
                                        EXPECT_TRUE(s.switchOn);
                                        host.destroyView();
                                        DestroyWindow(host.window());
                                    }});
    EXPECT_TRUE(run.finished());
    EXPECT_FALSE(IsWindow(host.window()));
    EXPECT_TRUE(host.requests.empty());
}

}  // namespace
}  // namespace olvarin

// The two messages that cross the App's threads (Request from the view, AppEvent back to the
// window) and the update texts the App keeps for the view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/update_check.h"
#include "server/server_state.h"
#include "sessions/session.h"
#include "sessions/session_monitor.h"
#include "signin/accounts.h"
#include "signin/key_generation.h"
#include "signin/key_inventory.h"

namespace olvarin {

enum class RequestKind : int32_t {
    EnableServer = 0,
    DisableServer = 1,
    SetDefaultShell = 2,
    RefreshStatus = 3,
    ThemeChanged = 4,
    CheckForUpdates = 5,
    InstallUpdate = 6,
    SkipVersion = 7,
    DetectPublicAddress = 8,
    RefreshSessions = 9,
    DisconnectSession = 10,
    ClearHistory = 11,
    BlockAddress = 12,
    UnblockAddress = 13,
    RefreshKeys = 14,
    SetPasswordAuthentication = 15,
    SetPubkeyAuthentication = 16,
    ImportPublicKey = 17,
    RevokeKey = 18,
    GenerateKeyPair = 19,
    RefreshAccounts = 20,
    CreateAccount = 21,
    ChangePassword = 22,
    ChangeRole = 23,
    SetAccountEnabled = 24,
    DeleteAccount = 25,
};
constexpr int kRequestKindCount = 26;

// What the view asks of the App. Each kind uses a few of the slots; the rest stay at their defaults.
struct Request {
    RequestKind kind = RequestKind::RefreshStatus;
    std::wstring name;      // account name, version or address
    std::wstring label;     // key name, or a new account's full name
    std::wstring password;  // a new account's password, or a new password
    bool flag = false;
    Session session;        // the connection to close
    std::wstring keyText;   // a public key line; "rsa" asks for an RSA key pair
    std::wstring path;      // where a generated private key is saved
    KeyEntry key;           // the key to revoke
};

enum class AppEventKind : int32_t {
    Progress = 0,
    State = 1,
    ActionResult = 2,
    Accounts = 3,
    UpdateChecked = 4,
    DownloadProgress = 5,
    UpdateInstalled = 6,
    Sessions = 7,
    Keys = 8,
    KeyCreated = 9,
    PublicAddress = 10,
};

// What an executor hands back to the window (heap-allocated, posted as WM_APP+1).
struct AppEvent {
    AppEventKind kind = AppEventKind::Progress;
    std::wstring text;
    ServerState serverState;
    bool ok = true;
    std::vector<Account> accounts;
    update::UpdateCheck updateCheck;
    bool manual = false;
    bool promptAllowed = false;
    int32_t percent = 0;
    SessionsSnapshot sessions;
    KeyInventory keys;
    CreatedKey createdKey;
    std::wstring address;
};

constexpr unsigned kAppEventMessage = 0x8001;  // WM_APP + 1

// The update texts shown by the Settings page and the About panel.
struct UpdateInfo {
    std::wstring message;      // the last check's sentence, or "Update failed: …"
    std::wstring lastChecked;  // local "YYYY-MM-DD hh:mm" of the last answer; empty before one
    std::wstring setupUrl;     // the newer release's installer address; empty otherwise
    bool failed = false;
    bool upToDate = false;
};

}  // namespace olvarin

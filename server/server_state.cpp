#include "server/server_state.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <chrono>
#include <cwctype>
#include <thread>

#include "app/handles.h"
#include "app/system.h"
#include "server/firewall.h"
#include "server/service_handle.h"

namespace olvarin {

namespace {

constexpr wchar_t kOpenSshKey[] = L"SOFTWARE\\OpenSSH";
constexpr wchar_t kDefaultShellValue[] = L"DefaultShell";

void readService(ServerState& state) {
    uint32_t error = 0;
    UniqueService manager = openServiceManager(&error);
    if (!manager) return;
    UniqueService service =
        openSshdService(manager.get(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG, &error);
    if (!service) return;
    state.installed = true;
    state.running = serviceCurrentState(service.get()) == SERVICE_RUNNING;
    DWORD needed = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    if (needed == 0) return;
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (QueryServiceConfigW(service.get(), config, needed, &needed))
        state.startType = config->dwStartType;
}

// The DefaultShell text, empty when the key or value is missing, not REG_SZ or longer than 259
// characters.
std::wstring readDefaultShell() {
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOpenSshKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      key.put()) != ERROR_SUCCESS)
        return {};
    wchar_t buffer[260] = {};
    DWORD type = 0;
    DWORD bytes = sizeof(buffer);
    if (RegQueryValueExW(key.get(), kDefaultShellValue, nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    size_t chars = bytes / sizeof(wchar_t);
    std::wstring text(buffer, chars);
    size_t end = text.find(L'\0');
    if (end == std::wstring::npos) return chars < 260 ? text : std::wstring();
    text.resize(end);
    return text;
}

std::vector<AdapterInfo> readAdapters() {
    std::vector<AdapterInfo> adapters;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<BYTE> buffer(size);
    ULONG rc = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != ERROR_SUCCESS) return adapters;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        AdapterInfo info;
        info.up = a->OperStatus == IfOperStatusUp;
        info.interfaceType = a->IfType;
        if (a->FriendlyName) info.friendlyName = a->FriendlyName;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const SOCKADDR* sa = u->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET) continue;
            wchar_t text[22] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
            if (!InetNtopW(AF_INET, &in->sin_addr, text, 22)) continue;
            info.ipv4.push_back(text);
        }
        adapters.push_back(std::move(info));
    }
    return adapters;
}

}  // namespace

bool shellNamesPowerShell(const std::wstring& value) {
    std::wstring lower = value;
    for (wchar_t& c : lower) c = (wchar_t)towlower(c);
    return lower.find(L"powershell.exe") != std::wstring::npos ||
           lower.find(L"pwsh.exe") != std::wstring::npos;
}

void addAdapterAddresses(const std::vector<AdapterInfo>& adapters, ServerState& state) {
    for (const AdapterInfo& adapter : adapters) {
        if (!adapter.up || adapter.interfaceType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        for (const std::wstring& address : adapter.ipv4) {
            if (address.empty() || address.rfind(L"169.254.", 0) == 0) continue;
            state.addresses.push_back(address);
            state.adapterNames.push_back(adapter.friendlyName);
        }
    }
}

ServerState queryServerState() {
    ServerState state;

    wchar_t user[257] = {};
    DWORD userChars = 257;
    if (GetUserNameW(user, &userChars)) state.userName = user;

    readService(state);

    FirewallStatus firewall = queryFirewallStatus();
    state.currentProfiles = firewall.currentProfiles;
    state.sshRuleEnabled = firewall.allowProfiles != 0;
    state.blockedProfiles = firewall.blockedProfiles();
    state.firewallOpen = state.blockedProfiles == 0;

    state.defaultShellIsPowerShell = shellNamesPowerShell(readDefaultShell());

    addAdapterAddresses(readAdapters(), state);
    return state;
}

bool waitForServiceState(SC_HANDLE service, uint32_t wanted, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // A closed window must not stay alive for a service that takes its time.
        if (std::chrono::steady_clock::now() >= deadline || shutdownRequested()) return false;
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof(status), &needed))
            return false;
        if (status.dwCurrentState == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

Result restartSshd(const LogCallback& log, bool* wasRunning) {
    *wasRunning = false;
    uint32_t error = 0;
    UniqueService manager = openServiceManager(&error);
    if (!manager) return {false, L"Cannot open the service manager: " + windowsErrorText(error)};
    UniqueService service = openSshdService(
        manager.get(), SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS, &error);
    if (!service) {
        if (error == ERROR_SERVICE_DOES_NOT_EXIST) return {true, L""};
        return {false, sshdOpenFailure(error)};
    }
    uint32_t state = serviceCurrentState(service.get());
    if (state == 0 || state == SERVICE_STOPPED) return {true, L""};

    *wasRunning = true;
    std::wstring stopError = stopSshdAndWait(service.get());
    if (!stopError.empty()) return {false, stopError};
    if (!StartServiceW(service.get(), 0, nullptr)) {
        error = GetLastError();
        if (error != ERROR_SERVICE_ALREADY_RUNNING)
            return {false, L"sshd did not start again: " + windowsErrorText(error)};
    }
    if (!waitForServiceState(service.get(), SERVICE_RUNNING, 30))
        return {false, L"sshd did not reach the running state in time."};
    if (log) log(L"Service sshd: restarted.");
    return {true, L""};
}

Result setDefaultShell(bool powerShell) {
    UniqueKey key;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kOpenSshKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return {false, L"Cannot open HKLM\\SOFTWARE\\OpenSSH: " + windowsErrorText((uint32_t)rc)};
    if (powerShell) {
        std::wstring path = systemPath(L"WindowsPowerShell\\v1.0\\powershell.exe");
        rc = RegSetValueExW(key.get(), kDefaultShellValue, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(path.c_str()),
                            (DWORD)((path.size() + 1) * sizeof(wchar_t)));
        if (rc != ERROR_SUCCESS)
            return {false, L"Cannot write DefaultShell: " + windowsErrorText((uint32_t)rc)};
        return {true, L"SSH sessions now start in PowerShell (new sessions; open ones keep their shell)."};
    }
    rc = RegDeleteValueW(key.get(), kDefaultShellValue);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return {false, L"Cannot remove DefaultShell: " + windowsErrorText((uint32_t)rc)};
    return {true, L"SSH sessions now start in Command Prompt (new sessions; open ones keep their shell)."};
}

std::wstring sshCommandFor(const ServerState& state, size_t index) {
    std::wstring address = L"<this-pc-ip>";
    if (index < state.addresses.size())
        address = state.addresses[index];
    else if (!state.addresses.empty())
        address = state.addresses.front();
    std::wstring user = state.userName.empty() ? L"<user>" : state.userName;
    std::wstring target = user + L"@" + address;
    // A blank would split the target into two arguments.
    if (target.find(L' ') != std::wstring::npos) target = L"\"" + target + L"\"";
    return L"ssh " + target;
}

std::wstring sshCommand(const ServerState& state) { return sshCommandFor(state, 0); }

}  // namespace olvarin

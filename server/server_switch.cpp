#include "server/server_switch.h"

#include <windows.h>

#include "app/system.h"
#include "server/firewall.h"
#include "server/server_state.h"
#include "server/service_handle.h"

namespace olvarin {

namespace {

constexpr uint32_t kEnableRights = SERVICE_START | SERVICE_QUERY_STATUS | SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG;
constexpr uint32_t kDisableRights = SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_CHANGE_CONFIG;

// Changes the start type only; every other setting stays.
bool setStartType(SC_HANDLE service, DWORD startType) {
    return ChangeServiceConfigW(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr) != 0;
}

std::wstring stillMissing(InstallWay way) {
    if (way == InstallWay::dism)
        return L"DISM finished but the sshd service is still missing. A restart may be required.";
    return L"The OpenSSH installer finished but the sshd service is still missing. A restart may be required.";
}

}  // namespace

ServerSwitchSteps systemServerSwitchSteps() {
    ServerSwitchSteps steps;
    steps.openService = openSshdService;
    steps.install = [](const LogCallback& log, InstallWay& way) { return installOpenSsh(log, &way); };
    steps.firewall = [](bool open, const LogCallback& log) { return setSshFirewall(open, log); };
    return steps;
}

Result enableServer(const LogCallback& log) { return enableServer(log, systemServerSwitchSteps()); }

Result enableServer(const LogCallback& log, const ServerSwitchSteps& steps) {
    uint32_t error = 0;
    UniqueService manager = openServiceManager(&error);
    if (!manager) return {false, L"Cannot open the service manager: " + windowsErrorText(error)};
    UniqueService service = steps.openService(manager.get(), kEnableRights, &error);
    if (!service) {
        // Only a missing service means "not installed"; access denied and the like are failures.
        if (error != ERROR_SERVICE_DOES_NOT_EXIST) return {false, sshdOpenFailure(error)};
        InstallWay way = InstallWay::none;
        Result installed = steps.install(log, way);
        if (!installed.ok) return {false, installed.message};
        service = steps.openService(manager.get(), kEnableRights, &error);
        if (!service) {
            if (error != ERROR_SERVICE_DOES_NOT_EXIST) return {false, sshdOpenFailure(error)};
            return {false, stillMissing(way)};
        }
        log(L"OpenSSH Server installed.");
    }

    if (!setStartType(service.get(), SERVICE_AUTO_START))
        return {false, L"Cannot set the startup type: " + windowsErrorText(GetLastError())};
    log(L"Service sshd: startup set to Automatic.");

    uint32_t state = serviceCurrentState(service.get());
    if (state != 0 && state != SERVICE_RUNNING) {
        if (!StartServiceW(service.get(), 0, nullptr)) {
            error = GetLastError();
            if (error != ERROR_SERVICE_ALREADY_RUNNING)
                return {false, L"Cannot start sshd: " + windowsErrorText(error)};
        }
        if (!waitForServiceState(service.get(), SERVICE_RUNNING, 30))
            return {false, L"sshd did not reach the running state in time."};
    }
    log(L"Service sshd: running.");

    Result firewall = steps.firewall(true, log);
    if (!firewall.ok) return {false, firewall.message};
    return {true, L"SSH server enabled."};
}

Result disableServer(const LogCallback& log) { return disableServer(log, systemServerSwitchSteps()); }

Result disableServer(const LogCallback& log, const ServerSwitchSteps& steps) {
    uint32_t error = 0;
    UniqueService manager = openServiceManager(&error);
    if (!manager) return {false, L"Cannot open the service manager: " + windowsErrorText(error)};
    UniqueService service = steps.openService(manager.get(), kDisableRights, &error);
    if (!service) {
        if (error != ERROR_SERVICE_DOES_NOT_EXIST) return {false, sshdOpenFailure(error)};
        log(L"OpenSSH Server is not installed; nothing to stop.");
    } else {
        uint32_t state = serviceCurrentState(service.get());
        if (state != 0 && state != SERVICE_STOPPED) {
            std::wstring stopError = stopSshdAndWait(service.get());
            if (!stopError.empty()) return {false, stopError};
        }
        if (!setStartType(service.get(), SERVICE_DISABLED))
            return {false, L"Cannot set the startup type: " + windowsErrorText(GetLastError())};
        log(L"Service sshd: stopped, startup set to Disabled.");
    }

    Result firewall = steps.firewall(false, log);
    if (!firewall.ok) return {false, firewall.message};
    return {true, L"SSH server disabled."};
}

}  // namespace olvarin

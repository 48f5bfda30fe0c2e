#include "server/service_handle.h"

#include "app/system.h"
#include "server/server_state.h"

namespace olvarin {

void closeServiceHandle(SC_HANDLE handle) {
    if (handle) CloseServiceHandle(handle);
}

UniqueService openServiceManager(uint32_t* error) {
    UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    *error = manager ? 0 : GetLastError();
    return manager;
}

UniqueService openSshdService(SC_HANDLE manager, uint32_t rights, uint32_t* error) {
    UniqueService service(OpenServiceW(manager, kSshdServiceName, rights));
    *error = service ? 0 : GetLastError();
    return service;
}

std::wstring sshdOpenFailure(uint32_t error) {
    return L"Cannot open sshd: " + windowsErrorText(error);
}

uint32_t serviceCurrentState(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof(status), &needed))
        return 0;
    return status.dwCurrentState;
}

std::wstring stopSshdAndWait(SC_HANDLE service) {
    SERVICE_STATUS status{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        uint32_t error = GetLastError();
        if (error != ERROR_SERVICE_NOT_ACTIVE) return L"Cannot stop sshd: " + windowsErrorText(error);
    }
    if (!waitForServiceState(service, SERVICE_STOPPED, 30)) return L"sshd did not stop in time.";
    return {};
}

}  // namespace olvarin

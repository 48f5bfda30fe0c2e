#include "support/sshd_service_fixture.h"

#include <vector>

#include "app/system.h"
#include "server/service_handle.h"
#include "support/paths.h"

namespace olvarin::test {

namespace {

UniqueService openManager(DWORD rights) { return UniqueService(OpenSCManagerW(nullptr, nullptr, rights)); }

UniqueService openTestService(DWORD rights) {
    UniqueService manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) return {};
    return UniqueService(OpenServiceW(manager.get(), L"sshd", rights));
}

bool waitForState(SC_HANDLE service, DWORD wanted, int timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (serviceCurrentState(service) == wanted) return true;
        if ((int)(GetTickCount() - start) >= timeoutMs) return false;
        Sleep(50);
    }
}

}  // namespace

bool removeTestSshdService() {
    UniqueService manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) return false;
    {
        UniqueService service(OpenServiceW(manager.get(), L"sshd", SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
        if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
        SERVICE_STATUS status{};
        if (serviceCurrentState(service.get()) != SERVICE_STOPPED) {
            ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
            waitForState(service.get(), SERVICE_STOPPED, 15000);
        }
        DeleteService(service.get());
    }
    // The manager drops a deleted service once its last handle is closed.
    for (int i = 0; i < 100; ++i) {
        UniqueService again(OpenServiceW(manager.get(), L"sshd", SERVICE_QUERY_STATUS));
        if (!again && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return true;
        again.reset();
        Sleep(50);
    }
    return false;
}

TestSshdService::TestSshdService(const SshdServiceOptions& options) {
    commandLine_ = options.commandLine;
    if (commandLine_.empty()) {
        commandLine_ = L"\"" + toolPath(L"test_sshd_service") + L"\"";
        if (options.startDelayMs > 0)
            commandLine_ += L" --start-delay-ms " + std::to_wstring(options.startDelayMs);
        if (options.stopDelayMs > 0)
            commandLine_ += L" --stop-delay-ms " + std::to_wstring(options.stopDelayMs);
    }
    if (!removeTestSshdService()) {
        error_ = L"a previous sshd service could not be removed";
        return;
    }
    UniqueService manager = openManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
    if (!manager) {
        error_ = L"OpenSCManager: " + windowsErrorText(GetLastError());
        return;
    }
    UniqueService service(CreateServiceW(manager.get(), L"sshd", L"OpenSSH SSH Server",
                                         SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                         options.startType, SERVICE_ERROR_NORMAL,
                                         commandLine_.c_str(), nullptr, nullptr, nullptr, nullptr,
                                         nullptr));
    if (!service) error_ = L"CreateService: " + windowsErrorText(GetLastError());
}

TestSshdService::~TestSshdService() {
    if (ok()) removeTestSshdService();
}

bool TestSshdService::start() {
    UniqueService service = openTestService(SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service) return false;
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return false;
    return waitForState(service.get(), SERVICE_RUNNING, 10000);
}

bool TestSshdService::sendStop() {
    UniqueService service = openTestService(SERVICE_STOP);
    if (!service) return false;
    SERVICE_STATUS status{};
    return ControlService(service.get(), SERVICE_CONTROL_STOP, &status) != 0;
}

bool TestSshdService::stop() {
    UniqueService service = openTestService(SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service) return false;
    SERVICE_STATUS status{};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
        return false;
    return waitForState(service.get(), SERVICE_STOPPED, 10000);
}

DWORD TestSshdService::state() const {
    UniqueService service = openTestService(SERVICE_QUERY_STATUS);
    return service ? serviceCurrentState(service.get()) : 0;
}

DWORD TestSshdService::processId() const {
    UniqueService service = openTestService(SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!service || !QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                          reinterpret_cast<BYTE*>(&status), sizeof(status), &needed))
        return 0;
    return status.dwProcessId;
}

bool TestSshdService::waitFor(DWORD wanted, int timeoutMs) const {
    UniqueService service = openTestService(SERVICE_QUERY_STATUS);
    return service && waitForState(service.get(), wanted, timeoutMs);
}

DWORD TestSshdService::startType() const {
    UniqueService service = openTestService(SERVICE_QUERY_CONFIG);
    if (!service) return 0xFFFFFFFF;
    DWORD needed = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    if (needed == 0) return 0xFFFFFFFF;
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, needed, &needed)) return 0xFFFFFFFF;
    return config->dwStartType;
}

bool TestSshdService::setStartType(DWORD startType) {
    UniqueService service = openTestService(SERVICE_CHANGE_CONFIG);
    return service && ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, startType,
                                           SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr) != 0;
}

}  // namespace olvarin::test

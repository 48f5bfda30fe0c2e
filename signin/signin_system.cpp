#include "signin/signin_system.h"

#include "server/diagnosis.h"
#include "server/server_state.h"
#include "server/service_handle.h"
#include "signin/auth_switch.h"

namespace olvarin {

namespace {

bool sshdServiceRunning() {
    uint32_t error = 0;
    UniqueService manager = openServiceManager(&error);
    if (!manager) return false;
    UniqueService service = openSshdService(manager.get(), SERVICE_QUERY_STATUS, &error);
    return service && serviceCurrentState(service.get()) == SERVICE_RUNNING;
}

}  // namespace

SigninSystem systemSignin() {
    SigninSystem system;
    system.paths = sshPaths();
    system.accounts = [] { return listAccounts(); };
    system.sshdProgram = sshdProgramPath;
    system.backupFolder = backupFolder();
    system.restart = restartSshd;
    system.sshdRunning = sshdServiceRunning;
    return system;
}

}  // namespace olvarin

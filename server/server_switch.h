// Turning the SSH server on (install when missing, start automatically, open port 22) and off
// (stop, disable, close port 22): what the Overview page's switch and /enable, /disable run.
#pragma once

#include <functional>

#include "app/common.h"
#include "server/install.h"
#include "server/service_handle.h"

namespace olvarin {

// The steps of the two operations beside the service calls. systemServerSwitchSteps() binds
// openSshdService, installOpenSsh and setSshFirewall; tests pass recorded answers.
struct ServerSwitchSteps {
    std::function<UniqueService(SC_HANDLE manager, uint32_t rights, uint32_t* error)> openService;
    std::function<Result(const LogCallback& log, InstallWay& way)> install;
    std::function<Result(bool open, const LogCallback& log)> firewall;
};
ServerSwitchSteps systemServerSwitchSteps();

// {true, "SSH server enabled."} or the first failure. A failure before the firewall step leaves
// the firewall untouched; nothing is rolled back.
Result enableServer(const LogCallback& log);
Result enableServer(const LogCallback& log, const ServerSwitchSteps& steps);

// {true, "SSH server disabled."} or the first failure.
Result disableServer(const LogCallback& log);
Result disableServer(const LogCallback& log, const ServerSwitchSteps& steps);

}  // namespace olvarin

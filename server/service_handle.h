// Handles of the Service Control Manager and of the sshd service, closed on every exit path.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "app/handles.h"

namespace olvarin {

// The name of the OpenSSH Server's Windows service.
inline constexpr const wchar_t* kSshdServiceName = L"sshd";

// Closes a service or manager handle when it is set.
void closeServiceHandle(SC_HANDLE handle);

struct CloseServiceHandleGuard {
    static SC_HANDLE invalid() { return nullptr; }
    void operator()(SC_HANDLE h) const { closeServiceHandle(h); }
};
using UniqueService = Unique<SC_HANDLE, CloseServiceHandleGuard>;

// The Service Control Manager with connect rights only. On failure the handle is empty and
// *error holds the system's code.
UniqueService openServiceManager(uint32_t* error);

// The sshd service with just the given rights. On failure the handle is empty and *error holds the
// system's code: ERROR_SERVICE_DOES_NOT_EXIST (1060) alone means that OpenSSH Server is not
// installed; anything else (access denied first of all) is a failure of its own.
UniqueService openSshdService(SC_HANDLE manager, uint32_t rights, uint32_t* error);

// "Cannot open sshd: " and the system's text, for an open that failed for another reason than a
// missing service.
std::wstring sshdOpenFailure(uint32_t error);

// The service's current state (SERVICE_STOPPED 1 ... SERVICE_RUNNING 4), 0 when it cannot be read.
uint32_t serviceCurrentState(SC_HANDLE service);

// Asks a running sshd to stop and waits up to 30 s for it. Returns "" when it stopped (or was not
// running), else "Cannot stop sshd: " + the system's text, or "sshd did not stop in time.".
std::wstring stopSshdAndWait(SC_HANDLE service);

}  // namespace olvarin

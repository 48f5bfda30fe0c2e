// A stand-in for the OpenSSH Server's service: it reports running until it is told to stop.
// The test fixture registers it as `sshd` (see tests/support/sshd_service_fixture.h).
//   test_sshd_service [--start-delay-ms N] [--stop-delay-ms N]
// The delays keep it in START_PENDING or STOP_PENDING for that long, for the state waits.
// Copied as sshd.exe into a test folder and registered from there, it also answers `sshd -t` like
// sshd_stand_in: "sshd-stand-in.txt" beside it holds the exit code on its first line and the
// output after it; each -t command line is appended to "sshd-stand-in-calls.txt" there. While a
// file "sshd-stand-in-no-start" lies beside it, the service exits at once instead of starting.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sshd_answer.h"

namespace {

int startDelayMs = 0;
int stopDelayMs = 0;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
DWORD checkPoint = 0;

void report(DWORD state, DWORD waitHintMs) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = NO_ERROR;
    status.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : ++checkPoint;
    status.dwWaitHint = waitHintMs;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI handler(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
        report(SERVICE_STOP_PENDING, (DWORD)stopDelayMs + 1000);
        SetEvent(stopEvent);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, wchar_t**) {
    statusHandle = RegisterServiceCtrlHandlerExW(L"sshd", handler, nullptr);
    if (!statusHandle) return;
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report(SERVICE_START_PENDING, (DWORD)startDelayMs + 1000);
    if (startDelayMs > 0) Sleep((DWORD)startDelayMs);
    report(SERVICE_RUNNING, 0);
    WaitForSingleObject(stopEvent, INFINITE);
    if (stopDelayMs > 0) Sleep((DWORD)stopDelayMs);
    report(SERVICE_STOPPED, 0);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "-t") == 0) return answerCheck();
    if (GetFileAttributesA(besideMe("sshd-stand-in-no-start").c_str()) != INVALID_FILE_ATTRIBUTES) return 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--start-delay-ms") == 0) startDelayMs = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--stop-delay-ms") == 0) stopDelayMs = atoi(argv[i + 1]);
    }
    wchar_t name[] = L"sshd";
    SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}

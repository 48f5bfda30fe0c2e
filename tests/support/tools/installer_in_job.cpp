// Starts an installer the way the self-update does, from inside a job that forbids breakaway:
// installer_in_job <installer> <log path> <work folder>
// Prints "breakaway refused" when the system refuses to let a child leave the job, then
// "started" or "failed <error>"; the exit code is 0 only when the installer started.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "app/handles.h"
#include "app/update_install.h"

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 4) return 2;
    olvarin::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = 0;  // no JOB_OBJECT_LIMIT_BREAKAWAY_OK
    if (!job ||
        !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)) ||
        !AssignProcessToJobObject(job.get(), GetCurrentProcess()))
        return 3;

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    wchar_t commandLine[] = L"probe";
    if (!CreateProcessW(argv[1], commandLine, nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB | CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &info) &&
        GetLastError() == ERROR_ACCESS_DENIED) {
        printf("breakaway refused\n");
    } else if (info.hProcess) {
        TerminateProcess(info.hProcess, 0);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }

    int error = 0;
    if (olvarin::update::startInstaller(argv[1], argv[2], argv[3], error)) {
        printf("started\n");
        return 0;
    }
    printf("failed %d\n", error);
    return 1;
}

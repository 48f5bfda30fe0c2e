// The prefix's `sshd` service registered from a test folder of its own: sshd.exe there is the
// test service program, which also answers `sshd -t` (see tests/support/tools/test_sshd_service.cpp),
// and ssh-keygen.exe, when asked for, is the ssh-keygen stand-in. sshdProgramPath() then names
// that folder, so the code under test finds its tools there.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "support/paths.h"
#include "support/sshd_service_fixture.h"

namespace olvarin::test {

struct StandInSshd {
    TempFolder folder;
    std::unique_ptr<TestSshdService> service;

    explicit StandInSshd(bool withKeygen) {
        CopyFileW(toolPath(L"test_sshd_service").c_str(), folder.file(L"sshd.exe").c_str(), FALSE);
        if (withKeygen)
            CopyFileW(toolPath(L"ssh_keygen_stand_in").c_str(), folder.file(L"ssh-keygen.exe").c_str(), FALSE);
        SshdServiceOptions options;
        options.commandLine = L"\"" + folder.file(L"sshd.exe") + L"\"";
        service = std::make_unique<TestSshdService>(options);
    }
    ~StandInSshd() {
        // The service first: its program lives in the folder.
        service.reset();
    }

    std::wstring sshd() const { return folder.file(L"sshd.exe"); }
    // What `sshd -t` answers next: its exit code and output.
    void checkAnswers(int code, const std::string& output) {
        writeFile(folder.file(L"sshd-stand-in.txt"), std::to_string(code) + "\n" + output);
    }
    std::string checkCalls() const {
        std::string bytes;
        HANDLE file = CreateFileW(folder.file(L"sshd-stand-in-calls.txt").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return bytes;
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
        CloseHandle(file);
        return bytes;
    }
};

}  // namespace olvarin::test

// A stand-in `sshd` service in the Wine prefix's service manager, for tests of the code that
// starts, stops, waits for and reconfigures the OpenSSH Server's service.
//
// Usage:
//     olvarin::test::TestSshdService sshd;            // registered, stopped, start type manual
//     ASSERT_TRUE(sshd.ok()) << sshd.error();
//     ASSERT_TRUE(sshd.start());                      // now RUNNING
//     ... call the code under test, which opens "sshd" itself ...
//     EXPECT_EQ(sshd.state(), SERVICE_STOPPED);
// The destructor stops the service and deletes it, so the next test starts without one.
//
// The service program is tests/support/tools/test_sshd_service.cpp: it reports running until it
// gets SERVICE_CONTROL_STOP; options keep it in START_PENDING or STOP_PENDING for a while.
//
// Every test executable that uses it must hold the ctest lock of the shared service, because all
// tests share one prefix and one service manager. In tests/<dir>/<concern>.cmake:
//     set_tests_properties(server_my_test PROPERTIES RESOURCE_LOCK sshd_service)
// Tests without the service (a fresh prefix has none) call removeTestSshdService() first, under
// the same lock.
#pragma once

#include <windows.h>

#include <string>

namespace olvarin::test {

struct SshdServiceOptions {
    DWORD startType = SERVICE_DEMAND_START;  // SERVICE_AUTO_START, SERVICE_DISABLED ...
    int startDelayMs = 0;  // how long a start stays in START_PENDING
    int stopDelayMs = 0;   // how long a stop stays in STOP_PENDING
    // The registered command line; empty means the stand-in program with the delays above. Another
    // text (such as "%SystemRoot%\System32\OpenSSH\sshd.exe") registers a service that can be read
    // but not started.
    std::wstring commandLine;
};

class TestSshdService {
public:
    explicit TestSshdService(const SshdServiceOptions& options = {});
    ~TestSshdService();
    TestSshdService(const TestSshdService&) = delete;
    TestSshdService& operator=(const TestSshdService&) = delete;

    // Whether the service was registered; error() says why not.
    bool ok() const { return error_.empty(); }
    const std::wstring& error() const { return error_; }
    const std::wstring& commandLine() const { return commandLine_; }

    // Starts the service and waits up to 10 s for RUNNING (through the start delay).
    bool start();
    // Stops the service and waits up to 10 s for STOPPED (through the stop delay).
    bool stop();
    // Sends the stop control only, without waiting.
    bool sendStop();
    // The current state (SERVICE_STOPPED 1 ... SERVICE_RUNNING 4), 0 when it cannot be read.
    DWORD state() const;
    // The id of the running service's process, 0 when it does not run; a restart changes it.
    DWORD processId() const;
    // Waits up to timeoutMs for the state; true when reached.
    bool waitFor(DWORD wanted, int timeoutMs) const;
    // The configured start type, 0xFFFFFFFF when it cannot be read.
    DWORD startType() const;
    bool setStartType(DWORD startType);

private:
    std::wstring commandLine_;
    std::wstring error_;
};

// Stops and deletes any `sshd` service of the prefix; true when none is left.
bool removeTestSshdService();

}  // namespace olvarin::test

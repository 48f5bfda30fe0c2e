// Who serves the SSH identification line on 127.0.0.1 port 22 for tests of the program's
// self-test: Debian's sshd started by the port22_sshd fixture (tests/app/port22_sshd.sh), or a
// scripted stand-in when the fixture could not bind the port. A failing self-test would go on to
// the diagnosis, which needs a real Windows, so tests check `probe` before they rely on it.
// Tests that use it require the fixture and hold the ctest lock "port_22".
#pragma once

#include <memory>
#include <string>

#include "server/self_test.h"
#include "support/scripted_tcp_server.h"

namespace olvarin::test {

struct Port22Peer {
    std::unique_ptr<ScriptedTcpServer> scripted;
    // Why the test cannot run here ("skipped: ..."); empty when a peer serves the port.
    std::string skipReason;
    // The self-test's probe of the peer, as the program will see it.
    SelfTestResult probe;
};

Port22Peer port22Peer();

}  // namespace olvarin::test

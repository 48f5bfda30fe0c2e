// What the program reports for its firewall step on a system whose Windows Firewall rules cannot
// be walked (Wine enumerates none), so tests can expect the exact line.
#pragma once

#include <string>

namespace olvarin::test {

// The failure line of opening (or closing) port 22 here, UTF-8; empty when the rules can be read.
std::string firewallRefusal(bool open);

}  // namespace olvarin::test

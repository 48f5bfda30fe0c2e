// The real OpenSSH server the ctest fixture "real_sshd" starts (tests/support/real_sshd.sh,
// declared in tests/server/real_sshd.cmake). A test that talks to it adds to its .cmake:
//   set_tests_properties(<test> PROPERTIES FIXTURES_REQUIRED real_sshd)
// and reads the port and identification line here.
#pragma once

#include <cstdint>
#include <string>

namespace olvarin::test {

struct RealSshd {
    uint16_t port = 0;      // 0 when the fixture did not start it
    std::wstring greeting;  // the identification line it sends, without CR LF
};

RealSshd realSshd();

}  // namespace olvarin::test

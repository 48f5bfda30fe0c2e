#include "support/real_sshd.h"

#include <cstdlib>

#include "app/system.h"
#include "app/text.h"
#include "support/paths.h"

namespace olvarin::test {

RealSshd realSshd() {
    std::wstring folder = binaryDir() + L"\\real-sshd\\";
    RealSshd server;
    server.port = (uint16_t)atoi(readFileBytes(folder + L"port").c_str());
    server.greeting = trimText(utf8ToWide(readFileBytes(folder + L"greeting")));
    return server;
}

}  // namespace olvarin::test

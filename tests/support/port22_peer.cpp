#include "support/port22_peer.h"

#include "app/system.h"
#include "app/text.h"
#include "support/paths.h"

namespace olvarin::test {

Port22Peer port22Peer() {
    Port22Peer peer;
    std::wstring folder = binaryDir() + L"\\port22-sshd\\";
    std::string taken = readFileBytes(folder + L"taken");
    if (!taken.empty()) {
        peer.skipReason = "skipped: " + wideToUtf8(trimText(utf8ToWide(taken)));
        return peer;
    }
    if (readFileBytes(folder + L"greeting").empty()) {
        peer.scripted = std::make_unique<ScriptedTcpServer>(sendThenRead("SSH-2.0-OpenSSH_for_Windows_9.5\r\n"),
                                                            "127.0.0.1", 22);
        if (!peer.scripted->ok()) {
            peer.skipReason = "skipped: port 22 on 127.0.0.1 cannot be bound here";
            return peer;
        }
    }
    peer.probe = probeSsh(L"127.0.0.1", 22, 5000);
    return peer;
}

}  // namespace olvarin::test

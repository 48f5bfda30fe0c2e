#include "signin/key_line.h"

#include <gtest/gtest.h>

#include "app/system.h"
#include "support/paths.h"

namespace olvarin {
namespace {

// SSH wire-format string: 4-byte big-endian length, then the bytes.
std::string wire(const std::string& bytes) {
    uint32_t n = (uint32_t)bytes.size();
    std::string out{(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
    return out + bytes;
}

std::wstring b64(const std::string& bytes) { return base64Encode(bytes); }

const std::string kEd25519Key(32, '\x42');
const std::wstring kEdBlob = b64(wire("ssh-ed25519") + wire(kEd25519Key));
const std::wstring kEdLine = L"ssh-ed25519 " + kEdBlob + L" alice@laptop";

// What Debian's ssh-keygen made before this test (peer_keys.sh).
std::string peerFile(const std::wstring& name) {
    return readFileBytes(test::binaryDir() + L"\\signin-peer\\keys\\" + name);
}
std::wstring peerText(const std::wstring& name) { return trimText(utf8ToWide(peerFile(name))); }

const wchar_t* const kPeerKeys[] = {L"ed25519", L"ecdsa256", L"ecdsa384", L"ecdsa521",
                                    L"rsa2048", L"rsa3072",  L"rsa_pem",  L"dsa"};

TEST(KeyLine, FingerprintsEqualSshKeygen) {
    for (const wchar_t* name : kPeerKeys) {
        std::wstring line = peerText(std::wstring(name) + L".pub");
        ASSERT_FALSE(line.empty()) << "missing " << wideToUtf8(name) << ".pub from peer_keys.sh";
        KeyLine key = parseKeyLine(line);
        EXPECT_TRUE(key.valid) << wideToUtf8(line);
        std::wstring fingerprint = keyFingerprint(key.blob);
        EXPECT_EQ(fingerprint, peerText(std::wstring(name) + L".fp")) << wideToUtf8(name);
        EXPECT_EQ(fingerprint.size(), 50u);
    }
}

TEST(KeyLine, SshKeygenLinesParse) {
    KeyLine ed = parseKeyLine(peerText(L"ed25519.pub"));
    EXPECT_EQ(ed.type, L"ssh-ed25519");
    EXPECT_EQ(ed.comment, L"alice@laptop");
    EXPECT_TRUE(ed.options.empty());
    KeyLine rsa = parseKeyLine(peerText(L"rsa2048.pub"));
    EXPECT_EQ(rsa.type, L"ssh-rsa");
    EXPECT_EQ(rsa.comment, L"rsa key with  two blanks");
    KeyLine ecdsa = parseKeyLine(peerText(L"ecdsa384.pub"));
    EXPECT_EQ(ecdsa.type, L"ecdsa-sha2-nistp384");
    EXPECT_TRUE(ecdsa.valid);
    KeyLine cert = parseKeyLine(peerText(L"ed25519-cert.pub"));
    EXPECT_EQ(cert.type, L"ssh-ed25519-cert-v01@openssh.com");
    EXPECT_TRUE(cert.valid);
    // A key's own line written back is the line ssh-keygen wrote.
    EXPECT_EQ(keyLineText(ed, ed.comment), peerText(L"ed25519.pub"));
    EXPECT_EQ(keyLineText(rsa, rsa.comment), peerText(L"rsa2048.pub"));
}

TEST(KeyLine, PublicKeyProblems) {
    const std::wstring privateKey =
        L"This is a private key \u2013 never share it. Paste the public key instead: the line in the .pub file.";
    const std::wstring putty =
        L"This is a PuTTY public key. Convert it with ssh-keygen -i -f <file> and paste the line it prints.";
    const std::wstring damaged = L"The key is damaged or cut off. Copy the whole line from the .pub file.";
    const std::wstring notKey =
        L"Not a public key. It is one line that starts with ssh-ed25519, ssh-rsa or ecdsa-sha2-\u2026";
    const std::wstring dsa = L"DSA keys are no longer accepted by OpenSSH. Use an ed25519 key.";
    const std::wstring oneLine = L"The key must be one line. Copy the whole line from the .pub file, without line breaks.";
    const std::wstring control = L"The key contains a control character. Copy the whole line from the .pub file.";
    std::wstring ed = peerText(L"ed25519.pub");
    std::wstring rsa = peerText(L"rsa2048.pub");
    KeyLine dsaKey = parseKeyLine(peerText(L"dsa.pub"));
    struct {
        std::wstring text;
        std::wstring problem;
    } cases[] = {
        {L"", L"Paste a public key."},
        {L" \r\n\t ", L"Paste a public key."},
        {ed, L""},
        {L"\r\n  " + ed + L"  \r\n", L""},
        {rsa, L""},
        {peerText(L"ecdsa521.pub"), L""},
        {peerText(L"ed25519-cert.pub"), L""},
        {L"from=\"10.0.0.1\" " + ed, L""},
        {peerText(L"ed25519"), privateKey},
        {peerText(L"rsa_pem"), privateKey},
        {L"-----BEGIN OPENSSH PRIVATE KEY-----", privateKey},
        {peerText(L"ed25519.rfc4716"), putty},
        {peerText(L"dsa.pub"), dsa},
        {L"ssh-dss " + dsaKey.blob.substr(0, dsaKey.blob.size() / 2), damaged},
        {ed.substr(0, 40), damaged},
        {L"ssh-ed25519", damaged},
        {L"ssh-rsa " + kEdBlob, damaged},
        {L"hello world", notKey},
        {L"AAAAC3NzaC1lZDI1NTE5AAAAI", notKey},
        // Two keys pasted at once, or one key broken over lines, must never become two lines.
        {ed + L"\n" + rsa, oneLine},
        {ed + L"\r" + L"command=\"x\" " + rsa, oneLine},
        {ed.substr(0, 30) + L"\n" + ed.substr(30), oneLine},
        {L"ssh-ed25519 " + kEdBlob + L" name\x1b[2J", control},
        {L"ssh-ed25519 " + kEdBlob + std::wstring(L" a\0b", 4), control},
        {L"ssh-ed25519 " + kEdBlob + L" a\x7f", control},
        {L"ssh-ed25519\t" + kEdBlob + L"\tname", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(publicKeyProblem(c.text), c.problem) << wideToUtf8(c.text);
}

TEST(KeyLine, ParseLine) {
    KeyLine comment = parseKeyLine(L"   # ssh-ed25519 " + kEdBlob);
    EXPECT_FALSE(comment.valid);
    EXPECT_TRUE(comment.type.empty() && comment.options.empty() && comment.blob.empty());

    KeyLine withCommand =
        parseKeyLine(L"command=\"echo \\\"a b\\\" c\",no-pty ssh-ed25519 " + kEdBlob + L"  my  key \t\r\n");
    EXPECT_TRUE(withCommand.valid);
    EXPECT_EQ(withCommand.options, L"command=\"echo \\\"a b\\\" c\",no-pty");
    EXPECT_EQ(withCommand.type, L"ssh-ed25519");
    EXPECT_EQ(withCommand.blob, kEdBlob);
    EXPECT_EQ(withCommand.comment, L"my  key");

    KeyLine twoOptions = parseKeyLine(L"no-pty no-agent ssh-ed25519 " + kEdBlob);
    EXPECT_FALSE(twoOptions.valid);
    EXPECT_EQ(twoOptions.options, L"no-pty");
    EXPECT_TRUE(twoOptions.type.empty());

    KeyLine bare = parseKeyLine(L"ssh-ed25519 " + kEdBlob);
    EXPECT_TRUE(bare.valid);
    EXPECT_TRUE(bare.comment.empty());

    KeyLine typeOnly = parseKeyLine(L"ssh-");
    EXPECT_EQ(typeOnly.type, L"ssh-");
    EXPECT_FALSE(typeOnly.valid);
    EXPECT_TRUE(parseKeyLine(L"ssh- " + b64(wire("ssh-") + wire("x"))).valid);
}

TEST(KeyLine, NextToken) {
    std::wstring text = L"  a\t\"b c\"d \"x\\\" y\" e";
    size_t position = 0;
    EXPECT_EQ(nextToken(text, position), L"a");
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(nextToken(text, position), L"\"b c\"d");
    EXPECT_EQ(nextToken(text, position), L"\"x\\\" y\"");
    EXPECT_EQ(nextToken(text, position), L"e");
    EXPECT_EQ(nextToken(text, position), L"");
    EXPECT_EQ(position, text.size());
}

TEST(KeyLine, BlobStructure) {
    std::string ed = wire("ssh-ed25519");
    struct {
        const char* what;
        std::wstring type;
        std::string blob;
        bool valid;
    } cases[] = {
        {"ed25519", L"ssh-ed25519", ed + wire(kEd25519Key), true},
        {"ed25519 31-byte key", L"ssh-ed25519", ed + wire(std::string(31, 'x')), false},
        {"ed25519 33-byte key", L"ssh-ed25519", ed + wire(std::string(33, 'x')), false},
        {"ed25519 two strings", L"ssh-ed25519", ed + wire(kEd25519Key) + wire("x"), false},
        {"ed25519 nothing after type", L"ssh-ed25519", ed, false},
        {"rsa two strings", L"ssh-rsa", wire("ssh-rsa") + wire("\x01\x00\x01") + wire(std::string(256, 'n')), true},
        {"stray 1 byte", L"ssh-rsa", wire("ssh-rsa") + wire("e") + wire("n") + "a", false},
        {"stray 3 bytes", L"ssh-rsa", wire("ssh-rsa") + wire("e") + wire("n") + "abc", false},
        {"length past end", L"ssh-rsa", wire("ssh-rsa") + wire("e").substr(0, 4), false},
        {"type differs", L"ssh-rsa", ed + wire(kEd25519Key), false},
        {"type differs in case", L"SSH-ED25519", ed + wire(kEd25519Key), false},
        {"type string empty", L"ssh-", wire("") + wire("x"), false},
        {"type string 65 bytes", std::wstring(65, L'a'), wire(std::string(65, 'a')) + wire("x"), false},
        {"type string 64 bytes", std::wstring(64, L'a'), wire(std::string(64, 'a')) + wire("x"), true},
        {"under 4 bytes", L"ssh-rsa", "\0\0\0", false},
        {"cert with any remainder", L"ssh-ed25519-cert-v01@openssh.com",
         wire("ssh-ed25519-cert-v01@openssh.com") + "z", true},
        {"cert with nothing after type", L"ssh-ed25519-cert-v01@openssh.com", wire("ssh-ed25519-cert-v01@openssh.com"),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(blobMatchesType(c.type, c.blob), c.valid) << c.what;
}

TEST(KeyLine, LineWritten) {
    KeyLine key = parseKeyLine(kEdLine);
    EXPECT_EQ(keyLineText(key, L""), L"ssh-ed25519 " + kEdBlob);
    EXPECT_EQ(keyLineText(key, L"work laptop"), L"ssh-ed25519 " + kEdBlob + L" work laptop");
    key.options = L"no-pty";
    EXPECT_EQ(keyLineText(key, L"n"), L"no-pty ssh-ed25519 " + kEdBlob + L" n");
    // The blob is written from its bytes: text the decoder skipped never reaches the file.
    KeyLine padded = key;
    padded.options.clear();
    padded.blob = kEdBlob.substr(0, 20) + L"\r\n" + kEdBlob.substr(20);
    EXPECT_EQ(keyLineText(padded, L""), L"ssh-ed25519 " + kEdBlob);
    padded.blob = L"!!!!";
    EXPECT_EQ(keyLineText(padded, L"x"), L"");
}

TEST(KeyLine, KeyNameProblems) {
    const std::wstring rule = L"Key names use letters, digits, spaces and - _ . @";
    struct {
        std::wstring name;
        std::wstring problem;
    } cases[] = {
        {L"", L"Enter a name for the key."},
        {L"   ", L"Enter a name for the key."},
        {L"\t", L"Enter a name for the key."},
        {std::wstring(40, L'k'), L""},
        {std::wstring(41, L'k'), L"Key names have at most 40 characters."},
        {L"alice@laptop-2.home_x", L""},
        {L"work laptop", L""},
        {L"J\u00fcrgen", L""},
        {L"a,b", rule},
        {L"a\tb", rule},
        {L"name\r\n", rule},
        {L"\"quoted\"", rule},
    };
    for (const auto& c : cases) EXPECT_EQ(keyNameProblem(c.name), c.problem) << wideToUtf8(c.name);
}

TEST(KeyLine, Base64) {
    EXPECT_EQ(base64Encode("abc"), L"YWJj");
    EXPECT_EQ(base64Encode("ab"), L"YWI=");
    EXPECT_EQ(base64Decode(L"YWI="), "ab");
    EXPECT_EQ(base64Decode(L""), "");
    EXPECT_EQ(base64Decode(L"!!!!"), "");
    EXPECT_EQ(base64Encode(""), L"");
    std::string all;
    for (int i = 0; i < 256; ++i) all += (char)i;
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
    EXPECT_EQ(base64Encode(all).find_first_of(L"\r\n"), std::wstring::npos);
    EXPECT_EQ(keyFingerprint(L""), L"");
    EXPECT_EQ(keyFingerprint(L"!!!!"), L"");
}

}  // namespace
}  // namespace olvarin

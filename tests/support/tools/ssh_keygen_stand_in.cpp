// Stands in for ssh-keygen.exe in the key generation tests. Copied as ssh-keygen.exe into a test
// folder, it accepts only the command line the program builds:
//   ssh-keygen -q -t ed25519 | -t rsa -b 4096, -N "", -C "comment", -f "key file"
// and reads "ssh-keygen-stand-in.txt" beside itself:
//   line 1: ok | no-pub | exit N   (what to do)
//   line 2: a folder holding id_ed25519 and id_rsa (with .pub) made by a real ssh-keygen
//   rest:   printed as the tool's output
// "ok" copies the key of the asked type to the key file and writes its .pub with the comment
// given. Each command line is appended to "ssh-keygen-stand-in-calls.txt" beside it, and the
// environment of the last call, one "NAME=value" line each, is in "ssh-keygen-stand-in-environment.txt".
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring besideMe(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

std::string readAll(const std::wstring& path, bool& ok) {
    std::string text;
    FILE* file = _wfopen(path.c_str(), L"rb");
    ok = file != nullptr;
    if (!file) return text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, got);
    fclose(file);
    return text;
}

bool writeAll(const std::wstring& path, const std::string& bytes) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

std::string narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), (int)text.size(), out.data(), n);
    return out;
}

std::string nextLine(const std::string& text, size_t& at) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end < text.size() ? end + 1 : end;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

int refuse(const char* why) {
    fprintf(stderr, "ssh-keygen stand-in: %s\n", why);
    return 90;
}

}  // namespace

int main() {
    std::wstring commandLine = GetCommandLineW();
    bool ok = false;
    std::string calls = readAll(besideMe(L"ssh-keygen-stand-in-calls.txt"), ok);
    writeAll(besideMe(L"ssh-keygen-stand-in-calls.txt"), calls + narrow(commandLine) + "\n");
    std::string environment;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1)
        environment += narrow(entry) + "\n";
    if (block) FreeEnvironmentStringsW(block);
    writeAll(besideMe(L"ssh-keygen-stand-in-environment.txt"), environment);

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine.c_str(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);
    std::wstring type, bits, passphrase = L"?", comment, keyFile;
    bool quiet = false;
    for (size_t i = 0; i < args.size(); ++i) {
        bool hasValue = i + 1 < args.size();
        if (args[i] == L"-q") quiet = true;
        else if (args[i] == L"-t" && hasValue) type = args[++i];
        else if (args[i] == L"-b" && hasValue) bits = args[++i];
        else if (args[i] == L"-N" && hasValue) passphrase = args[++i];
        else if (args[i] == L"-C" && hasValue) comment = args[++i];
        else if (args[i] == L"-f" && hasValue) keyFile = args[++i];
        else return refuse("unexpected argument");
    }
    if (!quiet) return refuse("not quiet");
    if (!((type == L"ed25519" && bits.empty()) || (type == L"rsa" && bits == L"4096"))) return refuse("bad type");
    if (!passphrase.empty()) return refuse("a passphrase was given");
    if (keyFile.empty()) return refuse("no key file");

    std::string script = readAll(besideMe(L"ssh-keygen-stand-in.txt"), ok);
    if (!ok) return refuse("no ssh-keygen-stand-in.txt");
    size_t at = 0;
    std::string mode = nextLine(script, at);
    std::wstring keys = wide(nextLine(script, at));
    std::string output = script.substr(at);
    fwrite(output.data(), 1, output.size(), stdout);
    fflush(stdout);
    if (mode.rfind("exit ", 0) == 0) return atoi(mode.c_str() + 5);

    std::wstring source = keys + L"\\id_" + type;
    std::string privateKey = readAll(source, ok);
    if (!ok) return refuse("no prepared private key");
    std::string publicKey = readAll(source + L".pub", ok);
    if (!ok) return refuse("no prepared public key");
    if (!writeAll(keyFile, privateKey)) return refuse("cannot write the key file");
    if (mode == "no-pub") return 0;
    // type, blob, then the comment asked for.
    size_t blobEnd = publicKey.find(' ', publicKey.find(' ') + 1);
    std::string line = publicKey.substr(0, blobEnd) + " " + narrow(comment) + "\n";
    if (!writeAll(keyFile + L".pub", line)) return refuse("cannot write the public key");
    return 0;
}

#include "app/command_line.h"

#include <shellapi.h>
#include <windows.h>

#include "app/handles.h"

namespace olvarin {

namespace {

struct LocalFreeArgv {
    static LPWSTR* invalid() { return nullptr; }
    void operator()(LPWSTR* p) const { LocalFree(p); }
};

bool sameSwitch(const std::wstring& argument, const wchar_t* name) {
    return CompareStringOrdinal(argument.c_str(), (int)argument.size(), name, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine) {
    int count = 0;
    Unique<LPWSTR*, LocalFreeArgv> argv(CommandLineToArgvW(commandLine.c_str(), &count));
    std::vector<std::wstring> arguments;
    if (!argv) return arguments;
    for (int i = 0; i < count; ++i) arguments.emplace_back(argv.get()[i]);
    return arguments;
}

Switches parseSwitches(const std::vector<std::wstring>& arguments) {
    Switches s;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& a = arguments[i];
        if (sameSwitch(a, L"/enable")) s.enable = true;
        else if (sameSwitch(a, L"/disable")) s.disable = true;
        else if (sameSwitch(a, L"/status")) s.status = true;
        else if (sameSwitch(a, L"/noelevate")) s.noElevate = true;
        else if (sameSwitch(a, L"/ssh") || sameSwitch(a, L"/users")) s.pages.ssh = true;
        else if (sameSwitch(a, L"/keys") || sameSwitch(a, L"/login")) s.pages.keys = true;
        else if (sameSwitch(a, L"/addresses")) s.pages.addresses = true;
        else if (sameSwitch(a, L"/settings")) s.pages.settings = true;
        else if (sameSwitch(a, L"/activity") || sameSwitch(a, L"/connections")) s.pages.activity = true;
        else if (sameSwitch(a, L"/about")) s.pages.about = true;
    }
    return s;
}

bool isConsoleMode(const Switches& switches) {
    return switches.enable || switches.disable || switches.status;
}

bool needsElevatedRestart(const Switches& switches, bool elevated) {
    return !elevated && !switches.noElevate && !switches.status;
}

std::wstring quoteArgument(const std::wstring& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only right before a quote.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring elevatedParameters(const std::vector<std::wstring>& arguments) {
    std::wstring parameters;
    for (size_t i = 1; i < arguments.size(); ++i) parameters += quoteArgument(arguments[i]) + L" ";
    return parameters;
}

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), (DWORD)path.size());
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

ElevatedStart startElevated(const std::wstring& program, const std::vector<std::wstring>& arguments,
                            int showCommand, bool wait) {
    std::wstring parameters = elevatedParameters(arguments);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | (wait ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = showCommand;
    ElevatedStart result;
    if (program.empty()) return result;
    {
        // The verb may be handed to shell extensions that need a single-threaded apartment.
        ComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (!ShellExecuteExW(&info)) return result;
    }
    result.started = true;
    if (!wait) return result;
    UniqueHandle process(info.hProcess);
    DWORD code = 1;
    if (!process || WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &code))
        code = 1;
    result.exitCode = (int)code;
    return result;
}

}  // namespace olvarin

#include "support/view_dialogs.h"

namespace olvarin::test {

DialogHost::DialogHost() : ViewHost(1120, 720) {
    ShowWindow(window(), SW_SHOWNORMAL);
    SetForegroundWindow(window());
    pump();
    requests.clear();
}

ScriptRun DialogHost::run(int commandId, std::vector<Step> steps) {
    return runScript(std::move(steps), [this, commandId] { command(commandId); });
}

ScriptRun DialogHost::run(const std::function<void()>& open, std::vector<Step> steps) {
    return runScript(std::move(steps), open);
}

Step keepSpec(FormSpec& out) {
    return [&out](HWND, FormDialog& s) { out = s.spec; };
}

Step keepError(std::wstring& out) {
    return [&out](HWND, FormDialog& s) { out = s.error; };
}

Step keepText(size_t field, std::wstring& out) {
    return [field, &out](HWND, FormDialog& s) { out = s.fieldText(field); };
}

Step focusField(size_t field) {
    return [field](HWND, FormDialog& s) { SetFocus(s.edits[field]); };
}

std::wstring describeHeader(const FormSpec& spec) {
    return spec.title + L"|" + std::to_wstring(spec.width) + L"|" + std::to_wstring(spec.messageLines) + L"|" +
           std::to_wstring(spec.iconId) + L"|" + spec.okLabel + L"|" + std::to_wstring(spec.okIcon) + L"|" +
           spec.cancelLabel + L"|" + std::to_wstring(spec.cancelIcon) + L"|" + (spec.danger ? L"danger" : L"plain");
}

std::vector<std::wstring> describeFields(const FormSpec& spec) {
    std::vector<std::wstring> out;
    for (const FormField& f : spec.fields) {
        std::wstring flags;
        auto flag = [&flags](bool on, const std::wstring& name) {
            if (on) flags += (flags.empty() ? L"" : L" ") + name;
        };
        flag(f.password, L"password");
        flag(f.required, L"required");
        flag(f.accountName, L"accountName");
        flag(f.mustMatch >= 0, L"mustMatch=" + std::to_wstring(f.mustMatch));
        flag(f.choiceOnly, L"choiceOnly");
        flag(f.readOnly, L"readOnly");
        flag(f.monospace, L"monospace");
        flag(static_cast<bool>(f.validator), L"validator");
        flag(static_cast<bool>(f.acceptCheck), L"acceptCheck");
        std::wstring options, icons;
        for (const std::wstring& o : f.options) options += (options.empty() ? L"" : L";") + o;
        for (int32_t i : f.optionIcons) icons += (icons.empty() ? L"" : L";") + std::to_wstring(i);
        std::wstring button;
        if (!f.buttonLabel.empty())
            button = f.buttonLabel + L" " + std::to_wstring(f.buttonIcon) + (f.buttonAction ? L"" : L" without action");
        out.push_back(f.label + L"|" + f.placeholder + L"|" + flags + L"|" + std::to_wstring(f.maxLength) + L"|" +
                      std::to_wstring(f.leadingIcon) + L"|" + f.initialValue + L"|" + options + L"|" + icons + L"|" +
                      button);
    }
    return out;
}

Account listedAccount(const std::wstring& name, bool administrator, bool disabled) {
    Account account;
    account.name = name;
    account.administrator = administrator;
    account.disabled = disabled;
    return account;
}

KeyEntry listedKey(const std::wstring& user, const std::wstring& blob, const std::wstring& comment) {
    KeyEntry key;
    key.user = user;
    key.type = L"ssh-ed25519";
    key.blob = blob;
    key.comment = comment;
    key.file = L"C:\\Users\\" + user + L"\\.ssh\\authorized_keys";
    return key;
}

}  // namespace olvarin::test

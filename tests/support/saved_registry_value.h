// One registry value of the shared test prefix, put back as it was when the test ends.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace olvarin::test {

class SavedRegistryValue {
public:
    SavedRegistryValue(HKEY root, std::wstring subkey, std::wstring name)
        : root_(root), subkey_(std::move(subkey)), name_(std::move(name)) {
        DWORD type = 0, size = 0;
        if (RegGetValueW(root_, subkey_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            return;
        std::vector<BYTE> data(size);
        if (RegGetValueW(root_, subkey_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(),
                         &size) == ERROR_SUCCESS) {
            data.resize(size);
            saved_ = Raw{type, data};
        }
    }
    ~SavedRegistryValue() {
        if (saved_)
            write(saved_->type, saved_->data.data(), static_cast<DWORD>(saved_->data.size()));
        else
            remove();
    }
    SavedRegistryValue(const SavedRegistryValue&) = delete;
    SavedRegistryValue& operator=(const SavedRegistryValue&) = delete;

    void setDword(DWORD value) { write(REG_DWORD, &value, sizeof(value)); }
    void setString(const std::wstring& value) {
        write(REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    void remove() { RegDeleteKeyValueW(root_, subkey_.c_str(), name_.c_str()); }

private:
    struct Raw {
        DWORD type;
        std::vector<BYTE> data;
    };
    void write(DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(root_, subkey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        RegSetValueExW(key, name_.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }

    HKEY root_;
    std::wstring subkey_;
    std::wstring name_;
    std::optional<Raw> saved_;
};

}  // namespace olvarin::test

// An environment variable of the test process, set for one test and put back as it was after it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace olvarin::test {

class PlantedVariable {
public:
    PlantedVariable(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
        DWORD size = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
        if (size > 0) {
            std::vector<wchar_t> buffer(size);
            DWORD n = GetEnvironmentVariableW(name_.c_str(), buffer.data(), size);
            had_ = n < size;
            if (had_) old_.assign(buffer.data(), n);
        }
        SetEnvironmentVariableW(name_.c_str(), value.c_str());
    }
    ~PlantedVariable() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    PlantedVariable(const PlantedVariable&) = delete;
    PlantedVariable& operator=(const PlantedVariable&) = delete;

private:
    std::wstring name_;
    std::wstring old_;
    bool had_ = false;
};

}  // namespace olvarin::test

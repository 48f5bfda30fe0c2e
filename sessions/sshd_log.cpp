#include "sessions/sshd_log.h"

#include <windows.h>

#include <cstring>

#include "app/handles.h"
#include "app/system.h"
#include "sessions/sshd_messages.h"

namespace olvarin {

std::wstring defaultSshdLogPath() { return programDataFolder() + L"\\ssh\\logs\\sshd.log"; }

std::string applySshdLogLines(LogReaders& readers, const std::string& bytes) {
    size_t start = 0;
    int64_t time = 0;
    std::wstring message;
    for (;;) {
        const char* feed = (const char*)memchr(bytes.data() + start, '\n', bytes.size() - start);
        if (!feed) break;
        size_t end = (size_t)(feed - bytes.data());
        std::wstring line = decodeUtf8OrOem(std::string_view(bytes).substr(start, end - start));
        if (parseSshdLogLine(line, time, message) && readers.tracker.applyLogLine(time, message))
            readers.sshdLogUsed = true;
        start = end + 1;
    }
    return bytes.substr(start);
}

void readSshdLogTail(LogReaders& readers, const std::wstring& path) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return;
    LARGE_INTEGER sizeValue{};
    uint64_t size = GetFileSizeEx(file.get(), &sizeValue) ? (uint64_t)sizeValue.QuadPart : 0;
    if (size < readers.sshdLogOffset) {
        // Truncated or replaced: read the new file from its start.
        readers.sshdLogOffset = 0;
        readers.sshdLogCarry.clear();
    }
    bool skipped = false;
    if (size - readers.sshdLogOffset > kSshdLogFirstRead) {
        readers.sshdLogOffset = size - kSshdLogFirstRead;
        readers.sshdLogCarry.clear();
        skipped = true;
    }

    std::string buffer = std::move(readers.sshdLogCarry);
    readers.sshdLogCarry.clear();
    LARGE_INTEGER seek{};
    seek.QuadPart = (LONGLONG)readers.sshdLogOffset;
    if (readers.sshdLogOffset < size && SetFilePointerEx(file.get(), seek, nullptr, FILE_BEGIN)) {
        size_t have = buffer.size();
        buffer.resize(have + (size_t)(size - readers.sshdLogOffset));
        while (readers.sshdLogOffset < size) {
            DWORD want = (DWORD)std::min<uint64_t>(kSshdLogChunk, size - readers.sshdLogOffset);
            DWORD got = 0;
            if (!ReadFile(file.get(), buffer.data() + have, want, &got, nullptr) || got == 0) break;
            have += got;
            readers.sshdLogOffset += got;
        }
        buffer.resize(have);
    }
    file.reset();

    if (skipped) {
        // The first line read is only the end of a line.
        size_t feed = buffer.find('\n');
        buffer.erase(0, feed == std::string::npos ? buffer.size() : feed + 1);
    }
    std::string rest = applySshdLogLines(readers, buffer);
    if (rest.size() <= kSshdLogCarryLimit) readers.sshdLogCarry = std::move(rest);
}

}  // namespace olvarin

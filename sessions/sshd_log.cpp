#include "sessions/sshd_log.h"

#include <windows.h>

#include <cstring>
#include <memory>

#include "app/handles.h"
#include "app/system.h"
#include "sessions/sshd_messages.h"

namespace olvarin {

std::wstring defaultSshdLogPath() { return programDataFolder() + L"\\ssh\\logs\\sshd.log"; }

namespace {

// decodeUtf8OrOem into a buffer that is reused from line to line. ASCII, nearly all of sshd.log,
// widens as it is.
void decodeLine(std::string_view bytes, std::wstring& line) {
    line.resize(bytes.size());
    wchar_t* out = line.data();
    const unsigned char* in = (const unsigned char*)bytes.data();
    unsigned char high = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        high |= in[i];
        out[i] = in[i];
    }
    if (high & 0x80) line = decodeUtf8OrOem(bytes);
}

size_t lineEnd(std::string_view bytes, size_t start) {
    const char* p = bytes.data() + start;
    const char* end = bytes.data() + bytes.size();
    while (p < end && *p != '\n') ++p;
    return p == end ? std::string_view::npos : (size_t)(p - bytes.data());
}

}  // namespace

std::string applySshdLogLines(LogReaders& readers, std::string_view bytes) {
    size_t start = 0;
    int64_t time = 0;
    std::wstring line;
    std::wstring_view message;
    LocalTimeCache zone;
    while (start < bytes.size()) {
        size_t end = lineEnd(bytes, start);
        if (end == std::string_view::npos) break;
        decodeLine(bytes.substr(start, end - start), line);
        if (parseSshdLogLine(line, time, message, zone) && readers.tracker.applyLogLine(time, message))
            readers.sshdLogUsed = true;
        start = end + 1;
    }
    return std::string(bytes.substr(start));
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

    // Carry and new bytes in one block; not a string, whose growth would first zero 16 MiB.
    size_t carried = readers.sshdLogCarry.size();
    size_t wanted = readers.sshdLogOffset < size ? (size_t)(size - readers.sshdLogOffset) : 0;
    std::unique_ptr<char[]> block(new char[carried + wanted + 1]);
    memcpy(block.get(), readers.sshdLogCarry.data(), carried);
    readers.sshdLogCarry.clear();
    size_t have = carried;
    LARGE_INTEGER seek{};
    seek.QuadPart = (LONGLONG)readers.sshdLogOffset;
    if (wanted > 0 && SetFilePointerEx(file.get(), seek, nullptr, FILE_BEGIN)) {
        while (readers.sshdLogOffset < size) {
            DWORD want = (DWORD)std::min<uint64_t>(kSshdLogChunk, size - readers.sshdLogOffset);
            DWORD got = 0;
            if (!ReadFile(file.get(), block.get() + have, want, &got, nullptr) || got == 0) break;
            have += got;
            readers.sshdLogOffset += got;
        }
    }
    file.reset();

    std::string_view buffer(block.get(), have);
    if (skipped) {
        // The first line read is only the end of a line.
        size_t feed = buffer.find('\n');
        buffer.remove_prefix(feed == std::string_view::npos ? buffer.size() : feed + 1);
    }
    std::string rest = applySshdLogLines(readers, buffer);
    if (rest.size() <= kSshdLogCarryLimit) readers.sshdLogCarry = std::move(rest);
}

}  // namespace olvarin

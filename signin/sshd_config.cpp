#include "signin/sshd_config.h"

namespace olvarin {

namespace {

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// sshd splits a value into words and stops at a word that starts with "#". A switch takes exactly
// one word; anything else after it makes sshd refuse the file.
ConfigSwitch switchValue(const std::string& value) {
    size_t end = 0;
    while (end < value.size() && !isBlank(value[end])) ++end;
    size_t rest = end;
    while (rest < value.size() && isBlank(value[rest])) ++rest;
    if (rest < value.size() && value[rest] != '#') return ConfigSwitch::Unknown;
    std::string word = lowerAscii(value.substr(0, end));
    if (word == "yes") return ConfigSwitch::Yes;
    if (word == "no") return ConfigSwitch::No;
    return ConfigSwitch::Unknown;
}

bool isMatchLine(const ConfigLine& line) { return !line.commented && line.keyword == "match"; }

}  // namespace

std::vector<std::string> splitLines(const std::string& text, bool& endsWithNewline) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) break;
        size_t end = lf;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    endsWithNewline = !text.empty() && text.back() == '\n';
    return lines;
}

ConfigLine parseConfigLine(const std::string& line) {
    ConfigLine parsed;
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i < line.size() && line[i] == '#') {
        parsed.commented = true;
        while (i < line.size() && (line[i] == '#' || isBlank(line[i]))) ++i;
    }
    size_t start = i;
    while (i < line.size() && !isBlank(line[i]) && line[i] != '=' && line[i] != '\r') ++i;
    parsed.keyword = lowerAscii(line.substr(start, i - start));
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i < line.size() && line[i] == '=') {
        ++i;
        while (i < line.size() && isBlank(line[i])) ++i;
    }
    size_t end = line.size();
    while (end > i && (line[end - 1] == '\r' || isBlank(line[end - 1]))) --end;
    parsed.value = line.substr(i, end - i);
    return parsed;
}

ConfigSwitch readConfigSwitch(const std::string& text, const std::string& keyword) {
    std::string wanted = lowerAscii(keyword);
    bool endsWithNewline = false;
    for (const std::string& raw : splitLines(text, endsWithNewline)) {
        ConfigLine line = parseConfigLine(raw);
        if (line.commented) continue;
        if (line.keyword == "match") break;
        if (line.keyword == wanted) return switchValue(line.value);
    }
    return ConfigSwitch::Absent;
}

bool readConfigFlag(const std::string& text, const std::string& keyword, bool defaultValue) {
    switch (readConfigSwitch(text, keyword)) {
    case ConfigSwitch::Yes:
        return true;
    case ConfigSwitch::No:
        return false;
    default:
        return defaultValue;
    }
}

bool adminsUseSharedKeyFile(const std::string& text) {
    bool inBlock = false;
    bool endsWithNewline = false;
    for (const std::string& raw : splitLines(text, endsWithNewline)) {
        ConfigLine line = parseConfigLine(raw);
        if (line.commented) continue;
        std::string value = lowerAscii(line.value);
        if (line.keyword == "match") {
            inBlock = value.find("group") != std::string::npos &&
                      value.find("administrators") != std::string::npos;
        } else if (inBlock && line.keyword == "authorizedkeysfile" &&
                   value.find("administrators_authorized_keys") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string setConfigOption(const std::string& text, const std::string& keyword, bool on) {
    bool endsWithNewline = false;
    std::vector<std::string> lines = splitLines(text, endsWithNewline);
    std::string lineEnd;
    if (text.empty())
        lineEnd = "\r\n";
    else if (text.size() == 1)
        lineEnd = "\n";
    else
        lineEnd = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string newLine = keyword + (on ? " yes" : " no");
    std::string wanted = lowerAscii(keyword);

    std::vector<ConfigLine> parsed;
    for (const std::string& raw : lines) parsed.push_back(parseConfigLine(raw));
    size_t globalEnd = parsed.size();
    for (size_t i = 0; i < parsed.size(); ++i)
        if (isMatchLine(parsed[i])) {
            globalEnd = i;
            break;
        }

    bool done = false;
    for (size_t i = 0; i < globalEnd && !done; ++i)
        if (!parsed[i].commented && parsed[i].keyword == wanted) {
            lines[i] = newLine;
            done = true;
        }
    for (size_t i = 0; i < globalEnd && !done; ++i)
        if (parsed[i].commented && parsed[i].keyword == wanted) {
            lines.insert(lines.begin() + (ptrdiff_t)i + 1, newLine);
            done = true;
        }
    if (!done) lines.insert(lines.begin() + (ptrdiff_t)globalEnd, newLine);

    std::string result;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) result += lineEnd;
        result += lines[i];
    }
    if (endsWithNewline || text.empty()) result += lineEnd;
    return result;
}

}  // namespace olvarin

// OpenSSH's sshd_config as bytes: lines, keywords, the yes/no switches of the global section and
// whether administrators are sent to the shared key file. Nothing here opens a file.
#pragma once

#include <string>
#include <vector>

namespace olvarin {

struct ConfigLine {
    std::string keyword;  // ASCII lower case; empty for a blank line
    std::string value;    // the rest, trailing blanks, tabs and CRs removed; a remark stays in it
    bool commented = false;
};

// What the global section says about a yes/no switch.
enum class ConfigSwitch {
    Absent,   // no line: sshd's default applies
    Yes,
    No,
    Unknown,  // a line whose value sshd would not read as yes or no
};

// Lines without their LF (and one CR before it); a last line without LF is kept as it is.
std::vector<std::string> splitLines(const std::string& text, bool& endsWithNewline);
ConfigLine parseConfigLine(const std::string& line);
// The first line of the keyword before the first Match line decides, as in sshd.
ConfigSwitch readConfigSwitch(const std::string& text, const std::string& keyword);
// Yes or No as read; the default when the switch is absent or its value unknown.
bool readConfigFlag(const std::string& text, const std::string& keyword, bool defaultValue);
bool adminsUseSharedKeyFile(const std::string& text);
// The text with exactly one line changed or added: "<keyword> yes" or "<keyword> no".
std::string setConfigOption(const std::string& text, const std::string& keyword, bool on);

}  // namespace olvarin

// Where the tests find the source tree, the build and the helper programs.
#pragma once

#include <string>
#include <vector>

namespace olvarin::test {

// A Unix path as Wine sees it (drive Z:).
std::wstring windowsPathOf(const std::string& unixPath);
std::wstring sourceDir();  // without a trailing separator
std::wstring binaryDir();
// A helper program built from tests/support/tools, next to the test executables.
std::wstring toolPath(const std::wstring& name);

// A new empty folder under the temporary folder, removed with its contents by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// Deletes a folder with everything in it.
void removeTree(const std::wstring& path);

// A file or folder at that path.
bool pathExists(const std::wstring& path);

bool writeFile(const std::wstring& path, const std::string& bytes);

// The names of a folder's entries, without "." and "..", in the order the system lists them.
std::vector<std::wstring> folderEntries(const std::wstring& folder);
// The entries of the folder that a file write made for itself and left behind: names ending in a
// dot, 16 hexadecimal digits and ".olvarin-new" or ".olvarin-old".
std::vector<std::wstring> leftoverWorkFiles(const std::wstring& folder);

}  // namespace olvarin::test

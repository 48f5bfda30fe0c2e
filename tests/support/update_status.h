// Update statuses as the view hands them to its displays, and a recorder of what an update button
// or a link sends: the requests for the App and the links for the shell.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "view/update_texts.h"

namespace olvarin::test {

inline UpdateStatus updateStatusOf(int state, const std::wstring& version = L"", bool canInstallInPlace = false,
                                   bool elevated = false, bool failed = false) {
    UpdateStatus s;
    s.state = state;
    s.version = version;
    s.canInstallInPlace = canInstallInPlace;
    s.elevated = elevated;
    s.info.failed = failed;
    if (failed) s.info.message = L"Update failed: the download was cut off.";
    return s;
}

struct ActionRecorder {
    std::vector<Request> requests;
    std::vector<std::pair<HWND, std::wstring>> opened;

    RequestSink sink() {
        return [this](const Request& r) { requests.push_back(r); };
    }
    LinkOpener opener() {
        return [this](HWND owner, const std::wstring& url) { opened.emplace_back(owner, url); };
    }
    void clear() {
        requests.clear();
        opened.clear();
    }
};

}  // namespace olvarin::test

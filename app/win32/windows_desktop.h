#pragma once
// The Windows window's real dialogs and shell calls: the system's message
// boxes, the shell's folder picker, the common file dialogs, the shell's
// "open", and the desktop shortcut. Built only on Windows.

#ifdef _WIN32

#include "app/form_logic.h"

#include <windows.h>

#include <string>

namespace tarnwell {

class WindowsDesktop : public FormDesktop {
public:
    // The window the dialogs are modal to; null before it exists.
    void SetOwner(HWND owner) { owner_ = owner; }

    void ErrorBox(const std::string& text) override;
    void PlainMessageBox(const std::string& text) override;
    void ApplicationErrorBox(const std::string& text) override;
    bool AskReplace(const std::string& question) override;
    std::optional<std::string> PickFolder(const std::string& title) override;
    std::optional<std::string> OpenFile(const FileRequest& request) override;
    std::optional<std::string> SaveFile(const FileRequest& request) override;
    bool OpenUrl(const std::string& url) override;
    std::optional<std::string> CreateDesktopShortcut() override;

private:
    HWND owner_ = nullptr;
};

// The filter of the file dialogs in the system's form: "PBO files (*.pbo)",
// then its pattern, each ending in a zero character, and one more zero.
std::string DialogFilter(const std::string& filter);

}  // namespace tarnwell

#endif

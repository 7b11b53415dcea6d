// tarnwell.exe: the window. Packs, unpacks and patches PBO archives.

#include "app/win32/registry_settings.h"
#include "app/win32/windows_desktop.h"
#include "app/win32/windows_form.h"
#include "app/win32/windows_shortcut.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand)
{
    // COM for the window's thread, for the shell link object and the picker.
    const tarnwell::ComApartment com;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);

    tarnwell::RegistrySettingsBackend settings;
    tarnwell::WindowsDesktop desktop;
    tarnwell::TForm1 form(desktop, settings);
    form.Create();
    desktop.SetOwner(form.Handle());
    form.Logic().FormCreate();
    form.Show(showCommand);
    // Folders and archives named on the command line (as "Open with" runs
    // the program) are chosen once the window is up.
    // The command line as the system keeps it (UTF-16): __argv would hold
    // "best fit" stand-ins for letters outside the code page.
    std::vector<std::wstring> paths;
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            paths.emplace_back(arguments[i]);
        LocalFree(arguments);
    }
    if (!paths.empty())
        form.PostStartPaths(std::move(paths));
    return tarnwell::RunMessageLoop(form);
}

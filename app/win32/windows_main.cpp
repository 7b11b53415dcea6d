// tarnwell.exe: the window. Packs, unpacks and patches PBO archives.

#include "app/win32/registry_settings.h"
#include "app/win32/windows_desktop.h"
#include "app/win32/windows_form.h"
#include "app/win32/windows_shortcut.h"

#include <windows.h>
#include <commctrl.h>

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
    std::vector<std::string> paths;
    for (int i = 1; i < __argc; ++i)
        paths.emplace_back(__argv[i]);
    if (!paths.empty())
        form.PostStartPaths(std::move(paths));
    return tarnwell::RunMessageLoop(form);
}

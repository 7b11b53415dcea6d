// Times a pack and an unpack run through the Windows window itself: clicks
// on Pack and Unpack, the dialogs answered by script, the status line,
// progress bar and message pump as a user sees them. To compare with
// tarnwell-cli.exe on the same add-on. Not a test: run it by hand, under
// Wine on a display.
//
//   window_run_bench.exe FOLDER ARCHIVE [RUNS]
//
// Prints the median seconds of each. A new archive each time, no backup;
// the unpack replaces the folder of the archive's name.

#include "app/win32/windows_form.h"
#include "tests/support/scripted_form.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

double MedianSeconds(int runs, const std::function<void()>& prepare, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_run_bench FOLDER ARCHIVE [RUNS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string archive = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    tarnwell::test::ScriptedFormDesktop desktop;
    tarnwell::test::MemorySettings settings;
    tarnwell::TForm1 form(desktop, settings);
    form.quitOnDestroy = false;
    form.Create();
    form.Logic().FormCreate();
    form.Show(SW_SHOWNOACTIVATE);
    form.ShowTab(tarnwell::Tab::PackUnpack);
    form.ProcessMessages();
    SendMessageA(form.Component("CheckBox3"), BM_CLICK, 0, 0);  // no backups

    const double pack = MedianSeconds(
        runs,
        [&] {
            DeleteFileA(archive.c_str());
            desktop.folderAnswers.push_back(folder);
            desktop.fileAnswers.push_back(archive);
        },
        [&] { SendMessageA(form.Component("Button1"), BM_CLICK, 0, 0); });
    const double unpack = MedianSeconds(
        runs,
        [&] {
            desktop.fileAnswers.push_back(archive);
            desktop.replaceAnswers.push_back(true);
        },
        [&] { SendMessageA(form.Component("Button2"), BM_CLICK, 0, 0); });
    std::printf("window pack %.3f s, unpack %.3f s (median of %d); %s\n", pack, unpack, runs,
                form.Text(tarnwell::Ctl::ResultString1).c_str());
    for (const std::string& error : desktop.applicationErrors)
        std::printf("error: %s\n", error.c_str());
    return desktop.applicationErrors.empty() ? 0 : 1;
}

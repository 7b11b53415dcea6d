// Times a pack and an unpack driven through the window's Pack/Unpack display
// (status line, progress bar, event pump), to compare with tarnwell-cli on
// the same add-on. Not a test: run it by hand.
//
//   window_run_bench FOLDER ARCHIVE [RUNS]
//
// Prints the median seconds of each.

#include "app/qt/unit1.h"
#include "engine/cancel.h"
#include "engine/packer.h"
#include "engine/unpacker.h"

#include <QApplication>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

double MedianSeconds(int runs, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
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
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_run_bench FOLDER ARCHIVE [RUNS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string archive = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

    tarnwell::TForm1 form;
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    QApplication::processEvents();
    tarnwell::TabDisplayLogic& display = form.PackUnpackDisplay();

    const double pack = MedianSeconds(runs, [&] {
        tarnwell::CancelFlag.store(0);
        tarnwell::PackFolder(folder, archive, display, tarnwell::NoBackups());
    });
    const double unpack = MedianSeconds(runs, [&] {
        tarnwell::CancelFlag.store(0);
        tarnwell::UnpackPbo(archive, display);
    });
    std::printf("window pack %.3f s, unpack %.3f s (median of %d)\n", pack, unpack, runs);
    return 0;
}

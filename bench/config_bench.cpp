// Times the config conversions on a config of the size of the largest game
// configs (5 MB in the raP form by default; the first argument changes the
// megabytes): raP -> text and text -> raP, and each step on its own. Prints
// the best of five runs of each, in processor time (the machine may be
// shared) and in wall-clock time.

#include "config/config.h"
#include "tests/config/random_config.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace tarnwell::config;

namespace {

struct Times {
    double cpu = 1e300;
    double wall = 1e300;
};

Times Best(const std::function<void()>& run)
{
    Times best;
    for (int i = 0; i < 5; ++i) {
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best.wall = std::min(best.wall, took.count());
        best.cpu = std::min(best.cpu, 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 5.0;
    const ConfigFile config = test::LargeConfig(static_cast<std::size_t>(megabytes * 1024 * 1024), 1);
    const std::string rap = WriteRap(config, RapGeneration::Later);
    const std::string text = WriteText(config);
    PreprocessOptions options;
    options.readFile = [&](const std::string&) { return text; };
    std::printf("config: %.1f MB raP, %.1f MB text, %zu classes\n", rap.size() / 1048576.0, text.size() / 1048576.0,
                config.entries.front().entries.size());

    volatile std::size_t sink = 0;
    const struct {
        const char* what;
        std::function<void()> run;
    } steps[] = {
        {"raP -> text (read raP, write text)", [&] { sink = WriteText(ReadRap(rap, "config.bin")).size(); }},
        {"text -> raP (preprocess, read text, write raP)",
         [&] { sink = WriteRap(ReadTextFile("config.cpp", options), RapGeneration::Later).size(); }},
        {"  read raP", [&] { sink = ReadRap(rap, "config.bin").entries.size(); }},
        {"  write raP", [&] { sink = WriteRap(config, RapGeneration::Later).size(); }},
        {"  write text", [&] { sink = WriteText(config).size(); }},
        {"  preprocess", [&] { sink = Preprocess("config.cpp", options).size(); }},
        {"  read text", [&] { sink = ReadText(text, "config.cpp").entries.size(); }},
    };
    std::printf("%-48s %10s %10s\n", "", "processor", "wall");
    for (const auto& step : steps) {
        const Times times = Best(step.run);
        std::printf("%-48s %7.1f ms %7.1f ms\n", step.what, times.cpu, times.wall);
    }
    return sink == 0 ? 1 : 0;
}

// The viewer against `mutool draw`, both as whole processes started the same
// way: a small program of ours (viewer_open_probe: libVelinDLL.so loaded,
// VelinDllInit, open, pages drawn) beside mutool drawing the same pages of a
// 500-page PDF at the viewer's 96 dpi without writing them. Runs the two in
// turn, 21 times each, and prints the median times and their ratio.
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kRuns = 21;

// Wall time of one run in ms; negative when it failed.
double Run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int status = -1;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string ProbePath()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "viewer_open_probe";
    const std::string exe(self, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1) + "viewer_open_probe";
}

} // namespace

int main()
{
    qel::test::TempDir dir;
    setenv("QEL_SETTINGS_FILE", dir.file("settings.ini").c_str(), 1);
    setenv("QEL_RUNTIME_DIR", dir.file("runtime").c_str(), 1);
    const std::string pdf = dir.file("pages.pdf");
    const qel::test::Bytes pages = qel::test::make_pdf(500);
    qel::test::write_file(pdf, std::string(pages.begin(), pages.end()));
    const std::string probe = ProbePath();

    struct Row {
        const char *what;
        int pages;
        double target;
    } rows[] = {{"VelinDllInit + open + first page of a 500-page PDF / mutool draw of that page", 1, 1.2},
                {"open + 50 pages / mutool draw 1-50", 50, 1.15}};
    for (const Row &row : rows) {
        const std::vector<std::string> ours = {probe, pdf, std::to_string(row.pages)};
        const std::vector<std::string> mutool = {"mutool",
                                                 "draw",
                                                 "-q",
                                                 "-r",
                                                 "96",
                                                 pdf,
                                                 row.pages == 1 ? std::string("1") : "1-" + std::to_string(row.pages)};
        std::vector<double> viewerTimes, mutoolTimes;
        for (int i = 0; i < kRuns; i++) {
            const double a = Run(ours), b = Run(mutool);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "a run failed (%s)\n", a < 0 ? "viewer_open_probe" : "mutool draw");
                return 1;
            }
            viewerTimes.push_back(a);
            mutoolTimes.push_back(b);
        }
        const double viewer = Median(viewerTimes), tool = Median(mutoolTimes);
        std::printf("%s: viewer %.1f ms, mutool %.1f ms (medians of %d), ratio %.2f (target <= %.2f)\n", row.what,
                    viewer, tool, kRuns, viewer / tool, row.target);
    }
    return 0;
}

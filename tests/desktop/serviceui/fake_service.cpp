// A service program for the controller's tests: it appends its name and
// arguments to the file QEL_TEST_ARGUMENT_LOG (a line with the name alone is
// the service itself starting), then acts as a service named after its own
// file, so copies under other names are other services. QEL_TEST_RESTARTING
// is its restarting note.
#include "services/control/service_control.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    const std::string name = std::filesystem::path(argv[0]).filename().string();
    if (const char *log = std::getenv("QEL_TEST_ARGUMENT_LOG"))
        if (FILE *file = std::fopen(log, "a")) {
            std::fputs(name.c_str(), file);
            for (int k = 1; k < argc; ++k)
                std::fprintf(file, " %s", argv[k]);
            std::fputc('\n', file);
            std::fclose(file);
        }

    qel::services::ServiceProgram program;
    program.name = name;
    program.start = [] { return true; };
    program.step = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    program.stop = [] {};
    program.restarting = [] {
        const char *note = std::getenv("QEL_TEST_RESTARTING");
        return std::string(note ? note : "");
    };
    return qel::services::service_program_main(program, argc, argv);
}

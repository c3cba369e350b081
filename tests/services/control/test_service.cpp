// A service program for the service-control tests. It prints what its
// routines do; QEL_TEST_STEP_MS sets the length of a step (100 ms),
// QEL_TEST_FAIL_START makes its start fail, and QEL_TEST_RESTARTING is its
// restarting note once it has made its first step.
#include "services/control/service_control.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv)
{
	const char *step_setting = std::getenv("QEL_TEST_STEP_MS");
	std::chrono::milliseconds step(step_setting ? std::atoi(step_setting) : 100);
	bool first_step = true;

	qel::services::ServiceProgram program;
	program.name = "qelTestService";
	program.start = [] {
		std::printf("start pid=%d uid=%d\n", static_cast<int>(getpid()), static_cast<int>(getuid()));
		std::fflush(stdout);
		return std::getenv("QEL_TEST_FAIL_START") == nullptr;
	};
	program.step = [&] {
		if (first_step)
			std::printf("stepping\n");
		std::fflush(stdout);
		first_step = false;
		std::this_thread::sleep_for(step);
	};
	program.restarting = [&] {
		const char *note = std::getenv("QEL_TEST_RESTARTING");
		return std::string(note && !first_step ? note : "");
	};
	program.stop = [] {
		std::printf("stop\n");
		std::fflush(stdout);
	};
	return qel::services::service_program_main(program, argc, argv);
}

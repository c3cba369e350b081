// The entry of a service program that offers this machine's keys (the PDF
// seal service, the key agent): run by the service manager or in a console,
// with the key table and the seal library made when the service starts,
// before its work, and ended after the work.
#ifndef QEL_SERVICES_KEY_SERVICE_MAIN_H
#define QEL_SERVICES_KEY_SERVICE_MAIN_H

#include "KeyTable.h"
#include "services/control/service_control.h"

#include <functional>
#include <string>

namespace qel::services {

struct KeyServiceProgram {
	std::string name;             // the service name
	KeyTable::PushText push_text; // what the table queues when a key comes or goes
	// Starts the work over the table; false when it failed (it reports why,
	// as an event of program).
	std::function<bool(KeyTable &keys, const services::ServiceProgram &program)> start;
	std::function<void()> step; // one step of the work
	std::function<void()> stop; // ends the work
};

// Returns the process's exit status.
int key_service_main(const KeyServiceProgram &program, int argc, const char *const *argv);

} // namespace qel::services

#endif

// The seal library started for a service: InitTessraCtx with the key table's
// callback and the caller identifier (the setting QEL_TESSRA_CALLER_ID, else
// the built-in one); DeInitTessraCtx when it ends. Keys already present reach
// the table before the constructor returns.
#ifndef QEL_SERVICES_SEAL_LIBRARY_H
#define QEL_SERVICES_SEAL_LIBRARY_H

#include "KeyTable.h"

namespace qel::services {

class SealLibrary
{
public:
	explicit SealLibrary(KeyTable &table);
	~SealLibrary();
	SealLibrary(const SealLibrary &) = delete;
	SealLibrary &operator=(const SealLibrary &) = delete;

	// Whether the library accepted the initialisation (without it no key is
	// ever reported).
	bool ready() const { return ready_; }

private:
	bool ready_ = false;
};

} // namespace qel::services

#endif

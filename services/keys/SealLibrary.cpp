#include "SealLibrary.h"

#include "Tessra2.h"
#include "interface/CallerIdentifier.h"

#include <cstdlib>

namespace qel::service {

SealLibrary::SealLibrary(KeyTable &table)
{
	const char *caller = std::getenv(seal::CALLER_ID_SETTING);
	ready_ = InitTessraCtx(&KeyTable::on_ukey_changed, caller ? caller : seal::DEFAULT_CALLER_ID, &table) == 1;
}

SealLibrary::~SealLibrary()
{
	if (ready_)
		DeInitTessraCtx();
}

} // namespace qel::service

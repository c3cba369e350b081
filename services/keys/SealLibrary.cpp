/*
 * Holds the seal library's context for the object's lifetime, releasing it only when
 * initialisation returned 1.
 */
#include "SealLibrary.h"

#include "seal/interface/Tessra2.h"
#include "seal/interface/CallerIdentifier.h"

namespace qel::services {

SealLibrary::SealLibrary(KeyTable &table)
{
	ready_ = InitTessraCtx(&KeyTable::on_ukey_changed, seal::HostCallerId(), &table) == 1;
}

SealLibrary::~SealLibrary()
{
	if (ready_)
		DeInitTessraCtx();
}

} // namespace qel::services

#include "SealLibrary.h"

#include "Tessra2.h"
#include "interface/CallerIdentifier.h"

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

/*
 * Spends one rate-limit token for each PIN a key refused.
 */
#include "WrongPins.h"

#include "services/keys/KeySeal.h"

namespace qel::docservice {

bool WrongPins::refused()
{
	if (!services::pin_refused())
		return false;
	limit_.take();
	return true;
}

} // namespace qel::docservice

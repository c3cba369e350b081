// The rectangles of the records the document core lists for a document
// (signatures, image stamps) as a peer sees them.
#ifndef QEL_DOCSERVICE_DOCUMENT_RECORDS_H
#define QEL_DOCSERVICE_DOCUMENT_RECORDS_H

#include "RequestLimits.h"
#include "core/include/dllVelinM.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <optional>

namespace qel::docservice {

// [x0, y0, x1, y1] truncated to integers.
inline cJSON *rect_json(const velinm_rect &rect)
{
	const int values[] = {
		static_cast<int>(rect.x0), static_cast<int>(rect.y0), static_cast<int>(rect.x1), static_cast<int>(rect.y1)};
	return cJSON_CreateIntArray(values, 4);
}

// A request's "rc": its first four members as whole page pixels; none when
// it has fewer, or one is not a number or lies outside the range of page
// coordinates (2^31 and more never turns into a negative int).
inline std::optional<velinm_rect> request_rect(const cJSON *rc)
{
	if (!cJSON_IsArray(rc) || cJSON_GetArraySize(rc) < 4)
		return std::nullopt;
	float corners[4];
	for (int i = 0; i < 4; i++) {
		const cJSON *corner = cJSON_GetArrayItem(rc, i);
		if (!cJSON_IsNumber(corner) || !(std::fabs(corner->valuedouble) < max_page_coordinate))
			return std::nullopt;
		corners[i] = static_cast<float>(static_cast<int>(corner->valuedouble));
	}
	return velinm_rect{corners[0], corners[1], corners[2], corners[3]};
}

} // namespace qel::docservice

#endif

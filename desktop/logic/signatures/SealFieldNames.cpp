/*
 * Builds signature field names from a kind prefix, a running number and a local-time stamp, and
 * slice names from a seal's name.
 */
#include "SealFieldNames.h"

namespace qel::desktop {

std::string FormatTimeStamp(std::time_t time)
{
    std::tm local{};
    localtime_r(&time, &local);
    char text[32];
    return std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local) ? text : "";
}

std::string FieldName(FieldKind kind, int number, std::string_view stamp)
{
    const char *prefix = kind == FieldKind::textAnnotation    ? "at_"
                         : kind == FieldKind::timeStamp       ? "as_"
                         : kind == FieldKind::imageAnnotation ? "ai_"
                                                              : "sf_";
    // Kind seal, number 3 and stamp T give sf_3-T; slice 2 of that seal is sf_3-T_2.
    return prefix + std::to_string(number) + "-" + std::string(stamp);
}

std::string SliceFieldName(std::string_view seal_name, int slice)
{
    return std::string(seal_name) + "_" + std::to_string(slice);
}

} // namespace qel::desktop

// Finds and loads a device library by its file name.
#pragma once

#include <memory>
#include <string>

namespace qel::tokix {

void SetDeviceLibraryFolder(const std::string &folder);

// The loaded library (unloaded when the last holder lets go), or null.
std::shared_ptr<void> LoadDeviceLibrary(const std::string &fileName);

} // namespace qel::tokix

// The viewer's private folder is the user's runtime folder for "VelinDLL".
#include "viewer_accel.h"

#include "platform/ipc/runtime_dir.h"

#include <cstring>

extern "C" int viewer_private_folder(char *folder, size_t capacity)
{
	try
	{
		const auto path = qel::platform::private_dir("VelinDLL");
		if (!path || path->native().size() >= capacity)
			return -1;
		std::memcpy(folder, path->c_str(), path->native().size() + 1);
		return 0;
	} catch (...)
	{
		return -1;
	}
}

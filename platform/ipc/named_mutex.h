// A named mutex across processes: an exclusive flock on
// "<runtime dir>/<name>.lock". The kernel releases it when its holder dies,
// so a crashed owner never leaves it taken.
#ifndef QEL_PLATFORM_NAMED_MUTEX_H
#define QEL_PLATFORM_NAMED_MUTEX_H

#include <filesystem>
#include <string>

namespace qel::platform {

class NamedMutex
{
public:
	enum class Status
	{
		acquired,
		already_held,
		failed
	};

	// Tries to take the mutex without waiting (Win32 "created owned").
	explicit NamedMutex(std::string name);
	// The same in another folder that the caller has made private
	// ("<folder>/<name>.lock"), such as a service's run folder.
	NamedMutex(const std::filesystem::path &folder, std::string name);
	~NamedMutex();
	NamedMutex(const NamedMutex &) = delete;
	NamedMutex &operator=(const NamedMutex &) = delete;

	Status status() const { return status_; }
	const std::string &name() const { return name_; }

private:
	void take(const std::filesystem::path &folder);

	std::string name_;
	int fd_ = -1;
	Status status_ = Status::failed;
};

} // namespace qel::platform

#endif

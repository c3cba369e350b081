// A named manual-reset event across processes. Its owner keeps a FIFO
// "<runtime dir>/<name>.event" open for reading; another process tests for it
// and sets it by writing one byte. A FIFO left by a crashed owner has no
// reader, so it counts as absent (and the next owner replaces it). Owners
// also hold the named mutex "<name>.event" for their lifetime, so two
// processes never both take the name.
#ifndef QEL_PLATFORM_NAMED_EVENT_H
#define QEL_PLATFORM_NAMED_EVENT_H

#include "named_mutex.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qel::platform {

class NamedEvent
{
public:
	enum class Status
	{
		created,
		already_exists,
		failed
	};

	// Creates the event non-signalled and owns it until destruction. When a
	// live owner already holds the name, status() is already_exists and this
	// object owns nothing.
	explicit NamedEvent(std::string name);
	// The same in another folder that the caller has made private
	// ("<folder>/<name>.event"), such as a service's run folder.
	NamedEvent(const std::filesystem::path &folder, std::string name);
	~NamedEvent();
	NamedEvent(const NamedEvent &) = delete;
	NamedEvent &operator=(const NamedEvent &) = delete;

	Status status() const { return status_; }

	// True once someone set the event; never waits. Stays true (manual reset).
	bool is_set();

	// A descriptor that polls readable once the event is set, to wait for it
	// beside others; -1 when this object owns nothing.
	int wait_handle() const { return fd_; }

	// Whether a live owner holds the event of that name (a test that never
	// keeps the event alive).
	static bool exists(const std::string &name);
	static bool exists(const std::filesystem::path &folder, const std::string &name);

	// Sets the event held by another process; false when nobody holds it.
	static bool set(const std::string &name);
	static bool set(const std::filesystem::path &folder, const std::string &name);

private:
	void create(const std::filesystem::path &folder);

	std::string name_;
	std::optional<NamedMutex> owner_lock_;
	std::filesystem::path fifo_path_;
	int fd_ = -1;
	bool signalled_ = false;
	Status status_ = Status::failed;
};

} // namespace qel::platform

#endif

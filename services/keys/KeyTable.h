// The table of the USB keys present, shared by the services: 16 slots filled
// by the seal library's key callback. The callback only updates the table and
// queues the service's push text under the table's lock; the service's
// network loop takes the queued pushes and sends them.
#ifndef QEL_SERVICES_KEY_TABLE_H
#define QEL_SERVICES_KEY_TABLE_H

#include "seal/records/CertInfo.h"

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::services {

struct KeyRecord {
	CertInfo cert; // as the seal library reported it: key serial first
	int event = 1;
	bool seal_image_made = false;

	std::string_view serial() const;
	std::string_view subject() const;
};

class KeyTable
{
public:
	static constexpr int slot_count = 16;
	enum class Change { removed = 0, plugged = 1 };

	// Makes the service's push text for a key that came or went; called
	// under the table's lock, so it must not call back into the table.
	using PushText = std::function<std::string(const KeyRecord &record, Change change)>;

	explicit KeyTable(PushText push_text);
	KeyTable(const KeyTable &) = delete;
	KeyTable &operator=(const KeyTable &) = delete;

	// The seal library's key callback (TessraKeyCallback); user is the table.
	static void on_ukey_changed(CertInfo *record, int event, void *user);
	void on_key_event(const CertInfo &record, int event);

	// The pushes queued since the last call, oldest first.
	std::vector<std::string> take_pushes();

	// A copy of the index-th present key, counting occupied slots in slot order.
	std::optional<KeyRecord> present(int index) const;
	// A copy of the present key with that serial.
	std::optional<KeyRecord> find(std::string_view serial) const;
	int count() const;

	// Runs f(record) under the lock on the slot that holds serial; false when
	// no present key has it. For short updates such as the seal-image flag.
	bool update(std::string_view serial, const std::function<void(KeyRecord &)> &f);

	// Called with the serial of each key pulled out, on the seal library's
	// thread, outside the table's lock; empty: nobody is told.
	using Removed = std::function<void(std::string_view serial)>;
	void when_removed(Removed removed);

private:
	struct Slot {
		bool occupied = false;
		KeyRecord record;
	};
	Slot *slot_of(std::string_view serial);

	PushText push_text_;
	std::mutex removed_lock_; // held while removed_ runs, so it never runs once replaced
	Removed removed_;
	mutable std::mutex lock_;
	std::array<Slot, slot_count> slots_{};
	std::vector<std::string> pushes_;
};

} // namespace qel::services

#endif

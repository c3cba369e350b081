/*
 * Keeps the 16-slot table of present keys that the seal library's callback fills. A plugged key
 * takes the first free slot, and a pulled key frees the slot that holds its serial. Each change
 * queues push text under lock_ for take_pushes. Readers get copies under the same lock. The
 * removal hook runs under its own lock, before the table's lock is taken.
 */
#include "KeyTable.h"

#include "wire/Utf8Text.h"

#include <utility>

namespace qel::services {

std::string_view KeyRecord::serial() const
{
	return wire::field_text(cert.keySerial);
}

std::string_view KeyRecord::subject() const
{
	return wire::field_text(cert.subject);
}

KeyTable::KeyTable(PushText push_text) : push_text_(std::move(push_text)) {}

void KeyTable::on_ukey_changed(CertInfo *record, int event, void *user)
{
	// Calls without a record or a table pointer are dropped.
	if (record && user)
		static_cast<KeyTable *>(user)->on_key_event(*record, event);
}

KeyTable::Slot *KeyTable::slot_of(std::string_view serial)
{
	for (auto &slot : slots_)
		if (slot.occupied && slot.record.serial() == serial)
			return &slot;
	return nullptr;
}

void KeyTable::on_key_event(const CertInfo &cert, int event)
{
	KeyRecord record;
	record.cert = cert;
	// Only the low byte counts: zero is a removal and any other value a plug-in, so 0x100 is a
	// removal.
	record.event = event & 0xFF;
	// Outside the table's lock: whoever is told may wait (the PIN guard's
	// state may be another process's for a moment).
	if (record.event == 0) {
		std::lock_guard<std::mutex> guard(removed_lock_);
		if (removed_)
			removed_(record.serial());
	}
	std::lock_guard<std::mutex> guard(lock_);
	if (record.event != 0) {
		for (auto &slot : slots_) {
			if (slot.occupied)
				continue;
			slot.occupied = true;
			slot.record = record;
			pushes_.push_back(push_text_(slot.record, Change::plugged));
			return;
		}
		return; // all slots taken: the key is not offered
	}
	// A removal for a serial that no slot holds changes nothing and queues no push.
	if (Slot *slot = slot_of(record.serial())) {
		pushes_.push_back(push_text_(slot->record, Change::removed));
		*slot = Slot{};
	}
}

std::vector<std::string> KeyTable::take_pushes()
{
	std::lock_guard<std::mutex> guard(lock_);
	return std::exchange(pushes_, {});
}

std::optional<KeyRecord> KeyTable::present(int index) const
{
	std::lock_guard<std::mutex> guard(lock_);
	for (const auto &slot : slots_)
		if (slot.occupied && index-- == 0)
			return slot.record;
	return std::nullopt;
}

std::optional<KeyRecord> KeyTable::find(std::string_view serial) const
{
	std::lock_guard<std::mutex> guard(lock_);
	for (const auto &slot : slots_)
		if (slot.occupied && slot.record.serial() == serial)
			return slot.record;
	return std::nullopt;
}

int KeyTable::count() const
{
	std::lock_guard<std::mutex> guard(lock_);
	int n = 0;
	for (const auto &slot : slots_)
		n += slot.occupied;
	return n;
}

bool KeyTable::update(std::string_view serial, const std::function<void(KeyRecord &)> &f)
{
	std::lock_guard<std::mutex> guard(lock_);
	Slot *slot = slot_of(serial);
	if (!slot)
		return false;
	f(slot->record);
	return true;
}

void KeyTable::when_removed(Removed removed)
{
	std::lock_guard<std::mutex> guard(removed_lock_);
	removed_ = std::move(removed);
}

} // namespace qel::services

// The shared key table: slots filled and freed by key events, the pushes they
// queue, and the seal library feeding it from its own thread.
#include "services/keys/KeyTable.h"
#include "services/keys/SealLibrary.h"

#include "tests/seal/kit/KeyKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using qel::services::KeyRecord;
using qel::services::KeyTable;

CertInfo Record(const std::string &serial, const std::string &subject = "")
{
	CertInfo record{};
	std::memcpy(record.keySerial, serial.data(), std::min(serial.size(), sizeof record.keySerial));
	std::memcpy(record.subject, subject.data(), std::min(subject.size(), sizeof record.subject - 1));
	record.subjectLength = static_cast<int>(subject.size());
	return record;
}

// Pushes as "<serial>/<subject>/<0|1>".
std::string PushText(const KeyRecord &record, KeyTable::Change change)
{
	return std::string(record.serial()) + "/" + std::string(record.subject()) + "/" +
		(change == KeyTable::Change::plugged ? "1" : "0");
}

TEST(KeyTable, SixteenSlotsInOrderWithAPushPerChange)
{
	KeyTable table(PushText);
	for (int i = 0; i < 17; i++)
		table.on_key_event(Record('K' + std::to_string(i), "cn=Key " + std::to_string(i)), 1);
	EXPECT_EQ(table.count(), 16);
	EXPECT_FALSE(table.find("K16")) << "a 17th key is not offered";
	auto pushes = table.take_pushes();
	ASSERT_EQ(pushes.size(), 16u);
	EXPECT_EQ(pushes.front(), "K0/cn=Key 0/1");
	EXPECT_TRUE(table.take_pushes().empty());

	// A removal carries only the serial; the push names the stored subject.
	table.on_key_event(Record("K3"), 0);
	table.on_key_event(Record("K9"), 0);
	table.on_key_event(Record("unknown"), 0);
	EXPECT_EQ(table.take_pushes(), (std::vector<std::string>{"K3/cn=Key 3/0", "K9/cn=Key 9/0"}));
	EXPECT_EQ(table.count(), 14);
	EXPECT_EQ(table.present(3)->serial(), "K4");

	// A key plugged later takes the lowest free slot.
	table.on_key_event(Record("K20", "cn=Late"), 1);
	EXPECT_EQ(table.present(3)->serial(), "K20");
	EXPECT_FALSE(table.present(15));
}

TEST(KeyTable, SerialsOfTwentyBytesAreWholeAndEventsUseTheLowByte)
{
	KeyTable table(PushText);
	const std::string serial(20, 'S'); // fills the field without a terminator
	table.on_key_event(Record(serial), 0x101);
	ASSERT_TRUE(table.find(serial));
	EXPECT_EQ(table.find(serial)->event, 1);
	table.on_key_event(Record(serial), 0x100); // low byte 0: removal
	EXPECT_EQ(table.count(), 0);
	KeyTable::on_ukey_changed(nullptr, 1, &table);
	EXPECT_EQ(table.count(), 0);
}

TEST(KeyTable, UpdatesASlotInPlace)
{
	KeyTable table(PushText);
	table.on_key_event(Record("K1"), 1);
	EXPECT_TRUE(table.update("K1", [](KeyRecord &record) { record.seal_image_made = true; }));
	EXPECT_TRUE(table.find("K1")->seal_image_made);
	EXPECT_FALSE(table.update("K2", [](KeyRecord &) {}));
}

// The seal library reports keys present at start on the calling thread and
// later ones from its device-watch thread; the table only queues pushes.
TEST(KeyTable, FedByTheSealLibraryOnTheSoftwareKey)
{
	qel::kit::SealWorld world;
	qel::kit::KeyStore store;
	qel::kit::KeySetup first;
	first.serial = "K0001";
	store.Provision(world, first);
	qel::kit::KeySetup second;
	second.serial = "K0002";
	second.plugged = false;
	const std::string second_name = store.Provision(world, second);

	KeyTable table(PushText);
	qel::services::SealLibrary library(table);
	ASSERT_TRUE(library.ready());
	ASSERT_EQ(table.count(), 1);
	EXPECT_EQ(table.present(0)->serial(), "K0001");
	EXPECT_NE(table.present(0)->subject().find("cn="), std::string_view::npos);

	const auto wait_for = [&](int count) {
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (table.count() != count && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		return table.count() == count;
	};
	store.Plug(second_name);
	ASSERT_TRUE(wait_for(2));
	store.Pull(second_name);
	ASSERT_TRUE(wait_for(1));
	const auto pushes = table.take_pushes();
	ASSERT_EQ(pushes.size(), 3u);
	EXPECT_EQ(pushes[0].substr(0, 6), "K0001/");
	EXPECT_EQ(pushes[1].substr(0, 6), "K0002/");
	EXPECT_EQ(pushes[2].substr(0, 6), "K0002/");
	EXPECT_EQ(pushes[2].back(), '0');
}

} // namespace

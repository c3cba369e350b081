// Each connection's document: named only by a random identifier that no
// other connection can use, released when its connection closes, and never
// left behind by connections that come and go.
#include "DocumentClient.h"
#include "RunningService.h"

#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator counts what is allocated now.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

using namespace qel;

class ConnectionState : public ::testing::Test
{
protected:
	void SetUp() override
	{
		const auto pdf = test::make_pdf(1);
		test::write_file(dir.file("one.pdf"), std::string(pdf.begin(), pdf.end()));
	}

	std::string Open(test::DocumentClient &client)
	{
		const std::string id = client.open(dir.file("one.pdf"));
		EXPECT_FALSE(id.empty());
		return id;
	}
	int Close(test::DocumentClient &client, const std::string &id)
	{
		return client.code_of(test::make_request("ws_CloseFile", {{"fileId", id}}));
	}

	test::TempDir dir;
	test::RunningService service{test::service_settings(dir)};
};

TEST_F(ConnectionState, AFileIdentifierNamesOnlyItsOwnConnectionsDocument)
{
	test::DocumentClient first(service.port()), second(service.port());
	const std::string first_id = Open(first), second_id = Open(second);
	EXPECT_EQ(first_id.size(), 32u);
	EXPECT_NE(first_id, second_id);
	EXPECT_EQ(service.open_documents(), 2u);

	EXPECT_EQ(Close(second, first_id), 0);
	EXPECT_EQ(Close(second, ""), 0);
	EXPECT_EQ(service.open_documents(), 2u);

	// A new document gets a new identifier; the old one names nothing.
	const std::string replaced = Open(first);
	EXPECT_NE(replaced, first_id);
	EXPECT_EQ(Close(first, first_id), 0);
	EXPECT_EQ(service.open_documents(), 2u);

	first.close();
	ASSERT_TRUE(service.wait_for_connections(1));
	EXPECT_EQ(service.open_documents(), 1u);
	EXPECT_EQ(Close(second, second_id), 1);
	EXPECT_EQ(service.open_documents(), 0u);
}

size_t AllocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	return __sanitizer_get_current_allocated_bytes();
#else
	return mallinfo2().uordblks;
#endif
}

TEST_F(ConnectionState, AThousandConnectionsComeAndGoWithoutLeavingAnything)
{
	const auto cycle = [&](int count, bool open) {
		for (int i = 0; i < count; i++) {
			test::DocumentClient client(service.port());
			if (open)
				Open(client);
			else
				client.request(R"({"req":"ws_Heart"})");
			if (i % 2)
				client.close(); // the others just drop the socket
		}
		ASSERT_TRUE(service.wait_for_connections(0));
	};
	cycle(50, true);
	const size_t before = AllocatedBytes();
	cycle(500, true);
	cycle(500, false);
	const size_t after = AllocatedBytes();
	EXPECT_EQ(service.open_documents(), 0u);
	EXPECT_LT(after, before + (1 << 20)) << "grew from " << before << " to " << after << " bytes";
}

} // namespace

// Each connection's document: named only by a random identifier that no
// other connection can use, released when its connection closes, and never
// left behind by connections that come and go.
#include "RunningService.h"
#include "WsTestClient.h"

#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator counts what is allocated now.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

using namespace qel;
using qel::service::Json;
using qel::service::get_int;
using qel::service::get_string;

std::string fixture_pdf;

// Stand-ins for the document commands that reach the connection's document
// the way they do: open makes it the connection's one document, close needs
// its identifier.
Json OpenFixture(docservice::CommandCall &call)
{
	core_session *handle = dllVelinMInit();
	dllVelinMOpen(handle, fixture_pdf.c_str());
	Json reply = docservice::code_reply(call.request, dllVelinMPageCount(handle) > 0 ? 1 : 0);
	cJSON_AddStringToObject(reply.get(), "fileId", call.connection.attach_document(handle, fixture_pdf).c_str());
	return reply;
}

Json CloseNamed(docservice::CommandCall &call)
{
	if (!call.connection.document_for(call.request))
		return docservice::code_reply(call.request, 0);
	call.connection.release_document();
	return docservice::code_reply(call.request, 1);
}

class ConnectionState : public ::testing::Test {
protected:
	void SetUp() override
	{
		fixture_pdf = dir.file("one.pdf");
		const auto pdf = test::make_pdf(1);
		test::write_file(fixture_pdf, std::string(pdf.begin(), pdf.end()));
	}

	std::string Open(test::WsTestClient &client)
	{
		const Json reply = client.request(R"({"req":"ws_OpenFile","file":"x"})");
		EXPECT_EQ(get_int(reply.get(), "code"), 1);
		const char *id = get_string(reply.get(), "fileId");
		return id ? id : "";
	}
	int Close(test::WsTestClient &client, const std::string &id)
	{
		return get_int(client.request(R"({"req":"ws_CloseFile","fileId":")" + id + "\"}").get(), "code").value_or(-1);
	}

	test::TempDir dir;
	test::RunningService service{
		test::service_settings(dir), test::commands_with({{"ws_OpenFile", OpenFixture}, {"ws_CloseFile", CloseNamed}})};
};

TEST_F(ConnectionState, AFileIdentifierNamesOnlyItsOwnConnectionsDocument)
{
	test::WsTestClient first(service.port()), second(service.port());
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
			test::WsTestClient client(service.port());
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

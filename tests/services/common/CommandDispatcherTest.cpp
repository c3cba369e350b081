// The dispatcher's long string values: a command that reads them where they
// lie in the frame gets a view of it, every other command, and one that waits
// before it runs, finds them copied into its request, even once the frame is
// gone; the reply echoes a long "ctx" whichever form it came in, and a
// request whose long strings cannot be copied does not run.
#include "services/common/CommandDispatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace qel;

struct Connection {
	bool subscribed = false;
};

struct Seen {
	std::string text;
	bool in_frame = false;
};

struct Context {
	std::string_view frame;
	Seen seen;
	std::function<void()> ready; // of the command that waits
};

using Dispatcher = services::CommandDispatcher<Connection, Context>;
using Call = Dispatcher::Call;

const services::CommandProtocol protocol{"req", "rep", false, "unknown"};

wire::Json Record(Call &call)
{
	const auto text = wire::string_member(call.request, "data");
	const std::string_view frame = call.service.frame;
	call.service.seen = {text ? std::string(*text) : "<none>",
		text && text->data() >= frame.data() && text->data() < frame.data() + frame.size()};
	return services::protocol_code_reply(protocol, call.request, 1);
}

void WaitForTheTest(Call &call, std::function<void()> ready)
{
	call.service.ready = std::move(ready);
}

TEST(CommandDispatcher, LongStringsReachEveryCommandAndStayInTheFrameOnlyForOneThatReadsThemAtOnce)
{
	Context context;
	Dispatcher dispatcher(protocol,
		{
			{.name = "reads", .refuses_without = {}, .handler = Record, .reads_long_strings = true},
			{.name = "copies", .refuses_without = {}, .handler = Record},
			{.name = "waits",
				.refuses_without = {},
				.handler = Record,
				.prelude = WaitForTheTest,
				.reads_long_strings = true},
		},
		context, {});
	const std::string text(services::long_string_bytes, 'Q');
	const std::string long_context(services::long_string_bytes, 'C');
	struct Case {
		const char *command;
		bool in_frame;
	};
	for (const Case &c : {Case{"reads", true}, Case{"copies", false}, Case{"waits", false}}) {
		SCOPED_TRACE(c.command);
		std::string frame =
			std::string(R"({"req":")") + c.command + R"(","data":")" + text + R"(","ctx":")" + long_context + R"("})";
		context = {frame, {}, {}};
		Connection connection;
		std::string reply;
		dispatcher.dispatch(frame, connection, [&](std::optional<std::string> answer) { reply = answer.value_or(""); });
		// The frame's buffer is cleared and reused once dispatch returns.
		frame.assign(frame.size(), 'x');
		if (context.ready)
			context.ready();
		EXPECT_EQ(context.seen.text, text);
		EXPECT_EQ(context.seen.in_frame, c.in_frame);
		const wire::Json answer = wire::parse_frame(reply);
		EXPECT_EQ(wire::get_int(answer.get(), "code"), 1);
		EXPECT_EQ(wire::get_text(answer.get(), "ctx"), long_context);
	}
}

// Refuses the copies of long strings; a long string is at least
// long_string_bytes, everything else the test allocates is smaller.
void *SmallOnly(size_t size)
{
	return size < services::long_string_bytes ? std::malloc(size) : nullptr;
}

TEST(CommandDispatcher, ARequestWhoseLongStringsCannotBeCopiedIsRefusedUnrun)
{
	Context context;
	Dispatcher dispatcher(protocol, {{.name = "copies", .handler = Record}}, context, {});
	const std::string frame = R"({"req":"copies","data":")" + std::string(services::long_string_bytes, 'Q') + R"("})";
	context = {frame, {"(not run)", false}, {}};
	std::string reply;
	cJSON_Hooks hooks{SmallOnly, std::free};
	cJSON_InitHooks(&hooks);
	Connection connection;
	dispatcher.dispatch(frame, connection, [&](std::optional<std::string> answer) { reply = answer.value_or(""); });
	cJSON_InitHooks(nullptr);
	EXPECT_EQ(context.seen.text, "(not run)");
	EXPECT_EQ(wire::get_text(wire::parse_frame(reply).get(), "error"), "unknown");
}

} // namespace

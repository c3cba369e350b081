// The work pool serves pages in turn: one page's backlog delays another
// page's work by at most one piece of its own, whatever the backlog.
#include "services/common/WorkPool.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::services::WorkPool;

// The pages whose work the pool started, in the order it started it.
class StartOrder
{
public:
	void add(const std::string &page)
	{
		const std::lock_guard held(lock_);
		order_.push_back(page);
	}
	std::vector<std::string> order() const
	{
		const std::lock_guard held(lock_);
		return order_;
	}

private:
	mutable std::mutex lock_;
	std::vector<std::string> order_;
};

// Pieces of work that busy pages queued before one small request of
// another page came, while the pool's threads were taken: how many pieces
// started before the small one.
size_t StartedBeforeTheSmallOne(size_t threads, size_t busy_pages, size_t backlog)
{
	boost::asio::io_context loop;
	StartOrder started;
	std::promise<void> gate;
	const std::shared_future<void> open = gate.get_future().share();
	size_t done = 0;
	{
		WorkPool pool(loop, threads);
		for (size_t piece = 0; piece < backlog; piece++)
			for (size_t page = 0; page < busy_pages; page++) {
				const std::string name = "origin busy-" + std::to_string(page);
				pool.run(
					name,
					[&, name] {
						started.add(name);
						open.wait();
					},
					[&] { done++; });
			}
		pool.run(
			"origin small", [&] { started.add("origin small"); }, [&] { done++; });
		gate.set_value();
		const size_t pieces = busy_pages * backlog + 1;
		const auto end = std::chrono::steady_clock::now() + 60s;
		while (done < pieces && std::chrono::steady_clock::now() < end) {
			loop.restart();
			loop.run_for(10ms);
		}
		EXPECT_EQ(done, pieces) << "every completion ran on the loop";
	}
	const auto order = started.order();
	for (size_t i = 0; i < order.size(); i++)
		if (order[i] == "origin small")
			return i;
	return order.size();
}

// The thread may be busy with a piece already; after that, each busy page
// gets at most one piece before the small one. One thread, so that the
// order the pieces start in is the order the pool gave them out in.
TEST(WorkPool, ASmallRequestWaitsForAtMostOnePieceOfEachBusyPage)
{
	struct Case {
		size_t busy_pages;
		size_t backlog; // pieces of each busy page
	};
	const Case cases[] = {{1, 64}, {3, 64}, {8, 16}};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.busy_pages) + " busy pages");
		EXPECT_LE(StartedBeforeTheSmallOne(1, c.busy_pages, c.backlog), 1 + c.busy_pages);
	}
}

} // namespace

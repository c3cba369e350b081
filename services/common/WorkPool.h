// A few threads for a service's heavy work (rendering, opening, saving and
// verifying documents, large transfers), so that its loop goes on answering
// other connections meanwhile. Each piece of work is followed by its
// completion, which runs on the loop. A connection gives the pool at most one
// piece at a time (it reads its next request only once the last is answered),
// so the queue is bounded by the connections. Work still queued when the pool
// goes is dropped without its completion; work under way is finished first.
#ifndef QEL_SERVICES_WORK_POOL_H
#define QEL_SERVICES_WORK_POOL_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>

namespace qel::services {

class WorkPool
{
public:
	// Two to four threads, as the processors allow.
	static size_t default_threads() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4); }

	explicit WorkPool(boost::asio::io_context &loop, size_t threads = default_threads()) : loop_(loop), pool_(threads)
	{
	}
	~WorkPool()
	{
		pool_.stop();
		pool_.join();
	}
	WorkPool(const WorkPool &) = delete;
	WorkPool &operator=(const WorkPool &) = delete;

	// work on a thread of the pool, then done on the loop.
	void run(std::function<void()> work, std::function<void()> done)
	{
		boost::asio::post(pool_, [&loop = loop_, work = std::move(work), done = std::move(done)]() mutable {
			work();
			boost::asio::post(loop, std::move(done));
		});
	}

private:
	boost::asio::io_context &loop_;
	boost::asio::thread_pool pool_;
};

} // namespace qel::services

#endif

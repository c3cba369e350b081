// A few threads for a service's heavy work (rendering, opening, saving and
// verifying documents, large transfers), so that its loop goes on answering
// other connections meanwhile. Each piece of work is followed by its
// completion, which runs on the loop. Pages take turns: each has a queue of
// its own, and a free thread takes the next piece of the next page in turn,
// so a page's backlog delays another page's work by at most one piece of its
// own. A connection gives the pool at most one piece at a time (it reads its
// next request only once the last is answered), so the queues are bounded by
// the connections. Work still queued when the pool goes is dropped without
// its completion; work under way is finished first.
#ifndef QEL_SERVICES_WORK_POOL_H
#define QEL_SERVICES_WORK_POOL_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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

	// work on a thread of the pool in page's turn, then done on the loop.
	void run(const std::string &page, std::function<void()> work, std::function<void()> done)
	{
		{
			const std::lock_guard held(lock_);
			auto &queue = queues_[page];
			if (queue.empty())
				turns_.push_back(page);
			queue.push_back({std::move(work), std::move(done)});
		}
		// One call of serve_next for each piece: it takes whichever piece is
		// next in turn.
		boost::asio::post(pool_, [this] { serve_next(); });
	}

private:
	struct Piece {
		std::function<void()> work;
		std::function<void()> done;
	};

	void serve_next()
	{
		Piece piece;
		{
			const std::lock_guard held(lock_);
			const std::string page = std::move(turns_.front());
			turns_.pop_front();
			const auto queue = queues_.find(page);
			piece = std::move(queue->second.front());
			queue->second.pop_front();
			if (queue->second.empty())
				queues_.erase(queue);
			else
				turns_.push_back(page);
		}
		piece.work();
		boost::asio::post(loop_, std::move(piece.done));
	}

	boost::asio::io_context &loop_;
	std::mutex lock_;
	std::map<std::string, std::deque<Piece>> queues_; // of the pages with work waiting
	std::deque<std::string> turns_;                   // those pages, each once, in the order they are served
	boost::asio::thread_pool pool_;
};

} // namespace qel::services

#endif

// The network loop of a service: one io_context that the service's own thread
// runs in slices, so that work between slices (queued pushes, the stop event)
// keeps its rhythm. Other threads hand work to it with post().
#ifndef QEL_SERVICES_SERVICE_LOOP_H
#define QEL_SERVICES_SERVICE_LOOP_H

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <utility>

namespace qel::services {

class ServiceLoop
{
public:
	static constexpr std::chrono::milliseconds slice{10};

	ServiceLoop() : guard_(io_.get_executor()) {}

	boost::asio::io_context &io() { return io_; }

	// Runs ready handlers until the slice has passed.
	void run_slice(std::chrono::milliseconds length = slice) { io_.run_for(length); }

	template <class Function>
	void post(Function &&function)
	{
		boost::asio::post(io_, std::forward<Function>(function));
	}

private:
	boost::asio::io_context io_;
	boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
};

} // namespace qel::services

#endif

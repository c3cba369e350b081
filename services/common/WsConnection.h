// A WebSocket connection as a service sees it, and the handler a listener
// hands its connections to.
#ifndef QEL_SERVICES_WS_CONNECTION_H
#define QEL_SERVICES_WS_CONNECTION_H

#include <memory>
#include <string>
#include <string_view>

namespace qel::services {

// One WebSocket connection. Used on the loop thread only.
class WsConnection
{
public:
	virtual ~WsConnection() = default;

	// Queues one text frame. A frame that would take the bytes waiting for
	// this peer beyond the cap closes the connection instead (a frame alone in
	// the queue always goes out).
	virtual void send(std::shared_ptr<const std::string> text) = 0;
	// Drops the connection; on_close follows.
	virtual void close() = 0;

	// Reads no further frame until release(): the last one is still being
	// answered, and its bytes stay where on_message found them. Frames stay
	// in the peer's socket meanwhile.
	void hold() { held_ = true; }
	void release()
	{
		held_ = false;
		if (stalled_) {
			stalled_ = false;
			read_next();
		}
	}

	// "address:port" of the peer.
	const std::string &peer() const { return peer_; }
	// Whom it speaks for: "origin <Origin>" for a page, "user <uid>" for a
	// native client on this host, "address <address>" for one elsewhere;
	// empty for a connection the service made.
	const std::string &page() const { return page_; }

protected:
	explicit WsConnection(std::string peer, std::string page = {}) : peer_(std::move(peer)), page_(std::move(page)) {}

	// After a frame was handed over: whether the next may be read now; if
	// not, release() reads it.
	bool may_read_next()
	{
		stalled_ = held_;
		return !held_;
	}
	virtual void read_next() = 0;

private:
	std::string peer_;
	std::string page_;
	bool held_ = false;
	bool stalled_ = false;
};

class WsHandler
{
public:
	// After the handshake; the connection lives at least until on_close.
	virtual void on_open(const std::shared_ptr<WsConnection> &connection) = 0;
	// One whole message; text false for a binary frame. The payload stays
	// valid until on_message returns, or, when it held the connection, until
	// release().
	virtual void on_message(WsConnection &connection, std::string_view payload, bool text) = 0;
	// Once, when the connection ended for any reason.
	virtual void on_close(WsConnection &connection) = 0;

protected:
	~WsHandler() = default;
};

} // namespace qel::services

#endif

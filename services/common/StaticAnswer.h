// The answer to a plain HTTP request of the listener: the service's static
// files.
#ifndef QEL_SERVICES_STATIC_ANSWER_H
#define QEL_SERVICES_STATIC_ANSWER_H

#include "SessionTypes.h"

#include <string>
#include <string_view>
#include <tuple>

namespace qel::services::sessions {

// The answer to a plain HTTP request, handed to send (which takes any
// response): a static file, to GET and HEAD for the service's own host
// names only, so that a page of another name that resolves to this host
// (DNS rebinding) is not answered.
template <class Send>
void answer_request(const Shared &shared, const http::request<http::string_body> &request, bool is_tls, Send &&send)
{
	const auto version = request.version();
	const bool keep_alive = request.keep_alive();
	const auto plain = [&](http::status status, std::string_view text) {
		http::response<http::string_body> response(status, version);
		response.set(http::field::server, shared.options.server_name);
		response.set(http::field::content_type, "text/plain");
		response.keep_alive(keep_alive);
		response.body() = std::string(text);
		response.prepare_payload();
		return response;
	};
	const auto host = request.find(http::field::host);
	if (host == request.end() ||
		!shared.hosts.names_this_service(std::string_view(host->value().data(), host->value().size()),
			is_tls ? 443 : 80)) {
		send(plain(http::status::misdirected_request, "unknown host\n"));
		return;
	}
	if (request.method() != http::verb::get && request.method() != http::verb::head) {
		auto response = plain(http::status::method_not_allowed, "method not allowed\n");
		response.set(http::field::allow, "GET, HEAD");
		send(std::move(response));
		return;
	}
	const auto target = request.target();
	StaticFiles::Result found{StaticFiles::Status::not_found, {}};
	if (shared.options.files)
		found = shared.options.files->resolve(std::string_view(target.data(), target.size()));
	if (found.status == StaticFiles::Status::bad_request) {
		send(plain(http::status::bad_request, "bad request\n"));
		return;
	}
	http::file_body::value_type body;
	error_code error;
	if (found.status == StaticFiles::Status::ok)
		body.open(found.file.c_str(), beast::file_mode::scan, error);
	if (found.status != StaticFiles::Status::ok || error) {
		send(plain(http::status::not_found, "not found\n"));
		return;
	}
	const auto size = body.size();
	const auto head = [&](auto &response) {
		response.set(http::field::server, shared.options.server_name);
		const auto type = StaticFiles::content_type(found.file);
		response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
		response.set("X-Content-Type-Options", "nosniff");
		response.keep_alive(keep_alive);
		response.content_length(size);
	};
	if (request.method() == http::verb::head) {
		http::response<http::empty_body> response(http::status::ok, version);
		head(response);
		send(std::move(response));
		return;
	}
	http::response<http::file_body> response(std::piecewise_construct, std::make_tuple(std::move(body)),
		std::make_tuple(http::status::ok, version));
	head(response);
	send(std::move(response));
}

} // namespace qel::services::sessions

#endif

// A scripted document service behind the gateway transport: requests are
// answered by handlers keyed by "req", pushes are sent when a test says so,
// and both travel through one receive thread in order, as with the real
// client library (a push ahead of a reply holds the reply up until the push
// callback returns).
#pragma once

#include "desktop/logic/gateway/GatewayLink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel::desktop::test {

inline qel::wire::Json ParseJson(const std::string &text)
{
    return qel::wire::Json(cJSON_Parse(text.c_str()));
}

inline std::string PrintJson(const cJSON *json)
{
    char *text = cJSON_PrintUnformatted(json);
    std::string printed = text ? text : "";
    cJSON_free(text);
    return printed;
}

class FakeService : public GatewayTransport {
public:
    // The reply text for a request, or empty for none (a silent service).
    using Handler = std::function<std::string(const cJSON &request)>;

    std::map<std::string, Handler> handlers;
    bool refuse = false;   // connections fail
    int silentWaitMs = 20; // how long a request without reply waits at most

    // Recorded on the caller's thread.
    std::vector<std::string> urls;

    std::vector<std::string> Requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<int> Timeouts()
    {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }
    // The requests of one command, parsed.
    std::vector<qel::wire::Json> RequestsOf(const std::string &req)
    {
        std::vector<qel::wire::Json> found;
        for (const std::string &text : Requests()) {
            qel::wire::Json json = ParseJson(text);
            if (qel::wire::get_text(json.get(), "req") == req)
                found.push_back(std::move(json));
        }
        return found;
    }

    // Sends an unasked message to the open connection (after whatever the
    // receive thread has queued already).
    void Push(const std::string &message) { Deliver({message, 0}); }
    // The service goes away: the connection reports itself dead and every
    // later request goes unanswered.
    void Kill()
    {
        std::lock_guard lock(mutex_);
        dead_ = true;
        wake_.notify_all();
    }
    int Connections() const { return connections_; }
    bool Open() const { return open_ > 0; }

    std::unique_ptr<GatewayLink> Connect(const std::string &url, PushHandler on_push) override
    {
        urls.push_back(url);
        if (refuse)
            return nullptr;
        ++connections_;
        {
            std::lock_guard lock(mutex_);
            dead_ = false;
        }
        return std::make_unique<Link>(*this, std::move(on_push));
    }

private:
    struct Message {
        std::string text;
        int replyTo; // 0: a push
    };

    class Link : public GatewayLink {
    public:
        Link(FakeService &service, PushHandler on_push) : service_(service), onPush_(std::move(on_push))
        {
            ++service_.open_;
            {
                std::lock_guard lock(service_.mutex_);
                service_.link_ = this;
            }
            thread_ = std::thread([this] { Receive(); });
        }
        ~Link() override
        {
            {
                std::lock_guard lock(service_.mutex_);
                stop_ = true;
                service_.link_ = nullptr;
                service_.wake_.notify_all();
            }
            thread_.join();
            --service_.open_;
        }

        qel::wire::Json Request(const cJSON &request, int timeout_ms) override
        {
            const std::string text = PrintJson(&request);
            const std::string req = qel::wire::get_text(&request, "req");
            std::unique_lock lock(service_.mutex_);
            service_.requests_.push_back(text);
            service_.timeouts_.push_back(timeout_ms);
            if (service_.dead_)
                return nullptr;
            const int id = ++nextId_;
            auto handler = service_.handlers.find(req);
            std::string reply;
            if (handler != service_.handlers.end()) {
                lock.unlock();
                reply = handler->second(request); // may push ahead of its reply
                lock.lock();
            }
            if (reply.empty()) {
                service_.wake_.wait_for(lock, std::chrono::milliseconds(std::min(timeout_ms, service_.silentWaitMs)),
                                        [&] { return service_.dead_; });
                return nullptr;
            }
            inbox_.push_back({reply, id});
            service_.wake_.notify_all();
            const bool answered = service_.wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                                          [&] { return answers_.count(id) || service_.dead_; });
            if (!answered || !answers_.count(id))
                return nullptr;
            qel::wire::Json parsed = ParseJson(answers_[id]);
            answers_.erase(id);
            return parsed;
        }

        bool IsOk() override
        {
            std::lock_guard lock(service_.mutex_);
            return !service_.dead_;
        }

        // Under the service's lock.
        void Queue(Message message)
        {
            inbox_.push_back(std::move(message));
            service_.wake_.notify_all();
        }

    private:
        void Receive()
        {
            std::unique_lock lock(service_.mutex_);
            for (;;) {
                service_.wake_.wait(lock, [&] { return stop_ || !inbox_.empty(); });
                if (stop_)
                    return;
                Message message = std::move(inbox_.front());
                inbox_.pop_front();
                if (message.replyTo) {
                    answers_[message.replyTo] = std::move(message.text);
                    service_.wake_.notify_all();
                    continue;
                }
                lock.unlock();
                qel::wire::Json parsed = ParseJson(message.text);
                if (parsed)
                    onPush_(*parsed);
                lock.lock();
            }
        }

        FakeService &service_;
        PushHandler onPush_;
        std::thread thread_;
        bool stop_ = false;
        int nextId_ = 0;
        std::deque<Message> inbox_;
        std::map<int, std::string> answers_;
    };

    void Deliver(Message message)
    {
        std::lock_guard lock(mutex_);
        if (link_ && !dead_)
            link_->Queue(std::move(message));
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> requests_;
    std::vector<int> timeouts_;
    Link *link_ = nullptr;
    bool dead_ = false;
    std::atomic<int> connections_{0};
    std::atomic<int> open_{0};
};

} // namespace qel::desktop::test

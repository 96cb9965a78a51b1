/*
 * Runs an HTTP server on a thread of its own inside the test process. A test scripts the replies,
 * hands url() to the client and afterwards reads what arrived. The test's thread and the server's
 * share the replies and the received requests, so both are touched only under the mutex. Scripting
 * has to come before the request it is meant for.
 */
#pragma once
// A chat-completion service on the loopback interface: it keeps every request it gets and
// answers each with the next scripted reply (the last one repeats).

#include <httplib.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::testing {

class ChatMock {
public:
    struct Reply {
        int status = 200;
        std::string body;          // sent as it stands
        int delayMs = 0;
    };
    struct Received {
        std::string authorization;
        nlohmann::json body;
    };

    // A reply whose first choice holds `content`.
    static Reply answer(const QString& content)
    {
        nlohmann::json body = {
            {"id", "chatcmpl-test"},
            {"object", "chat.completion"},
            {"model", "gpt-4"},
            {"choices", nlohmann::json::array({{{"index", 0},
                                                {"message", {{"role", "assistant"},
                                                             {"content", content.toStdString()}}},
                                                {"finish_reason", "stop"}}})}};
        // The last value is the delay: none.
        return {200, body.dump(), 0};
    }

    ChatMock()
    {
        server_.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
            Reply reply;
            {
                // Held only while the lists are used. The delay below runs without it, so a slow
                // reply does not block script() or received().
                std::lock_guard<std::mutex> lock(mutex_);
                // With exceptions switched off, a body that is not JSON is stored as a discarded
                // value and the request still counts.
                received_.push_back({req.get_header_value("Authorization"),
                                     nlohmann::json::parse(req.body, nullptr, false)});
                // Without a script the default reply goes out: status 200 and an empty body.
                if (!replies_.empty()) {
                    reply = replies_.front();
                    if (replies_.size() > 1)
                        replies_.erase(replies_.begin());
                }
            }
            if (reply.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
        // The system picks a free port. Binding before the thread starts means url() is right once
        // the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ChatMock()
    {
        // Stopping ends the listening loop; joining first would wait for ever.
        server_.stop();
        thread_.join();
    }

    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(port_);
    }
    void script(std::vector<Reply> replies)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_ = std::move(replies);
    }
    std::vector<Received> received() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Reply> replies_;
    std::vector<Received> received_;
};

}  // namespace tarvo::testing

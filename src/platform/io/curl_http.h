#pragma once

#include "platform/io/http.h"

namespace tavrosk {

// The desktop's HTTP service on libcurl's multi interface, on a single thread. GET follows up to 5
// redirects (http and https only).
class HttpClient final : public HttpService {
public:
    explicit HttpClient(HttpSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    WebRequestPtr post_form(
        const std::string& url, const FormFields& fields, std::function<void()> on_done = {}) override;
    WebRequestPtr get(const std::string& url) override;
    void poll() override;
    void wait(std::chrono::milliseconds at_most) override;
    std::size_t pending() const override;

private:
    struct Impl;
    struct Transfer;

    // fields null: GET
    WebRequestPtr start(const std::string& url, const FormFields* fields, std::function<void()> on_done);
    bool finish(Transfer& transfer, int curl_code); // false: nobody held the request any more

    std::unique_ptr<Impl> m_impl;
};

} // namespace tavrosk

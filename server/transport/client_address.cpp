#include "server/transport/client_address.h"

namespace tavrosk::school {

bool from_proxy(const HttpRequest& request)
{
    // Only the proxy on this machine (deploy/) may speak for the client.
    return request.peer == "127.0.0.1" || request.peer == "::1" || request.peer == "::ffff:127.0.0.1";
}

std::string client_address(const HttpRequest& request)
{
    if (from_proxy(request)) {
        if (const auto real = request.header("X-Real-IP"); real && !real->empty()) {
            return std::string(*real);
        }
    }
    return request.peer;
}

} // namespace tavrosk::school

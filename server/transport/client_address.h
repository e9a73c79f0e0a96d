#pragma once

#include "server/transport/http.h"

#include <string>

namespace tavrosk::school {

// Whether the request came through the proxy on this machine (deploy/), which alone may speak
// for the client.
bool from_proxy(const HttpRequest& request);
// The client's address: the proxy's X-Real-IP where the proxy sent the request, else the peer.
std::string client_address(const HttpRequest& request);

} // namespace tavrosk::school

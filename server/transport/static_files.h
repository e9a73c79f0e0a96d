#pragma once

#include "server/transport/http.h"

#include <optional>
#include <string>

namespace tavrosk::school {

// Serves the files of one folder (the browser build of the app) by GET and HEAD: each with its
// type, the precompressed NAME.gz beside it when the client takes gzip, and an ETag so a file
// that has not changed since the client's copy is answered 304 with no body. "/" is index.html.
// A path that could leave the folder (dot segments, encoded slashes or NULs, symbolic links that
// point outside) is not found. A large file is sent from disk in pieces (HttpReply::file).
class StaticFiles {
public:
    // Throws std::runtime_error when root is not a folder.
    explicit StaticFiles(const std::string& root);

    // nullopt when the request is not a GET or HEAD of a file in the folder.
    std::optional<HttpReply> answer(const HttpRequest& request) const;

private:
    std::string m_root; // canonical, without a trailing slash
};

} // namespace tavrosk::school

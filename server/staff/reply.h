#pragma once

#include "server/transport/http.h"

#include <string>
#include <string_view>

namespace tavrosk::school {

class Html;

inline constexpr const char* kHtmlType = "text/html; charset=utf-8";

// Every staff reply carries the headers that keep students' data out of shared caches and out of
// other sites' frames.
HttpReply staff_reply(int status, std::string body, const char* type = kHtmlType, const char* outcome = nullptr);
HttpReply staff_redirect(std::string_view to, const char* outcome = nullptr);
// A form posted without its page's token (or with another page's): refused, nothing done.
HttpReply bad_form_token();
// A page of one sentence (not found, not allowed, ...), for the signed-out too.
HttpReply message_page(int status, std::string_view title, const Html& paragraph, const char* outcome = nullptr);

} // namespace tavrosk::school

#pragma once

#include "server/staff/html.h"
#include "server/storage/records.h"
#include "server/transport/http.h"

#include <string_view>

namespace tavrosk::school {

struct Visit;

// The staff pages, one file each. Each checks itself what the visit's account may see.
namespace pages {

std::string sign_in(std::string_view csrf, std::string_view message, std::string_view email);
HttpReply branches(const Visit& visit);
HttpReply students(const Visit& visit);
HttpReply students_csv(const Visit& visit);
HttpReply activities(const Visit& visit);
HttpReply student(const Visit& visit);
HttpReply student_data(const Visit& visit);
HttpReply end_phone(const Visit& visit);
HttpReply put_back(const Visit& visit);
HttpReply sessions(const Visit& visit);
HttpReply end_session(const Visit& visit);
HttpReply staff(const Visit& visit);
HttpReply set_staff_access(const Visit& visit);
// The student page's PIN form, and its POST: sets the PIN and shows it once, on a card to print.
Html student_pin_section(const Visit& visit, const Student& student);
HttpReply set_student_pin(const Visit& visit);

} // namespace pages

} // namespace tavrosk::school

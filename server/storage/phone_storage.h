#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrosk::school {

// What the service knows of a credential a phone sent for a student, and of the student's stored
// report, which an upload's times are held against.
struct PhoneCredentialState {
    bool held = false; // the student holds a credential that was not ended
    std::int64_t phone = 0; // the phone (credential) the sent one names; 0 when none of that student
    bool ended = false; // that credential was ended by staff
    std::int64_t last_used = 0;
    std::optional<std::int64_t> report_at; // when the stored report came; none before the first
    std::int64_t report_seconds = 0; // its times, summed
};

// A credential a sign-in issued: the phone whose live credential `renewed_hash` is gets it in
// place of that one; any other sign-in adds a phone.
struct IssuedCredential {
    std::int64_t student_id = 0;
    std::string hash;
    std::string renewed_hash; // empty: a new phone
    std::int64_t at = 0;
};

// A phone seen using its credential at a moment.
struct PhoneUse {
    std::int64_t phone = 0;
    std::int64_t at = 0;
};

// A student's phone as the staff see it. Nothing here opens anything: the label is a few
// characters of the credential's hash, enough to tell a student's phones apart.
struct PhoneRecord {
    std::int64_t id = 0;
    std::string label;
    std::int64_t first_used = 0;
    std::int64_t last_used = 0;
    std::int64_t refused_uploads = 0;
    std::optional<std::int64_t> ended_at; // none while the phone may use its credential
};

// The credentials of students' phones, kept by their hash. A storage that keeps none (a test's
// stand-in) issues none and nobody holds one.
class PhoneStorage {
public:
    virtual ~PhoneStorage() = default;

    virtual bool keeps_phones() const { return false; }
    // All in one transaction.
    virtual void add_phone_credentials(std::span<const IssuedCredential> issued);
    // What `hash` (empty: none sent) is for the student.
    virtual PhoneCredentialState phone_credential(std::int64_t student_id, const std::string& hash);
    // All in one transaction.
    virtual void mark_phones_used(std::span<const PhoneUse> uses);
    virtual void count_refused_upload(std::int64_t phone);
    // The student's phones, the most recently used first.
    virtual std::vector<PhoneRecord> phones_of(std::int64_t student_id);
    // Ends the student's phone: its credential opens nothing from now on, on every instance.
    // False when the student has no such phone still live.
    virtual bool end_phone(std::int64_t student_id, std::int64_t phone, std::int64_t now);
};

} // namespace tavrosk::school

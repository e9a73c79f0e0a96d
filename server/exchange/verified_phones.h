#pragma once

#include "server/storage/phone_storage.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavrosk::school {

// Credentials this instance found valid a moment ago, so a phone's next requests skip the
// student's lookup and the credential's: a phone uploads and downloads in bursts. A renewal or a
// staff change on this instance forgets the credentials it touches at once; one renewed elsewhere
// stays usable here for at most the time it is kept. A phone ended elsewhere is still refused at
// once: an upload's write checks the phone (StoredReport::phone), and a download is checked anew
// when the student's report says one of the student's phones was ended since it was found.
class VerifiedPhones {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::int64_t student_id = 0;
        std::string student; // whom the requests named, as the limits key it
        PhoneCredentialState state; // as found, with the stored report of then
        Clock::time_point at;
        std::int64_t found_at = 0; // the same moment in seconds since the epoch, as the database's times are
    };

    explicit VerifiedPhones(std::chrono::seconds keep = std::chrono::seconds(30), std::size_t most = 100'000);

    // The entry of `hash` for requests naming `student`, while it is fresh.
    std::optional<Entry> find(const std::string& hash, const std::string& student);
    void keep(const std::string& hash, Entry entry);
    void forget(const std::string& hash);
    // Every credential of the student: staff ended one of its phones or put its record back, and
    // the stored report an entry holds is no longer the one to judge the next upload by.
    void forget_student(std::int64_t student_id);

private:
    // Every request with a credential looks here: shards by hash, so the event loops seldom
    // wait on one another's lock.
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Entry> entries;
    };
    static constexpr std::size_t kShards = 64;
    Shard& shard_of(const std::string& hash);

    std::chrono::seconds m_keep;
    std::size_t m_most_per_shard;
    std::array<Shard, kShards> m_shards;
};

} // namespace tavrosk::school

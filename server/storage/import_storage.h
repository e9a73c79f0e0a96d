#pragma once

#include "server/storage/records.h"

#include <span>

namespace tavrosk::school {

// What the imports and the command line write: the school's students and branches.
class ImportStorage {
public:
    virtual ~ImportStorage() = default;

    virtual StudentUpsertResult upsert_students(std::span<const StudentInput> students) = 0;
    // Branches are keyed by their id; a known id is updated in place.
    virtual void upsert_branches(std::span<const Branch> branches) = 0;
};

} // namespace tavrosk::school

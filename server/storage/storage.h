#pragma once

// The service's database, one interface for each of its users: the app's exchange, the imports,
// the staff pages, staff accounts and sessions, limits, students' phones and PINs. The engines implement them all.
#include "server/storage/account_storage.h"
#include "server/storage/exchange_storage.h"
#include "server/storage/import_storage.h"
#include "server/storage/limit_storage.h"
#include "server/storage/phone_storage.h"
#include "server/storage/pin_storage.h"
#include "server/storage/records.h"
#include "server/storage/staff_storage.h"

#include <memory>
#include <string>

namespace tavrosk::school {

class Storage : public ExchangeStorage,
                public ImportStorage,
                public StaffPageStorage,
                public AccountStorage,
                public LimitStorage,
                public PhoneStorage,
                public PinStorage { };

// "sqlite:FILE" (created on first use) or "postgresql://..." / "postgres://...".
std::unique_ptr<Storage> open_storage(const std::string& address);

} // namespace tavrosk::school

#pragma once

#include "core/data_model.h"
#include "platform/io/nrbf.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrosk {

// The profile file: "userZB04_" + id + ".dat" in the persistent data folder, one PlayerData
// record in the platform's binary object format.
namespace profile {

inline constexpr const char* record_class = "FunctionsClass+PlayerData";
inline constexpr const char* library_name = "Tavrosk, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";

// The student number when it has at least 2 characters, else the e-mail address.
std::string id_of(const DataModel& m);
// An id that cannot leave the data folder or change the file name's meaning.
bool safe_id(std::string_view id);
std::string path_of(const std::string& data_dir, const DataModel& m, const std::string& id);

nrbf::ClassRecord to_record(const DataModel& m);
// Copies the record into the model only when all of it reads well; otherwise the model stays
// as it was and error says why.
bool apply_record(const nrbf::ClassRecord& record, DataModel& m, std::string& error);

std::vector<std::uint8_t> encode(const DataModel& m);
// Reads a profile file's bytes into the model; false (model untouched) when they do not hold
// a profile record.
bool decode_into(std::span<const std::uint8_t> bytes, DataModel& m, std::string& error);

} // namespace profile
} // namespace tavrosk

// The checks of the fuzz targets that change camhub's settings record.
#pragma once

#include <cstring>

#include "camhub/config/config_record.h"
#include "camhub/config/settings_table.h"
#include "fuzz/fuzz_support.h"

// Every text setting of the record ends inside its field.
inline void check_record_texts(const ConfigRecord& record) {
  for (const Setting& setting : settings_table()) {
    if (setting.kind == SettingKind::kBool || setting.kind == SettingKind::kInt32 ||
        setting.kind == SettingKind::kLow8)
      continue;
    const char* field = reinterpret_cast<const char*>(&record) + setting.offset;
    FUZZ_CHECK(std::memchr(field, '\0', setting.size) != nullptr);
  }
}

// A configuration record with every kind of setting filled in, shared by the
// tests of the configuration file and the JSON report.
#pragma once

#include "camhub/config/config_record.h"

ConfigRecord known_config_record();

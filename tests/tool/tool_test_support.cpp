#include "tool_test_support.h"

namespace {

// The logger singleton opens its files where the checks start, not in the
// temporary folder of whichever case happens to use it first.
[[maybe_unused]] Logger* const startupLogger = Logger::getLoggerInstance();

}  // namespace

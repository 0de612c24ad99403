/*
 * Holds the probe's class-level storage and registers both scripts for use by name.
 */
#include "platform/probe.h"

#include "platform/core/field_traits.h"

namespace shiver::testing {
int TestProbe::fired = 0;
std::vector<std::string> TestProbe::journal;
bool TestProbe::logHooks = false;
SHIVER_REGISTER(TestProbe);
SHIVER_REGISTER(TestKeyCounter);
}  // namespace shiver::testing

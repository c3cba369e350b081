// The settings store and the runtime folder of every viewer test process
// point into one private folder of its own; TEMP and TMP are unset.
#pragma once

#include <string>

namespace qel::test {

const std::string &test_home();

} // namespace qel::test

#pragma once
// The quoting of a Windows command line, alone so that the small helper programs beside the tests
// share it without the rest of the test support.
#include <string>
#include <vector>

namespace ORV2Test {

// The Windows command line that hands these arguments to program one by one, as the C runtime's
// parser (and Wine's, for a host program) reads them back: a word with a blank or a quote in it is
// quoted, the backslashes before a quote doubled.
std::string CommandLine(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace ORV2Test

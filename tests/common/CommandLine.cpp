#include "CommandLine.h"

namespace ORV2Test {

std::string CommandLine(const std::string& program, const std::vector<std::string>& arguments) {
  // A word with a blank or a quote in it (or none at all) is quoted, with the backslashes before a
  // quote (or before the closing quote) doubled; any other word goes as it is.
  auto quote = [](const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : word) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
  };
  std::string line = quote(program);
  for (const std::string& argument : arguments) line += " " + quote(argument);
  return line;
}

}  // namespace ORV2Test

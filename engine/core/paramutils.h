// Paramutils: lookup of words on the game's command line.
//
// The argument list is the one the program entry hands to SetParams; position 0
// is the program itself and is never searched.
#pragma once

#include <string>
#include <vector>

void SetParams(int argc, const char* const* argv);
void SetParams(std::vector<std::string> args);
int ParamCount();
// Position 0 is the program name; "" outside the list.
std::string ParamStr(int index);

// 1-based position of the first argument equal to name once the argument is
// folded to lower case (A-Z only); 0 when none matches. name is not folded.
int ParamIndex(const std::string& name);
// When name is present, value := the argument after it ("" when name is last);
// otherwise value is left as it was.
void ParamValue(const std::string& name, std::string& value);

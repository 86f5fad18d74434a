// The test PKCS#11 module's configuration file, for a process that does not link the
// module's control calls (the service on simulated cards).
//
// When the environment variable CORDALIS_PKCS11_SIM_CONFIG names a file, the module
// takes its slots, token objects and PIN from it at its first C_GetFunctionList. The
// build writes the token part from a simulated CPS card image (<build>/tests/sim/pkcs11/
// cards/<card>.conf); scripts/run.sh adds the slots of its simulated readers. Test
// programs that link the control calls (pkcs11_fake.h) leave the variable unset.
//
//   # a comment
//   pin = 1234                                  # the user PIN, 4 to 8 characters
//   pin_tries = 3                               # tries before lock, 1 to 15
//   certificate = <label>|<DER, hexadecimal>    # a public certificate object
//   slot = <id>|<description>|<reader folder>   # the folder is optional
//
// A slot's token follows the simulated reader's control folder: no "card" file there is
// no token, a card image of family "cps" is a CPS, any other card is not recognised; a
// slot without a folder always holds a CPS. Every length is bounded; a line that does
// not parse makes the whole file refused, with the line's number in the reason.
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace sim::pkcs11 {

inline constexpr const char* kConfigurationVariable = "CORDALIS_PKCS11_SIM_CONFIG";

// Resets the module's state and loads `text` into it; false and the reason when a line
// does not parse (the state is then reset, with no slot).
bool LoadConfiguration(const std::string& text, std::string& reason);
// Reads the file and loads it; false and the reason when it cannot be read or parsed.
bool LoadConfigurationFile(const std::string& path, std::string& reason);

} // namespace sim::pkcs11

#pragma GCC visibility pop

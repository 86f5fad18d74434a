// A self-signed test certificate for 127.0.0.1 whose private key is encrypted with a
// pass phrase, written the way the service's certificate file is: certificate and
// key in one PEM file.
#pragma once

#include <string>

namespace testsupport {

// Writes the PEM file at `path`; throws std::runtime_error on failure.
void WriteTestCertificate(const std::string& path, const std::string& passPhrase);

} // namespace testsupport

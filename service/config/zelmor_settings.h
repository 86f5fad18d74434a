// The service's deployment settings, section [zelmor] of the settings file: what the
// Windows product compiled in (ports, certificate path, key pass phrase, worker count)
// or found at a fixed location (the trace configuration folder).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/config/web_origin.h"

namespace zelmor {

struct ZelmorSettings {
    int httpPort = 1922;           // plain HTTP, on 127.0.0.1 only; 0 lets the system choose
    int httpsPort = 1943;          // TLS, on 127.0.0.1 only; 0 lets the system choose
    std::string certificate;       // PEM file: the certificate and its encrypted private key
    std::string keyPassphraseFile; // file holding the key's pass phrase; empty: the default one
    int threads = 5;               // worker threads of the embedded server
    std::string configDir;         // folder of "log4crc.xml", ending with '/'
    std::string errorLog;          // the embedded server's own error log (absolute path)
    // The web applications tokens and error redirects may go to; unset: any http(s) address.
    std::optional<std::vector<WebOrigin>> allowedServers;
    int requestTimeout = 5; // seconds a connection may take to send its request (TLS handshake included)
};

// A setting the service cannot run with; what() is the one line the service ends with.
struct SettingsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The settings in force (README, "Settings"); a missing key, or a port or thread count
// that is not a number in range, gives the default. The folder defaults live under
// $XDG_DATA_HOME (else ~/.local/share)/cordalis/zelmor/. Throws SettingsError for an
// allowed_servers value that is empty or not a list of origins.
ZelmorSettings ReadZelmorSettings();

} // namespace zelmor

// A real HTTP/HTTPS client for tests (libcurl), trusting only the given CA file.
#pragma once

#include <string>

namespace testsupport {

struct HttpResponse {
    long status = 0; // 0 when no answer came
    std::string body;
    std::string error; // libcurl's reason when the request failed
};

HttpResponse HttpGet(const std::string& url, const std::string& caFile = {});

} // namespace testsupport

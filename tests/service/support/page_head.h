// The head that every page of the routes starts with, as the browser receives it.
#pragma once

#include <string>

namespace testsupport {

inline const std::string kPageHead = "HTTP/1.1 200 OK\r\nServer: Vendrasil\r\nContent-Type: text/html\r\n\r\n"
                                     "<HTML><HEAD>\r\n"
                                     "<META CHARSET=\"UTF-8\">"
                                     "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"NO-CACHE\">\r\n"
                                     "<META HTTP-EQUIV=\"CACHE-CONTROL\" CONTENT=\"NO-CACHE\">\r\n"
                                     "<META HTTP-EQUIV=\"expires\" content=\"0\">\r\n"
                                     "</HEAD>\r\n";

} // namespace testsupport

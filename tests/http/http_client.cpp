/*
 * Runs one blocking GET through a libcurl easy handle and gathers the outcome in an HttpResponse.
 * Append streams the body into response.body, and status is read only after a successful transfer.
 * Any failure leaves status at 0 with a reason in error.
 */
#include "tests/http/http_client.h"

#include <curl/curl.h>

namespace testsupport {
namespace {

// Returning the full byte count tells libcurl every byte was taken; a smaller count would abort
// the transfer.
size_t Append(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

} // namespace

HttpResponse HttpGet(const std::string& url, const std::string& caFile)
{
    HttpResponse response;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        response.error = "curl_easy_init failed";
        return response;
    }
    // Starts empty so that a failure libcurl leaves without text falls back to curl_easy_strerror.
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // Bypasses any proxy named in the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    else
        response.error = errorText[0] ? errorText : curl_easy_strerror(result);
    curl_easy_cleanup(curl);
    return response;
}

} // namespace testsupport

// Loading "log4crc.xml": categories, appenders, layouts and options.
#include <strings.h>
#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "trace/internal.h"

namespace trace_internal {
namespace {

const char kNameMissing[] = "attribute \"name\" is missing";
const char kExpandFailed[] = "category_load : Error returned by log4c_expand_path_variables";

// atoi without its undefined behaviour on overflow.
int ReadInteger(const char* text)
{
    // Null text, from an absent attribute or an empty element, reads as 0. strtol stops at the
    // first non-digit, so "12abc" gives 12 and "abc" gives 0. Values outside int are clamped:
    // "9999999999" gives INT_MAX.
    if (text == nullptr) return 0;
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::uint32_t ReadUnsigned(const char* text)
{
    std::uint32_t value = 0;
    // Any text that ParseUnsigned refuses, null included, becomes 0. For nbmaxfile, 0 makes
    // log4c_trace_get_rotation_size report no rotation.
    return ParseUnsigned(text, &value) ? value : 0;
}

// The indentation text of "dated" lines: "\t" written as two characters is a tab.
std::string ReadIndentation(const char* text)
{
    std::string result;
    // The text must not be null, because the loop reads it at once; LoadConfig calls this only
    // with an attribute that is present.
    for (const char* p = text; *p != '\0'; ++p) {
        // p[1] is read only after a backslash, so at worst it is the terminator. The extra ++p
        // skips the 't', so a backslash followed by "t--" becomes a tab then "--". A backslash
        // before any other character is copied unchanged.
        if (p[0] == '\\' && p[1] == 't') {
            result += '\t';
            ++p;
        } else {
            result += *p;
        }
    }
    return result;
}

int LoadCategory(const TiXmlElement& element)
{
    const char* name = element.Attribute("name");
    if (name == nullptr) {
        LogError("%s", kNameMissing);
        return -1;
    }
    log4c_category* category = GetCategory(name);
    if (const char* priority = element.Attribute("priority")) CategorySetPriority(category, PriorityFromName(priority));
    // Matched case-insensitively. An unknown value is only logged and does not fail the element,
    // unlike a missing name.
    if (const char* additivity = element.Attribute("additivity")) {
        if (strcasecmp(additivity, "false") == 0)
            CategorySetAdditivity(category, 0);
        else if (strcasecmp(additivity, "true") == 0)
            CategorySetAdditivity(category, 1);
        else
            LogError("additivity value is invalid : %s", additivity);
    }
    // Expanded first, so that it names the same record as LoadAppender's expanded name. If the
    // expansion fails, the category returns -1, but its priority and additivity are already set.
    if (const char* appenderName = element.Attribute("appender")) {
        std::string expanded = appenderName;
        if (!ExpandPathVariables(expanded)) {
            LogError("%s", kExpandFailed);
            return -1;
        }
        CategorySetAppender(category, GetAppender(expanded.c_str()));
    }
    return 0;
}

int LoadAppender(const TiXmlElement& element)
{
    const char* name = element.Attribute("name");
    if (name == nullptr) {
        LogError("%s", kNameMissing);
        return -1;
    }
    // The appender record is keyed by the expanded text, which is its log file path.
    std::string expanded = name;
    if (!ExpandPathVariables(expanded)) {
        LogError("%s", kExpandFailed);
        return -1;
    }
    log4c_appender* appender = GetAppender(expanded.c_str());
    if (const char* type = element.Attribute("type")) appender->type = FindAppenderType(type);
    // Unlike the appender's own name, the layout name is looked up without path expansion.
    if (const char* layout = element.Attribute("layout")) appender->layout = GetLayout(layout);
    return 0;
}

int LoadLayout(const TiXmlElement& element)
{
    const char* name = element.Attribute("name");
    if (name == nullptr) {
        LogError("%s", kNameMissing);
        return -1;
    }
    log4c_layout* layout = GetLayout(name);
    if (const char* type = element.Attribute("type")) layout->type = FindLayoutType(type);
    return 0;
}

// Rolling policies are accepted for compatibility; no appender type uses them.
int LoadRollingPolicy(const TiXmlElement& element)
{
    // Only the name is checked; nothing else in the element is read.
    if (element.Attribute("name") == nullptr) {
        LogError("%s", kNameMissing);
        return -1;
    }
    return 0;
}

int LoadConfig(const TiXmlElement& element)
{
    TraceState& state = State();
    // Set only when the attribute is present; otherwise the indentation already held in the state
    // is kept.
    if (const char* indentation = element.Attribute("type")) state.indentation = ReadIndentation(indentation);
    // Children are matched by exact element name. Unknown ones are skipped, and a repeated option
    // keeps its last value. "debug" reads its "level" attribute, while the others read the element
    // text.
    for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string option = child->Value();
        if (option == "nocleanup")
            state.options.nocleanup = ReadInteger(child->GetText());
        else if (option == "bufsize")
            state.options.bufsize = ParseSizeValue(child->GetText());
        else if (option == "debug")
            state.options.debug = ReadInteger(child->Attribute("level"));
        else if (option == "reread")
            state.options.reread = ReadInteger(child->GetText());
        else if (option == "nbmaxfile")
            state.nbmaxfile = ReadUnsigned(child->GetText());
        else if (option == "filesize")
            state.filesize = ReadUnsigned(child->GetText());
    }
    return 0;
}

struct ElementLoader {
    const char* name;
    int (*load)(const TiXmlElement& element);
};

// The root's children are dispatched by exact, case-sensitive name through a linear search.
// Elements with any other name are skipped.
const ElementLoader kLoaders[] = {
    {"category", LoadCategory}, {"appender", LoadAppender}, {"rollingpolicy", LoadRollingPolicy},
    {"layout", LoadLayout},     {"config", LoadConfig},
};

} // namespace

int ParseSizeValue(const char* text)
{
    if (text == nullptr) return 0;
    const long long parsed = std::strtoll(text, nullptr, 10);
    // Zero, negative or non-numeric text means no fixed size.
    if (parsed <= 0) return 0;
    // The value is clamped to 32 bits before the suffix shift.
    std::uint32_t value = parsed > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(parsed);
    const std::size_t length = std::strlen(text);
    // The suffix is case-sensitive and must be the last two characters. "64KB" gives 64 << 10 =
    // 65536, but "64kb" and "64K" stay 64. The shift drops high bits: "4096MB" gives 2^32, which
    // wraps to 0.
    if (length >= 2 && text[length - 1] == 'B') {
        switch (text[length - 2]) {
        case 'K': value <<= 10; break;
        case 'M': value <<= 20; break;
        case 'G': value <<= 30; break;
        default: break;
        }
    }
    return static_cast<int>(value); // 2GB wraps to a negative size, which means none
}

int LoadConfiguration(const std::string& path)
{
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) {
        LogError("error when loading file %s %d: %s", path.c_str(), document.ErrorId(), document.ErrorDesc());
        return -1;
    }
    // Only the first top-level "log4c" element is read.
    const TiXmlElement* root = document.FirstChildElement("log4c");
    if (root == nullptr) {
        LogError("log4c root node not found");
        return -1;
    }
    // cleanup="0" sets nocleanup to 1, and any other number sets it to 0. Non-numeric text such as
    // "yes" reads as 0 and so sets nocleanup. A nocleanup option inside a later config element
    // overrides this.
    if (const char* cleanup = root->Attribute("cleanup")) State().options.nocleanup = ReadInteger(cleanup) == 0 ? 1 : 0;
    for (const TiXmlElement* element = root->FirstChildElement(); element != nullptr;
         element = element->NextSiblingElement()) {
        for (const ElementLoader& loader : kLoaders) {
            if (std::strcmp(element->Value(), loader.name) == 0) {
                // Loader results are ignored: an element that fails is logged, and loading goes on
                // in document order.
                loader.load(*element);
                break;
            }
        }
    }
    // Succeeds once the file parses and has a root, whatever the single elements returned.
    return 0;
}

} // namespace trace_internal

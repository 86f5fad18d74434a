/*
 * Converts the service's texts to UTF-8 for GTK. Latin-1 bytes map one to one onto code points.
 * Library texts pass through unchanged when they are already valid UTF-8. Menu labels have their
 * access-key ampersands turned into GTK underscores.
 */
#include "service/ui_gtk/gtk_text.h"

#include <glib.h>

namespace ui {

std::string Utf8FromLatin1(const std::string& latin1)
{
    std::string utf8;
    utf8.reserve(latin1.size() * 2);
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.push_back(c);
        } else {
            // Bytes from 0x80 to 0xFF become two bytes; e.g. 0xE9 gives 0xC3 0xA9.
            utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

std::string Utf8FromLibraryText(const std::string& text)
{
    // GTK's own rule for what it takes as UTF-8.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    return Utf8FromLatin1(text);
}

std::string MnemonicFromLatin1(const std::string& latin1)
{
    std::string label;
    for (std::size_t i = 0; i < latin1.size(); ++i) {
        const char c = latin1[i];
        // Underscores are doubled so that GTK shows them as plain characters.
        if (c == '_') {
            label += "__";
        } else if (c == '&' && i + 1 < latin1.size() && latin1[i + 1] == '&') {
            label += '&';
            ++i;
        } else if (c == '&' && i + 1 < latin1.size()) {
            label += '_';
        } else {
            label += c;
        }
    }
    // The conversion comes after the marker pass, which only deals in ASCII bytes.
    return Utf8FromLatin1(label);
}

} // namespace ui

/*
 * Holds the helpers the reader modules share when they describe a reader.
 */
#include "cardaccess/readers/reader_description.h"

#include <string.h>

#include "cardaccess/core/library_trace.h"
#include "trace/category.h"

// Copies at most 255 characters and always terminates the buffer, because strncpy writes no
// terminator when the source reaches the limit.
void CopieNomLecteur(char (&destination)[256], const char* source)
{
    strncpy(destination, source, sizeof destination - 1);
    destination[sizeof destination - 1] = '\0';
}

bool DecritAcces(InfosLecteur* infos, uint16_t mode, uint16_t num_lect, bool modeConnu)
{
    infos->mode_acces = static_cast<uint8_t>(mode);
    infos->is_init = num_lect != 0 ? 1 : 0;
    infos->num_lect = num_lect;
    if (!modeConnu)
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "infoLecteur : erreur interne, mode acces lecteur inconnu (=%d)", mode);
    return modeConnu;
}

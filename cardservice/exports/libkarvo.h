/* Exported C interface of the card service library.
 *
 * A client creates one context with LIBKARVO_Init, hands its handle to every other
 * function, and ends it with LIBKARVO_Terminer. Texts are zero-terminated 8-bit Latin-1.
 * Every text or byte block handed out points into the context (the error texts excepted,
 * which are constants): it stays valid until the next call that rewrites the same field
 * or until LIBKARVO_Terminer, and the client copies it and never frees it.
 *
 * All functions but LIBKARVO_Reinit_LOG4C, LIBKARVO_LibKarvoErrorToString and
 * LIBKARVO_ConvertLibkarvoErrorToVeltriError hold one process-wide mutex for their whole
 * body, call-backs included: a call-back must not call back into one of them.
 *
 * Result codes (LibKarvoErrorCode), with their texts from LIBKARVO_LibKarvoErrorToString:
 *   0    OK
 *   1    any other card-management error
 *   2    library not initialised (null handle)
 *   3    invalid parameter (null output or argument)
 *   4    library initialisation failed (a call-back is missing)
 *   5    card-management layer initialisation failed
 *   6    PKCS#11 module unavailable
 *   7    trace re-initialisation failed
 *   256  no reader detected
 *   257  no CPS detected
 *   258  no Orvane card detected
 *   259  no CPS selected
 *   260  no Orvane card selected
 *   261  CPS read failed
 *   262  Orvane card read failed
 *   263  Orvane card signature failed (also a malformed challenge)
 *   264  the natures of the CPS and of the Orvane card differ
 *   265  token compression failed
 *   512  CPS blocked
 *   513  CPS invalid
 *   514  Orvane card invalid
 */
#pragma once

#include <stdint.h>

/* Marks a function exported by libKarvo.so (everything else stays hidden). */
#define LIBKARVO_API __attribute__((visibility("default")))

/* Bit 0 of the mask: set, the library works without the CPS (no CPS choice, check or
 * read, no CPS blocks in the token, no nature comparison) and looks for the Orvane card
 * on both reader kinds. Other bits are stored and ignored. */
#define MASK_SANS_CPS 0x1

#ifdef __cplusplus
extern "C" {
#endif

/* The per-client record behind the library handle; the client never reads its fields. */
typedef struct LibKarvoContext LibKarvoContext;

/* The int result of the exports; see the table of codes above. */
typedef int LibKarvoErrorCode;

/* Chooses the CPS reader when more than one qualifies.
 * @param[in] candidates  texts "resource;identifier;name first-name", owned by the library
 *                        and freed when the call-back returns
 * @param[in] count       number of texts
 * @return index of the chosen text; an index outside the list makes the choice fail (259) */
typedef int (*LibKarvoChoixCpsCallback)(const char* const* candidates, int count);

/* Chooses the Orvane card reader when more than one qualifies; as LibKarvoChoixCpsCallback,
 * an index outside the list makes the choice fail (260). */
typedef int (*LibKarvoChoixOrvaneCallback)(const char* const* candidates, int count);

/* Receives every trace line of the exports.
 * @param[in] priority  300 (errors), 700 (entry, exit and progress lines) or 800 (the plain
 *                      XML of a token)
 * @param[in] source    always "LIBKARVO"
 * @param[in] line      the ready line
 * @return ignored */
typedef int (*LibKarvoTraceCallback)(int priority, const char* source, const char* line);

/* Starts the library and creates the client's context.
 * @param[in,out] handle     address of the client's handle variable, which must be null;
 *                           on success it holds the new context
 * @param[in] mask           initial mask (MASK_SANS_CPS)
 * @param[in] choixCps       CPS reader choice call-back
 * @param[in] choixOrvane    Orvane card reader choice call-back
 * @param[in] relaisTrace    trace call-back
 * @param[in] configDir      trace configuration directory of the card-management layer,
 *                           may be null
 * @return 0  context created
 * @return 3  null address, or the variable already holds a context (left untouched)
 * @return 4  a call-back is null; the variable is set to null
 * @return 5  the card-management layer could not start (also while another context lives) */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_Init(LibKarvoContext** handle, int mask, LibKarvoChoixCpsCallback choixCps,
                                             LibKarvoChoixOrvaneCallback choixOrvane, LibKarvoTraceCallback relaisTrace,
                                             const char* configDir);

/* Ends the card-management layer and frees the context.
 * @param[in,out] handle  address of the client's handle variable; set to null on success
 * @return 0  context freed
 * @return 2  the variable holds no context
 * @return 3  null address */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_Terminer(LibKarvoContext** handle);

/* Forgets the kept CPS and Orvane card readers and chooses them anew (the CPS only
 * unless MASK_SANS_CPS is set), calling the choice call-backs when several qualify.
 * @param[in] handle  the context
 * @return 0      both readers chosen and kept
 * @return 2      null handle
 * @return 257, 259  no CPS detected, or none chosen
 * @return 258, 260  no Orvane card detected, or none chosen
 * @return other  a reader list or card check failure (256, 261, 262, 512 to 514, or a
 *                converted card-management code) */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_SelectCpsEtOrvane(LibKarvoContext* handle);

/* Gives the kept CPS reader's resource name; nothing is checked on the card.
 * @param[in] handle      the context
 * @param[out] ressource  set to null first, then to the kept name
 * @return 0    name handed out
 * @return 2    null handle
 * @return 3    null output
 * @return 259  no CPS reader kept */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_GetSelectedCpsRessource(LibKarvoContext* handle, const char** ressource);

/* Gives the kept Orvane card reader's resource name; nothing is checked on the card.
 * @param[in] handle      the context
 * @param[out] ressource  set to null first, then to the kept name
 * @return 0    name handed out
 * @return 2    null handle
 * @return 3    null output
 * @return 260  no Orvane card reader kept */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_GetSelectedOrvaneRessource(LibKarvoContext* handle, const char** ressource);

/* Checks the CPS in the kept reader and gives its holder text.
 * @param[in] handle     the context
 * @param[out] identite  set to null first, then to the holder text (at most 255 characters)
 * @return 0    text handed out
 * @return 2    null handle
 * @return 3    null output
 * @return 259  no CPS reader kept
 * @return other  the CPS check's failure (257, 261, 512, 513, ...) */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_GetSelectedCpsIdentity(LibKarvoContext* handle, const char** identite);

/* Checks the Orvane card in the kept reader and gives its NIR.
 * @param[in] handle  the context
 * @param[out] nir    set to null first, then to the NIR (at most 14 characters)
 * @return 0    text handed out
 * @return 2    null handle
 * @return 3    null output
 * @return 260  no Orvane card reader kept
 * @return other  the Orvane card check's failure (258, 262, 514, ...) */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_GetSelectedOrvaneNir(LibKarvoContext* handle, const char** nir);

/* Chooses the CPS reader and reads the CPS's authentication certificate.
 * @param[in] handle        the context
 * @param[out] certificat   the certificate's bytes (DER)
 * @param[out] longueur     the certificate's length in bytes
 * @return 0      certificate handed out
 * @return 2      null handle
 * @return 3      a null output
 * @return 256, 257, 259  the CPS selection's failure, unconverted
 * @return other  the selection's check failure or the certificate read's failure,
 *                converted */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_CertificatCps(LibKarvoContext* handle, const uint8_t** certificat,
                                                      uint16_t* longueur);

/* Gives the library's version text ("02.07.02").
 * @param[in] handle    the context
 * @param[out] version  the cached text
 * @return 0  text handed out
 * @return 2  null handle
 * @return 3  null output */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_GetLibkarvoVersion(LibKarvoContext* handle, const char** version);

/* Gives the card-management layer's version text, read once and then cached.
 * @param[in] handle    the context
 * @param[out] version  the cached text
 * @return 0      text handed out
 * @return 2      null handle
 * @return 3      null output
 * @return other  the card-management failure, converted */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_GetNoltVersion(LibKarvoContext* handle, const char** version);

/* Gives the PKCS#11 module's library version text, read once and then cached.
 * @param[in] handle    the context
 * @param[out] version  the cached text
 * @return 0      text handed out
 * @return 2      null handle
 * @return 3      null output
 * @return 1      no PKCS#11 module (the card-management layer's internal error, 0xA00E)
 * @return other  the card-management failure, converted */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_GetPkcs11Version(LibKarvoContext* handle, const char** version);

/* Reads the cards (the CPS unless MASK_SANS_CPS is set), has the Orvane card compute its
 * cryptogram over the challenge and builds the full token (Base64 text).
 * @param[in] handle  the context
 * @param[in] alea    the challenge: hexadecimal text of an even length, at most 264
 * @param[out] jeton  the token
 * @return 0    token handed out
 * @return 2    null handle, or the token key could not be wrapped
 * @return 3    null challenge or null output
 * @return 256 to 260  the selection found or kept no suitable reader
 * @return 263  malformed challenge, or the cryptogram failed
 * @return 264  the natures of the CPS and of the Orvane card differ
 * @return 265  compression failed
 * @return other  a card read failure, converted (257, 258, 261, 262, 512 to 514, 1, 6) */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_Jeton(LibKarvoContext* handle, const char* alea, const char** jeton);

/* Reads the Orvane card only and builds the reduced token (Base64 text).
 * @param[in] handle  the context
 * @param[out] jeton  set to null first, then to the token
 * @return 0    token handed out
 * @return 2    null handle, or the token key could not be wrapped
 * @return 3    null output
 * @return 256, 258, 260  the selection found or kept no suitable reader
 * @return 265  compression failed
 * @return other  a card read failure, converted */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_JetonReduit(LibKarvoContext* handle, const char** jeton);

/* Sets bits of the mask (the service sets MASK_SANS_CPS before a token without the CPS).
 * @param[in] handle  the context
 * @param[in] bits    the bits to set
 * @return 0  bits set
 * @return 2  null handle */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_SetMaskProperty(LibKarvoContext* handle, int bits);

/* Clears bits of the mask.
 * @param[in] handle  the context
 * @param[in] bits    the bits to clear
 * @return 0  bits cleared
 * @return 2  null handle */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_UnsetMaskProperty(LibKarvoContext* handle, int bits);

/* Restarts the library's copy of the trace library on a configuration directory (after the
 * client changed its levels). Takes no lock.
 * @param[in] handle     the context, used only for the entry and exit lines (may be null)
 * @param[in] configDir  directory of the trace configuration
 * @return 0  trace library restarted
 * @return 3  null directory
 * @return 7  the trace library could not restart */
LIBKARVO_API LibKarvoErrorCode LIBKARVO_Reinit_LOG4C(LibKarvoContext* handle, const char* configDir);

/* Gives the constant French text of a result code ("Erreur inconnue" for 1, 7 and any
 * code outside the table). Takes no lock and writes no trace.
 * @param[in] code  a result code
 * @return the text, never null */
LIBKARVO_API const char* LIBKARVO_LibKarvoErrorToString(LibKarvoErrorCode code);

/* Converts a result code into the online insurance service's error code. Takes no lock
 * and writes no trace.
 * @param[in] code  a result code
 * @return 0 for 0; 0xF001, 0xF002, 0xF004, 0xF011, 0xF014 or 0xF026 for the card codes;
 *         2 for 262 and 263; 3 for 265; 1 for every other code */
LIBKARVO_API int LIBKARVO_ConvertLibkarvoErrorToVeltriError(LibKarvoErrorCode code);

#ifdef __cplusplus
}
#endif
